// libFuzzer target for the agent id rule and the registry reader. Properties: no input
// crashes the reader, every id it accepts passes the id rule, and no accepted id (as raw
// input or from a registry) leads out of the store directory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent_id.h"
#include "agent_registry.h"
#include "context_store.h"

namespace {

const std::filesystem::path store_home = "/fuzz-home";

[[noreturn]] void fail() { __builtin_trap(); }

void check_stays_in_store(std::string_view text) {
    const auto id = vantle::AgentId::parse(text);
    if (!id) {
        return;
    }
    if (text.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        fail();
    }
    const auto tracked = store_home / "psyches" / "tracked";
    const auto path = vantle::ContextStore(store_home).path_of(*id);
    const auto normal = path.lexically_normal();
    // Exactly one name below the store directory, and normalising changes nothing.
    if (normal != path || normal.parent_path() != tracked ||
        normal.filename() != id->str() + ".md") {
        fail();
    }
    for (const auto& part : normal) {
        if (part == "." || part == "..") {
            fail();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_stays_in_store(text);
    const auto registry = vantle::parse_registry(text, "fuzz.json");
    if (registry) {
        for (const auto& agent : registry.value().agents) {
            if (!vantle::is_valid_agent_id(agent.id)) {
                fail();
            }
            check_stays_in_store(agent.id);
        }
    }
    return 0;
}

// A stand-in for vantle that floods both streams, then writes the wanted text or not.
// FLOOD_TOOL_MIB MiB go to stdout and to stderr, then FLOOD_TOOL_STDERR (if set) to stderr; it
// exits with FLOOD_TOOL_EXIT (default 0). Its arguments are ignored, so the suite can run any
// check against it.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "write_all.h"

namespace {

constexpr std::size_t chunk = 1024 * 1024;

long number_from(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

}  // namespace

int main() {
    const long mib = number_from("FLOOD_TOOL_MIB", 0);
    const long exit_code = number_from("FLOOD_TOOL_EXIT", 0);
    // Lines of 64 bytes of ASCII: valid UTF-8, as most tool output is.
    std::vector<char> buffer(chunk, 'x');
    for (std::size_t i = 63; i < chunk; i += 64) buffer[i] = '\n';
    const std::string_view bytes(buffer.data(), buffer.size());
    for (long i = 0; i < mib; ++i) {
        if (!test_tools::write_all(1, bytes) || !test_tools::write_all(2, bytes)) return 125;
    }
    if (const char* text = std::getenv("FLOOD_TOOL_STDERR")) {
        if (!test_tools::write_all(2, text)) return 125;
    }
    return static_cast<int>(exit_code);
}

// The project's agent registry, .claude/LIVE_AGENT_IDS.json: read and validated, never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vantle {

inline constexpr std::string_view registry_relative_path = ".claude/LIVE_AGENT_IDS.json";

struct RegistryAgent {
    std::string id;
    std::int64_t last_active = 0;  ///< seconds since the epoch
};

struct Registry {
    std::vector<RegistryAgent> agents;  ///< in file order
    std::optional<std::string> last_used;
};

/// Validates registry JSON; errors start with `shown` (the file name) and say what is wrong.
Result<Registry, std::string> parse_registry(std::string_view text, std::string_view shown);

/// Reads <base>/.claude/LIVE_AGENT_IDS.json; nullopt when the file does not exist. A symbolic
/// link there is refused, never followed.
Result<std::optional<Registry>, std::string> load_registry(const std::filesystem::path& base);

}  // namespace vantle

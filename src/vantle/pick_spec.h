// Builds the one-line JSON answers of `pick-spec`: which agent to continue as, or which to start.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent_registry.h"

namespace vantle {

/// prompt-new (no registry or no agents), auto (one agent) or pick (several, newest first,
/// ties by id).
nlohmann::ordered_json pick_spec(const std::optional<Registry>& registry, std::int64_t now);

/// to_line(pick_spec(registry, now)), written straight out for a registry of any size.
std::string pick_spec_line(const std::optional<Registry>& registry, std::int64_t now);

/// {"kind":"resolve","id":...} plus "error" when `given` is invalid or not in the registry.
nlohmann::ordered_json resolve_spec(std::string_view given,
                                    const std::optional<Registry>& registry);

/// One line of JSON followed by "\n"; invalid UTF-8 from the command line is replaced, not fatal.
std::string to_line(const nlohmann::ordered_json& value);

}  // namespace vantle

// Human wording for how long ago something happened, and strict UTC timestamp parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

/// "N seconds ago" / "N minutes ago" / "N hours ago" / "N days ago" with floor units and the
/// right plural; "in the future" for a negative age.
std::string describe_age(std::int64_t seconds);

/// Parses exactly "%Y-%m-%dT%H:%M:%SZ" as a real UTC date and time; seconds since the epoch.
std::optional<std::int64_t> parse_utc_timestamp(std::string_view text);

}  // namespace vantle

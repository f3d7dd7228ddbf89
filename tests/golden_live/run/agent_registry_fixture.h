// The agent registry fixtures of the picker checks and the one timestamp format they use.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace golden_live {

/// Microseconds reach from well before year 1000 to well after 9999. The clock here represents
/// the years 1 to 9999, the ones a four-digit year shows.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

/// "%Y-%m-%dT%H:%M:%SZ"; the fraction of the second is dropped, never rounded. Stops the check
/// for an instant outside the years 1 to 9999.
std::string iso_timestamp(UtcTime instant);

/// One agent, "doyle", with a fixed timestamp: 93 bytes, no line end.
inline constexpr std::string_view one_agent_registry =
    R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}],"last_used":"doyle"})";

/// deployah (now - 5 days), doyle (now - 3 hours), todlando (now - 1 day), in that file order.
/// Stops the check for a reading before 1970; the instants subtracted from a reading early on
/// 1970-01-01 lie in 1969 and are written like any other.
std::string three_agent_registry(UtcTime now);

/// Writes `text` to `<repo>/.claude/LIVE_AGENT_IDS.json`, creating `repo` and `.claude` as
/// needed; stops the check on failure.
void seed_agent_registry(const std::filesystem::path& repo, std::string_view text);

}  // namespace golden_live

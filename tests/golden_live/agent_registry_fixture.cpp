// The agent registry fixtures of the picker checks and the one timestamp format they use.
#include "agent_registry_fixture.h"

#include <array>
#include <cstdio>

#include "check_failure.h"
#include "files.h"

namespace golden_live {

// Splits the instant into a calendar day and the time since its midnight, both in UTC, and prints
// them with a closing `Z`.
std::string iso_timestamp(UtcTime instant) {
    using namespace std::chrono;
    // Fractions of a second are dropped downwards: 12:00:07.9 prints as 12:00:07.
    const auto seconds = floor<std::chrono::seconds>(instant);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    const int y = static_cast<int>(date.year());
    // Years 1970 to 9999 take four digits, so the text has 20 characters and fits the 32-byte
    // buffer.
    if (y < 1970 || y > 9999) stop_check("clock reading out of range: year " + std::to_string(y));
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02lldZ", y,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text.data();
}

// The ids stand in alphabetical order, not by age: with `now` at noon, doyle was active at 09:00,
// todlando a day ago and deployah five days ago. `last_used` names the most recent one, doyle.
std::string three_agent_registry(UtcTime now) {
    using namespace std::chrono;
    const std::string doyle = iso_timestamp(now - hours(3));
    const std::string todlando = iso_timestamp(now - days(1));
    const std::string deployah = iso_timestamp(now - days(5));
    return R"({"version":2,"ids":[{"id":"deployah","last_active":")" + deployah +
           R"("},{"id":"doyle","last_active":")" + doyle +
           R"("},{"id":"todlando","last_active":")" + todlando + R"("}],"last_used":"doyle"})";
}

// The folder is made first, so that the file has a place to go.
void seed_agent_registry(const std::filesystem::path& repo, std::string_view text) {
    const std::filesystem::path claude = repo / ".claude";
    make_directories(claude);
    write_file(claude / "LIVE_AGENT_IDS.json", text);
}

}  // namespace golden_live

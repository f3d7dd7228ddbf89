// The agent registry fixtures of the picker checks and the one timestamp format they use.
#include "agent_registry_fixture.h"

#include <array>
#include <cstdio>

#include "check_failure.h"
#include "fixture_files.h"

namespace golden_live {

namespace {

// Midnight UTC on 1 January of year `y`, in UtcTime's microseconds so that it compares directly
// with a clock reading.
constexpr auto first_of_year(int y) {
    using namespace std::chrono;
    return UtcTime(sys_days(year(y) / January / 1));
}

}  // namespace

std::string iso_timestamp(UtcTime instant) {
    using namespace std::chrono;
    // Compared as instants: the calendar's year holds -32767 to 32767 and wraps beyond.
    if (instant < first_of_year(1) || instant >= first_of_year(10000)) {
        // Such an instant has no four-digit year to show, so the message gives the raw count.
        stop_check("clock out of range: " + std::to_string(instant.time_since_epoch().count()) +
                   " us since 1970 lies outside the years 1 to 9999");
    }
    // floor rounds towards the past, also before 1970: half a second before the epoch becomes
    // 1969-12-31T23:59:59Z, where a cast that truncates towards zero would give
    // 1970-01-01T00:00:00Z.
    const auto seconds = floor<std::chrono::seconds>(instant);
    // Flooring the day as well keeps `seconds - day` within 0 to 86399, so the time of day is
    // never negative.
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    const int y = static_cast<int>(date.year());
    // The text takes 20 characters and a terminator, since the range check above holds the year to
    // four digits.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02lldZ", y,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text.data();
}

std::string three_agent_registry(UtcTime now) {
    using namespace std::chrono;
    // A reading before year 1 stops inside iso_timestamp, with that function's message.
    if (now < first_of_year(1970)) {
        stop_check("clock reading out of range: " + iso_timestamp(now) + " is before 1970");
    }
    const std::string doyle = iso_timestamp(now - hours(3));
    const std::string todlando = iso_timestamp(now - days(1));
    // A reading of 1970-01-01T00:00:00Z gives 1969-12-27T00:00:00Z here, still far inside
    // iso_timestamp's range.
    const std::string deployah = iso_timestamp(now - days(5));
    // The timestamps need no JSON escaping: iso_timestamp yields only digits, '-', ':', 'T' and
    // 'Z'. The entries stand in order of id, not of activity, in which doyle is the latest and
    // deployah the oldest.
    return R"({"version":2,"ids":[{"id":"deployah","last_active":")" + deployah +
           R"("},{"id":"doyle","last_active":")" + doyle +
           R"("},{"id":"todlando","last_active":")" + todlando + R"("}],"last_used":"doyle"})";
}

void seed_agent_registry(const std::filesystem::path& repo, std::string_view text) {
    const std::filesystem::path claude = repo / ".claude";
    make_directories_or_stop(claude);
    // The text goes out as given, not checked to be JSON, so a check can seed a malformed registry
    // too.
    write_file_or_stop(claude / "LIVE_AGENT_IDS.json", text);
}

}  // namespace golden_live

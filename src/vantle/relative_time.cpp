// Age wording and the strict timestamp parser.
#include "relative_time.h"

#include <chrono>

namespace vantle {

namespace {

// Turns an age in seconds into words, and a fixed-format UTC timestamp into epoch seconds. Both
// work by plain arithmetic on their arguments, without reading the clock or a time zone.
std::string count_of(std::int64_t n, const char* unit) {
    std::string out = std::to_string(n) + " " + unit;
    if (n != 1) {
        out += 's';
    }
    return out + " ago";
}

// The caller must ensure pos + len lies within text, as nothing here checks it. Signs and spaces
// are rejected like any other non-digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string describe_age(std::int64_t seconds) {
    constexpr std::int64_t minute = 60;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    if (seconds < 0) {
        return "in the future";
    }
    if (seconds < minute) {
        return count_of(seconds, "second");
    }
    if (seconds < hour) {
        return count_of(seconds / minute, "minute");
    }
    // Division drops the remainder, so 7199 seconds is 7199 / 3600 = 1, "1 hour ago".
    if (seconds < day) {
        return count_of(seconds / hour, "hour");
    }
    return count_of(seconds / day, "day");
}

std::optional<std::int64_t> parse_utc_timestamp(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    auto y = digits(text, 0, 4);
    auto mo = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    auto h = digits(text, 11, 2);
    auto mi = digits(text, 14, 2);
    auto s = digits(text, 17, 2);
    // The empty checks come first so that no missing value is dereferenced. A leap second written
    // as 60 is rejected.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    std::chrono::year_month_day date{std::chrono::year{*y},
                                     std::chrono::month{static_cast<unsigned>(*mo)},
                                     std::chrono::day{static_cast<unsigned>(*d)}};
    // Catches what the digit checks let through, such as month 13 or 2023-02-29.
    if (!date.ok()) {
        return std::nullopt;
    }
    auto days = std::chrono::sys_days{date}.time_since_epoch().count();
    // 1970-01-02T01:02:03Z is day 1, so 86400 + 3600 + 120 + 3 = 90123; dates before 1970 give
    // negative results.
    return static_cast<std::int64_t>(days) * 86400 + *h * 3600 + *mi * 60 + *s;
}

}  // namespace vantle

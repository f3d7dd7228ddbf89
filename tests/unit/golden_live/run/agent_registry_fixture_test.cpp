// Tests of the timestamp format and the agent registry fixtures.
#include "agent_registry_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "fixture_files.h"
#include "sandbox_home.h"
#include "test_support.h"

namespace golden_live {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Adds the time of day to midnight of the date. It checks no range, so the tests can also build
// instants in the years 0 and 10000, which iso_timestamp must refuse.
UtcTime utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0) {
    return UtcTime(sys_days(year(y) / month(m) / day(d))) + hours(hh) + minutes(mm) + seconds(ss) +
           milliseconds(ms);
}

TEST(IsoTimestamp, FormatsUtcAndDropsTheFraction) {
    const struct {
        UtcTime instant;
        const char* expected;
    } cases[] = {
        {utc(2026, 5, 10, 14, 0, 0), "2026-05-10T14:00:00Z"},
        {utc(2026, 5, 10, 23, 59, 59, 999), "2026-05-10T23:59:59Z"},
        {utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
        {utc(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59Z"},
        {utc(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z"},
        // Subtraction on the UTC time line: midnight, a month's end, a leap day.
        {utc(2026, 5, 10, 2, 30, 15, 999) - 3h, "2026-05-09T23:30:15Z"},
        {utc(2026, 3, 1, 1, 0, 0) - 3h, "2026-02-28T22:00:00Z"},
        {utc(2028, 3, 1, 1, 0, 0) - days(1), "2028-02-29T01:00:00Z"},
        {utc(2027, 1, 3, 0, 0, 0) - days(5), "2026-12-29T00:00:00Z"},
        {utc(1970, 1, 1, 0, 0, 0) - days(5), "1969-12-27T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_timestamp(c.instant), c.expected);
}

TEST(IsoTimestamp, AnInstantOutsideTheYears1To9999StopsTheCheck) {
    // The first two lie just outside the range on either side: one millisecond before year 1, and
    // the first instant of year 10000. The clock type's own ends show that the check holds at
    // extreme counts too.
    for (const UtcTime instant : {utc(0, 12, 31, 23, 59, 59, 999), utc(10000, 1, 1, 0, 0, 0),
                                  UtcTime::min(), UtcTime::max()}) {
        const auto failure = testing_support::failure_of([&] { (void)iso_timestamp(instant); });
        // Shown as a raw count, because iso_timestamp is expected to refuse this instant.
        ASSERT_TRUE(failure.has_value()) << instant.time_since_epoch().count();
        EXPECT_NE(failure->find("clock out of range: "), std::string::npos) << *failure;
    }
}

TEST(ThreeAgentRegistry, OnlyAClockReadingBefore1970StopsTheCheck) {
    const auto failure = testing_support::failure_of(
        [] { (void)three_agent_registry(utc(1969, 12, 31, 23, 59, 59, 999)); });
    // The reading is one millisecond before 1970. The message must round it down to 23:59:59;
    // cutting the fraction towards zero would name 1970 itself.
    EXPECT_EQ(failure, "clock reading out of range: 1969-12-31T23:59:59Z is before 1970");

    // From the first instant of 1970 on, the subtracted instants may lie in 1969.
    EXPECT_EQ(three_agent_registry(utc(1970, 1, 1, 0, 0, 0)),
              R"({"version":2,"ids":[{"id":"deployah","last_active":"1969-12-27T00:00:00Z"},)"
              R"({"id":"doyle","last_active":"1969-12-31T21:00:00Z"},)"
              R"({"id":"todlando","last_active":"1969-12-31T00:00:00Z"}],"last_used":"doyle"})");
}

TEST(AgentRegistries, HaveTheirExactShapeAndLength) {
    EXPECT_EQ(one_agent_registry.size(), 93U);
    EXPECT_EQ(one_agent_registry.back(), '}');

    // The three entries lie five days, three hours and one day before the reading. Three hours
    // back from 02:30:15 crosses midnight into 9 May.
    EXPECT_EQ(three_agent_registry(utc(2026, 5, 10, 2, 30, 15, 999)),
              R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-05-05T02:30:15Z"},)"
              R"({"id":"doyle","last_active":"2026-05-09T23:30:15Z"},)"
              R"({"id":"todlando","last_active":"2026-05-09T02:30:15Z"}],"last_used":"doyle"})");
    // 203 bytes for any reading from 1970 to 9999, the same text around the timestamps, which
    // stand after 52, 32 and 35 bytes of it.
    const std::string around =
        R"({"version":2,"ids":[{"id":"deployah","last_active":""},{"id":"doyle","last_active":""},)"
        R"({"id":"todlando","last_active":""}],"last_used":"doyle"})";
    // The readings include those where a subtracted instant falls in 1969 and the one where five
    // days back is exactly the start of 1970. The fixed text is 143 bytes, and three timestamps of
    // 20 bytes make 203.
    for (const UtcTime now :
         {utc(1970, 1, 1, 0, 0, 0), utc(1970, 1, 1, 2, 59, 59, 999), utc(1970, 1, 6, 0, 0, 0),
          utc(2026, 12, 15, 6, 0, 0), utc(9999, 12, 31, 23, 59, 59, 999)}) {
        std::string text = three_agent_registry(now);
        EXPECT_EQ(text.size(), 203U) << text;
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
        // With another length the offsets below would cut in the wrong places, and erase throws
        // when its position is past the end.
        if (text.size() != 203U) continue;
        // Erases from the back, at 159, 104 and then 52, so that each cut leaves the earlier
        // offsets valid.
        text.erase(52 + 20 + 32 + 20 + 35, 20).erase(52 + 20 + 32, 20).erase(52, 20);
        EXPECT_EQ(text, around);
    }
}

TEST(SeedAgentRegistry, CreatesTheProjectAndReplacesTheWholeFile) {
    const SandboxHome home = setup_home();
    const auto repo = home.path() / "repo";
    seed_agent_registry(repo, three_agent_registry(utc(2026, 5, 10, 2, 30, 15)));
    // The second text is the shorter one, 93 bytes after 203, so a write that did not truncate
    // would leave the old tail behind.
    seed_agent_registry(repo, one_agent_registry);
    EXPECT_EQ(read_utf8_file_or_stop(repo / ".claude/LIVE_AGENT_IDS.json"), one_agent_registry);
    // The registry belongs to the project's .claude folder, not to the one in the home.
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".claude/LIVE_AGENT_IDS.json"));
}

}  // namespace
}  // namespace golden_live

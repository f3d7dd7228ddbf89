// Tests of the timestamp format and the agent registry fixtures.
#include "agent_registry_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "files.h"
#include "sandbox_home.h"
#include "test_support.h"

namespace golden_live {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Pins the text of UTC timestamps and of the registry fixtures built from them. utc() makes an
// instant from calendar fields, and the results of iso_timestamp and three_agent_registry are
// compared with literal strings, also at the edges of the range: the first second of 1970 and the
// last of the year 9999. The last test writes registries into a project inside a sandbox home and
// reads the file back.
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
        // Subtraction on the UTC time line: midnight, a month's end, a leap day.
        {utc(2026, 5, 10, 2, 30, 15, 999) - 3h, "2026-05-09T23:30:15Z"},
        {utc(2026, 3, 1, 1, 0, 0) - 3h, "2026-02-28T22:00:00Z"},
        {utc(2028, 3, 1, 1, 0, 0) - days(1), "2028-02-29T01:00:00Z"},
        {utc(2027, 1, 3, 0, 0, 0) - days(5), "2026-12-29T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_timestamp(c.instant), c.expected);
}

TEST(IsoTimestamp, AClockBefore1970StopsTheCheck) {
    const auto failure =
        testing_support::failure_of([] { (void)iso_timestamp(utc(1969, 12, 31, 23, 59, 59)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("1969"), std::string::npos);
}

TEST(AgentRegistries, HaveTheirExactShapeAndLength) {
    EXPECT_EQ(one_agent_registry.size(), 93U);
    EXPECT_EQ(one_agent_registry.back(), '}');

    // The entries lie 5 days, 3 hours and 1 day before the given time: 02:30:15 on 10 May less 3
    // hours is 23:30:15 on 9 May.
    EXPECT_EQ(three_agent_registry(utc(2026, 5, 10, 2, 30, 15, 999)),
              R"({"version":2,"ids":[{"id":"deployah","last_active":"2026-05-05T02:30:15Z"},)"
              R"({"id":"doyle","last_active":"2026-05-09T23:30:15Z"},)"
              R"({"id":"todlando","last_active":"2026-05-09T02:30:15Z"}],"last_used":"doyle"})");
    // Five days before 6 January 1970 is the epoch itself, and the second before that is refused
    // above. A timestamp takes 20 characters at both ends of the range, so the length stays 203.
    for (const UtcTime now :
         {utc(1970, 1, 6, 0, 0, 0), utc(2026, 12, 15, 6, 0, 0), utc(9999, 12, 31, 23, 59, 59)}) {
        const std::string text = three_agent_registry(now);
        EXPECT_EQ(text.size(), 203U) << text;
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

TEST(SeedAgentRegistry, CreatesTheProjectAndReplacesTheWholeFile) {
    const SandboxHome home = setup_home();
    const auto repo = home.path() / "repo";
    seed_agent_registry(repo, three_agent_registry(utc(2026, 5, 10, 2, 30, 15)));
    // The second text is 93 bytes against the first one's 203, so any remains of the first would
    // show.
    seed_agent_registry(repo, one_agent_registry);
    EXPECT_EQ(read_utf8_file(repo / ".claude/LIVE_AGENT_IDS.json"), one_agent_registry);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".claude/LIVE_AGENT_IDS.json"));
}

}  // namespace
}  // namespace golden_live

// The kill_after wrapper through the suite's run_process(): a kill that lands shows as SIGKILL, and
// a program that ends first ends the wrapper the same way, at once, with its stdin delivered.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "reliability_support.h"

namespace reliability {
namespace {

struct KillAfterCase {
    const char* name;
    long long delay_us;
    std::vector<std::string> actions;  ///< what the probe child does
    std::string input;
    int exit_code;
    int term_signal;
    std::string out;
};

void PrintTo(const KillAfterCase& row, std::ostream* out) { *out << row.name; }

class KillAfter : public testing::TestWithParam<KillAfterCase> {};

constexpr long long ten_seconds_us = 10'000'000;

TEST_P(KillAfter, EndsTheWayTheProgramEnded) {
    const KillAfterCase& c = GetParam();
    golden_live::Command probe;
    probe.program = PROBE_CHILD;
    probe.arguments = c.actions;
    probe.input = c.input;
    const auto started = std::chrono::steady_clock::now();
    const golden_live::RunResult result =
        run_checked(wrapped(KILL_AFTER, std::to_string(c.delay_us), probe));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_code, c.exit_code) << golden_live::describe_ending(result);
    EXPECT_EQ(result.term_signal, c.term_signal) << golden_live::describe_ending(result);
    EXPECT_EQ(result.stdout_bytes.view(), c.out);
    EXPECT_EQ(result.stderr_bytes.view(), "");
    // Neither waiting out the delay once the program has ended, nor letting it run on.
    EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, KillAfter,
    testing::Values(
        KillAfterCase{
            "KillLandsOnARunningProgram", 20'000, {"sleep", "30000"}, "", -1, SIGKILL, ""},
        KillAfterCase{"ExitCodePassesThrough", ten_seconds_us, {"exit", "3"}, "", 3, 0, ""},
        KillAfterCase{
            "OwnSignalPassesThrough", ten_seconds_us, {"kill", "15"}, "", -1, SIGTERM, ""},
        KillAfterCase{"StdinReachesTheProgram",
                      ten_seconds_us,
                      {"stdin"},
                      std::string(1u << 20, 'x'),
                      0,
                      0,
                      "stdin 1048576 bytes\n"},
        KillAfterCase{"KillWithInputUnreadEndsTheRun",
                      20'000,
                      {"sleep", "30000"},
                      std::string(4u << 20, 'x'),
                      -1,
                      SIGKILL,
                      ""}),
    [](const testing::TestParamInfo<KillAfterCase>& row) { return row.param.name; });

}  // namespace
}  // namespace reliability

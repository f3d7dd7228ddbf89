// The time limit of a tool run, seen from outside the suite: a tool that never ends fails its
// check within the limit and leaves no process and no sandbox behind; a slow run says so; SIGTERM
// to the suite ends the tool it runs, and whatever that started. Each suite run here is bounded,
// so that a suite that fails to end the tool fails its test within a minute, naming what it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "build_paths.h"
#include "child_process.h"
#include "fixture_files.h"
#include "platform.h"
#include "private_directory.h"
#include "process_ids.h"
#include "suite_report.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool ends_within(pid_t pid, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (process_ids::running(pid)) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The fault tool's process id and its child's, once it has written them.
std::pair<pid_t, pid_t> wait_for_pids(const fs::path& file) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        if (const auto ids = fault_tool_process_ids(file); ids.size() == 2)
            return {static_cast<pid_t>(ids[0]), static_cast<pid_t>(ids[1])};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {0, 0};
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Expects the fault tool and the process it started, as `pid_file` names them, to end within a
// few seconds; names any that does not, and kills it, so that nothing outlives the test.
void expect_both_end(const fs::path& pid_file) {
    const auto [tool, child] = wait_for_pids(pid_file);
    ASSERT_NE(tool, 0) << "the fault tool left no process ids";
    if (!ends_within(tool, std::chrono::seconds(5)) || !ends_within(child, std::chrono::seconds(5)))
        ADD_FAILURE() << "5 s after the suite's run, " << end_fault_tool_processes(pid_file);
}

TEST(TimeLimit, AToolThatNeverEndsFailsItsCheckWithinTheLimitAndLeavesNothingBehind) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const PrivateDirectory dir("golden_live_time_limit");
    const SuiteBound bound{.pid_file = dir.path() / "pids"};
    const auto started = Clock::now();
    const SuiteRun run = run_suite(GOLDEN_LIVE_SUITE,
                                   {{"VANTLE_BINARY", FAULT_TOOL},
                                    {"GOLDEN_LIVE_FAULT", "hang"},
                                    {"GOLDEN_LIVE_TIMEOUT", "1"},
                                    {"TMPDIR", (dir.path() / "tmp").string()}},
                                   {"--gtest_filter=golden_live.golden_list_psyches_empty"}, bound);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
    const Verdict& verdict = run.report.at("golden_live.golden_list_psyches_empty");
    ASSERT_FALSE(verdict.passed);
    EXPECT_EQ(message_part(verdict.failure).substr(verdict.failure.find('\n') + 1),
              "failed to run live.sh list-psyches: timed out after 1 s (GOLDEN_LIVE_TIMEOUT)");
    // What the streams held by then.
    EXPECT_NE(verdict.failure.find("stderr: \"No psyche agents.\\n\""), std::string::npos)
        << verdict.failure;
    EXPECT_NE(verdict.failure.find("ended with: killed at the time limit"), std::string::npos)
        << verdict.failure;

    expect_both_end(bound.pid_file);
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "a sandbox was left behind";
}

// A case's own limit, shorter than GOLDEN_LIVE_TIMEOUT's, ends a tool that never ends within it,
// names itself and its line, and leaves nothing behind.
TEST(TimeLimit, ACasesOwnLimitEndsAToolThatNeverEndsAndSaysWhereItWasSet) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const PrivateDirectory dir("golden_live_time_limit");
    const fs::path case_file = dir.path() / "hangs.toml";
    ASSERT_EQ(golden_live::write_whole_file(
                  case_file,
                  "# a listing that never ends\nargs = [\"live\", \"list-psyches\"]\n"
                  "time_limit = \"1s\"\n"),
              "");
    const SuiteBound bound{.pid_file = dir.path() / "pids"};
    const auto started = Clock::now();
    const SuiteRun run = run_suite(GOLDEN_CASES,
                                   {{"VANTLE_BINARY", FAULT_TOOL},
                                    {"GOLDEN_LIVE_FAULT", "hang"},
                                    {"GOLDEN_LIVE_TIMEOUT", "60"},
                                    {"TMPDIR", (dir.path() / "tmp").string()}},
                                   {case_file.string()}, bound);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(run.report.size(), 1U) << run.output;
    const Verdict& verdict = run.report.begin()->second;
    ASSERT_FALSE(verdict.passed);
    const std::string name = case_file.string();
    EXPECT_NE(verdict.failure.find(name +
                                   ":3: the tool cannot be run: timed out after 1 s "
                                   "(time_limit, " +
                                   name + ":3)\n"),
              std::string::npos)
        << verdict.failure;
    expect_both_end(bound.pid_file);
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "a sandbox was left behind";
}

TEST(TimeLimit, ARunOverHalfItsLimitSaysSoAndStillPasses) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const SuiteRun run = run_suite(GOLDEN_LIVE_SUITE,
                                   {{"VANTLE_BINARY", FAULT_TOOL},
                                    {"GOLDEN_LIVE_FAULT", "slow_list_psyches"},
                                    {"FAULT_TOOL_SLEEP", "1.2"},
                                    {"GOLDEN_LIVE_TIMEOUT", "2"}},
                                   {"--gtest_filter=golden_live.golden_list_*"}, SuiteBound{});
    EXPECT_TRUE(run.report.at("golden_live.golden_list_psyches_empty").passed);
    EXPECT_NE(
        run.output.find("[ SLOW     ] golden_live.golden_list_psyches_empty: the tool ran 1."),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("s, over half its time limit of 2 s (GOLDEN_LIVE_TIMEOUT): live "
                              "list-psyches\n"),
              std::string::npos)
        << run.output;
    // A quick run says nothing.
    EXPECT_EQ(run.output.find("golden_list_empty: the tool ran"), std::string::npos) << run.output;
}

TEST(TimeLimit, SigtermToTheSuiteEndsTheToolAndWhatItStarted) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const PrivateDirectory dir("golden_live_time_limit");
    // A backstop only: the suite must end by the signal long before.
    const SuiteBound bound{.pid_file = dir.path() / "pids"};
    golden_live::Command suite;
    suite.program = GOLDEN_LIVE_SUITE;
    suite.arguments = {"--gtest_filter=golden_live.golden_list_psyches_empty"};
    suite.environment = {{"VANTLE_BINARY", FAULT_TOOL},
                         {"GOLDEN_LIVE_FAULT", "hang"},
                         {"GOLDEN_LIVE_TIMEOUT", ""},
                         {"FAULT_TOOL_PID_FILE", bound.pid_file.string()},
                         {"TMPDIR", (dir.path() / "tmp").string()}};
    suite.time_limit = bound.time;
    announce_step("running " + command_line(suite.program, suite.environment, suite.arguments) +
                  ", to be ended by SIGTERM");
    auto finished = std::async(std::launch::async, [&] { return golden_live::run_process(suite); });

    // Whatever goes wrong before the signal, the run is waited for to its bound, so that what
    // it left running is named and ended.
    const pid_t tool = wait_for_pids(bound.pid_file).first;
    const pid_t suite_pid = tool != 0 ? parent_of(tool) : 0;
    // Never 0 or 1 (kill(0, ...) would signal this test's own group).
    EXPECT_GT(suite_pid, 1) << "the fault tool left no process ids, or its parent is unknown";
    if (suite_pid > 1) {
        EXPECT_EQ(::kill(suite_pid, SIGTERM), 0);
    }
    const golden_live::RunResult result = finished.get();
    if (result.timed_out) FAIL() << past_bound(suite.program, bound, result.stdout_bytes.view());
    EXPECT_EQ(result.term_signal, SIGTERM) << golden_live::describe_ending(result);
    expect_both_end(bound.pid_file);
}

}  // namespace
}  // namespace faults

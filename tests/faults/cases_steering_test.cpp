// Steering a golden_cases run, against the real tool: --max-failures (and --gtest_fail_fast)
// start no case past the pool's width after the first failure and count the rest; --failed
// runs exactly the last run's failures, or none when none are recorded; --slowest names the
// case that sleeps longest with its time limit; pooled cases' lines give their own times.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "platform.h"
#include "sandbox_home.h"
#include "suite_report.h"
#include "test_file.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

const char* const passing = "args = [\"live\", \"list\"]\n";
const char* const failing = "args = [\"live\", \"list\"]\n[expect]\nstderr = \"not so\\n\"\n";

// A case that runs `seconds` before SIGTERM ends it as it should.
std::string sleeping(int seconds) {
    return "args = [\"live\", \"pulse-wait\", \"60\"]\nsignal = { name = \"TERM\", after = \"" +
           std::to_string(seconds) +
           "s\" }\nplatforms = [\"posix\"]\n[expect]\nstderr = \"vantle live pulse-wait: stopped "
           "by SIGTERM; no heartbeat recorded\\n\"\n";
}

// The lines of `output` that start with `lead`.
std::vector<std::string> lines_starting(const std::string& output, const std::string& lead) {
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(lead)) out.push_back(line);
    return out;
}

// The tests whose cases ran: their `[       OK ]` or `[  FAILED  ] name (N ms)` lines.
std::size_t ran(const std::string& output) {
    std::size_t count = lines_starting(output, "[       OK ] golden_cases.").size();
    for (const std::string& line : lines_starting(output, "[  FAILED  ] golden_cases."))
        if (line.ends_with(" ms)")) ++count;
    return count;
}

// The milliseconds on the runner's line of `test`, or -1.
long long milliseconds_of(const std::string& output, const std::string& lead,
                          const std::string& test) {
    for (const std::string& line : lines_starting(output, lead + test + " (")) {
        return std::stoll(line.substr(lead.size() + test.size() + 2));
    }
    return -1;
}

class CasesSteering : public testing::Test {
  protected:
    golden_live::SandboxHome sandbox;
    fs::path cases = sandbox.path() / "cases";
    fs::path record = sandbox.path() / "record";
    std::string name(const std::string& file) const {
        std::string text = golden_live::path_text(cases / file);
        for (char& c : text) {
            const bool plain =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!plain) c = '_';
        }
        return text.substr(0, text.rfind('_'));
    }
};

// 1,000 cases, the first failing at once while the others take a second each: on a pool of
// four only the three that started beside it run too, on the runner's thread none; every other
// test is skipped and the summary counts them.
TEST_F(CasesSteering, NoCaseStartsPastTheBoundAndTheRestAreCounted) {
    write_file(cases / "a_first.toml", failing);
    for (int k = 0; k < 999; ++k)
        write_file(cases / ("b" + std::to_string(1000 + k) + ".toml"), sleeping(1));
    const struct {
        std::vector<std::string> flags;
        std::size_t most_ran;
    } rows[] = {
        {{"-j", "4", "--max-failures=1"}, 5},
        {{"-j", "4", "--gtest_fail_fast"}, 5},
        {{"-j", "1", "--max-failures", "1"}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags[2]);
        std::vector<std::string> arguments = row.flags;
        arguments.push_back(golden_live::path_text(cases));
        const SuiteRun run =
            run_suite(GOLDEN_CASES, {{"GOLDEN_CASES_LAST_FAILED", golden_live::path_text(record)}},
                      arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_FALSE(run.report.at("golden_cases." + name("a_first.toml")).passed);
        const std::size_t count = ran(run.output);
        EXPECT_GE(count, 1U);
        EXPECT_LE(count, row.most_ran) << run.output.substr(0, 4000);
        const std::string summary = "golden_cases: stopped after 1 failure (--max-failures=1): " +
                                    std::to_string(1000 - count) + " tests did not run";
        EXPECT_EQ(lines_starting(run.output, "golden_cases: stopped"),
                  std::vector<std::string>{summary});
    }
}

TEST_F(CasesSteering, FailedRunsExactlyTheLastRunsFailuresOrNone) {
    const Environment environment = {{"GOLDEN_CASES_LAST_FAILED", golden_live::path_text(record)}};
    for (const char* file : {"a.toml", "c.toml", "e.toml"}) write_file(cases / file, passing);
    for (const char* file : {"b.toml", "d.toml"}) write_file(cases / file, failing);
    const std::string folder = golden_live::path_text(cases);

    // Nothing recorded yet: it says so, runs nothing and passes.
    golden_live::Command none = golden_live::command_of(GOLDEN_CASES, {"--failed", folder});
    none.environment = environment;
    const golden_live::RunResult nothing = golden_live::run_process(none);
    const std::string said(nothing.stdout_bytes.view());
    EXPECT_EQ(nothing.exit_code, 0) << said;
    EXPECT_NE(said.find("golden_cases: --failed: no failures are recorded in "), std::string::npos)
        << said;
    EXPECT_EQ(said.find("[ RUN      ]"), std::string::npos) << said;

    const SuiteRun all = run_suite(GOLDEN_CASES, environment, {folder});
    EXPECT_EQ(all.report.size(), 5U) << all.output;
    const SuiteRun again = run_suite(GOLDEN_CASES, environment, {"--failed", folder});
    std::vector<std::string> names;
    for (const auto& [test, verdict] : again.report) names.push_back(test);
    EXPECT_EQ(names, (std::vector<std::string>{"golden_cases." + name("b.toml"),
                                               "golden_cases." + name("d.toml")}))
        << again.output;
    EXPECT_EQ(again.exit_code, 1);
}

// On a pool of two, the case that sleeps three seconds leads the list of the slowest, with the
// limit it ran under; the two-second case after it ends before the runner reaches it, and its
// lines still give its own time, passing or failing.
TEST_F(CasesSteering, TheSlowestAreListedAndPooledLinesGiveTheirOwnTimes) {
    write_file(cases / "a_slowest.toml", sleeping(3));
    write_file(cases / "b_quick.toml", passing);
    write_file(cases / "c_slow.toml", sleeping(1));
    std::string wrong = sleeping(1);
    wrong.replace(wrong.find("no heartbeat"), 12, "no heartbeat at all");
    write_file(cases / "d_slow_wrong.toml", wrong);
    const std::string folder = golden_live::path_text(cases);
    const SuiteRun run = run_suite(GOLDEN_CASES, {{"GOLDEN_LIVE_TIMEOUT", "60"}},
                                   {"-j", "2", "--slowest=2", folder});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    const std::string heading = "golden_cases: the slowest 2 tests:";
    const std::size_t at = run.output.find(heading);
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string list = run.output.substr(at);
    EXPECT_NE(list.find("golden_cases." + name("a_slowest.toml") +
                        "  (time limit: 60 s (GOLDEN_LIVE_TIMEOUT))"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find(name("b_quick.toml")), std::string::npos) << list;

    EXPECT_GE(milliseconds_of(run.output, "[       OK ] ", "golden_cases." + name("c_slow.toml")),
              900)
        << run.output;
    EXPECT_GE(
        milliseconds_of(run.output, "[  FAILED  ] ", "golden_cases." + name("d_slow_wrong.toml")),
        900)
        << run.output;

    // In a pipe no list comes unless asked.
    const SuiteRun quiet =
        run_suite(GOLDEN_CASES, {}, {golden_live::path_text(cases / "b_quick.toml")});
    EXPECT_EQ(quiet.output.find("slowest"), std::string::npos) << quiet.output;
}

}  // namespace
}  // namespace faults

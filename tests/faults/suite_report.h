// Running a suite executable once and judging the verdicts in its GoogleTest JSON report.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace faults {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Verdict {
    bool passed = true;
    std::string failure;  ///< every failure text of the check, joined with line ends
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

void PrintTo(const Verdict& verdict, std::ostream* out);

/// Verdicts by check name, without the suite name.
using Report = std::map<std::string, Verdict>;

struct SuiteRun {
    int exit_code = -1;
    Report report;
    std::string output;  ///< what the suite printed on stdout
};

/// Says on stdout, as "[ STEP     ] <what>", that a long step (a whole suite, a script) starts
/// now, so that a test stopped by CTest's time limit shows what it was doing.
void announce_step(std::string_view what);

/// The command line `program` and `arguments` with `environment` before them, as
/// announce_step shows a run: `NAME=value ... program 'argument' ...`.
std::string command_line(const std::string& program, const Environment& environment,
                         const std::vector<std::string>& arguments);

/// A bound on a suite's run, for the tests whose subject is the time limit. The fault tool's
/// `hang` fault never ends, and on POSIX a process it started holds its output open: only the
/// suite's kill at the time limit of all the tool started (its process group) ends the run. A
/// weaker kill would leave the suite waiting on those streams for ever, and the test hanging
/// until CTest's limit.
struct SuiteBound {
    std::chrono::seconds time{60};
    /// Where the fault tool writes its process ids, given to the suite as FAULT_TOOL_PID_FILE;
    /// empty: a file of the run's own, gone when run_suite returns.
    std::filesystem::path pid_file{};
};

/// Runs `suite` with `--gtest_output=json:<temporary file>` and the extra arguments, with
/// `environment` added for the child only, and reads the report; announces the run first.
/// Throws std::runtime_error when the suite cannot run or leaves no readable report. With a
/// `bound`, a suite still running at it is killed, and the error is what past_bound says.
SuiteRun run_suite(const std::string& suite, const Environment& environment,
                   const std::vector<std::string>& arguments = {},
                   const std::optional<SuiteBound>& bound = std::nullopt);

/// Runs `suite` once for each environment, as run_suite runs it with `arguments`, up to
/// `at_once` runs at a time: a suite's run mostly waits on the tools it starts. The runs come
/// back in the environments' order; when runs throw, the first of them in that order is thrown
/// again once every run has ended.
std::vector<SuiteRun> run_suites(const std::string& suite,
                                 const std::vector<Environment>& environments,
                                 const std::vector<std::string>& arguments = {},
                                 std::size_t at_once = 2);

/// The process ids the fault tool wrote to `pid_file`: its own, then on POSIX its child's; as
/// many as the file holds whole (none when it is missing or not yet written).
std::vector<std::int64_t> fault_tool_process_ids(const std::filesystem::path& pid_file);

/// The fault tool's processes in `pid_file` (its own id, then on POSIX its child's) that still
/// run, each killed now so that none outlives the test: "still running, now killed: the fault
/// tool (pid 12), its child (pid 13)"; or that none still ran, or that the file names none.
std::string end_fault_tool_processes(const std::filesystem::path& pid_file);

/// What a test says of `suite` killed at its bound: a first line saying it did not end within
/// it, then end_fault_tool_processes of the bound's pid file, then what the suite printed.
std::string past_bound(const std::string& suite, const SuiteBound& bound,
                       std::string_view suite_output);

/// The verdicts in a GoogleTest JSON report; throws std::runtime_error on a malformed one.
Report read_report(std::string_view json_text);

/// The report with every sandbox home path (`golden_live-XXXXXX`) and report file name made
/// alike, so that runs in different sandboxes compare equal.
Report without_sandbox_paths(Report report);

/// A failure's message without the trace lines that follow it.
std::string_view message_part(std::string_view failure);

/// Runs `suite` against `tool` once per process and pair: nothing when all fourteen checks pass
/// (with `the_fourteen` false: every test of a suite of cases, golden_cases), else what a proof
/// of the suite skips with: the failing tests, each with the first lines of its failure (see
/// baseline_skip_line). A proof that starts from a broken tool proves nothing, and would only
/// repeat the checks' own red.
std::optional<std::string> baseline_problem(const std::string& suite, const std::string& tool,
                                            bool the_fourteen = true);

/// The verdicts of the run baseline_problem makes of `suite` against `tool` (made now if it
/// has not been); empty when the suite did not run.
const Report& baseline_report(const std::string& suite, const std::string& tool);

/// What baseline_problem says of a run it has made.
std::optional<std::string> problem_in_baseline(const SuiteRun& run, bool the_fourteen = true);

/// Skips the running test unless `tool` passes `suite` (see baseline_problem).
#define SKIP_UNLESS_THE_TOOL_PASSES(suite, tool)                                \
    if (const auto baseline_problem_ = ::faults::baseline_problem(suite, tool)) \
    GTEST_SKIP() << *baseline_problem_

/// Skips the running test unless `tool` passes every case and transcript of `cases`.
#define SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(cases, tool)                             \
    if (const auto baseline_problem_ = ::faults::baseline_problem(cases, tool, false)) \
    GTEST_SKIP() << *baseline_problem_

/// A check that must fail, the texts its failure must carry and the ones its message (the trace
/// lines aside) must not.
struct FailingCheck {
    std::string_view check;
    std::vector<std::string_view> carries;
    std::vector<std::string_view> lacks = {};
};

/// Expects a verdict for each of the fourteen checks and nothing else: the listed ones failed
/// with their texts, each at a line of the check's own body, all others passed, and the suite's
/// exit code agrees. Failures name `label`.
void expect_verdicts(const SuiteRun& run, std::span<const FailingCheck> failing,
                     std::string_view label);

}  // namespace faults

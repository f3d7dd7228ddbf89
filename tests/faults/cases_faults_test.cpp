// golden_cases against faulty tools: whatever the tool does, every case file and transcript
// ends with a verdict of its own that names its file and the expectation it missed, and a fault
// of one subcommand turns red only the files that run that subcommand.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "platform.h"
#include "suite_report.h"

namespace faults {
namespace {

struct CaseFaultRow {
    std::string_view fault;
    /// The subcommands the fault distorts; none when it distorts every run.
    std::vector<std::string_view> subcommands;
    /// GOLDEN_LIVE_TIMEOUT for the run: a fault that never ends meets it.
    std::string_view time_limit = "60";
    /// Files that must turn red, by test name.
    std::vector<std::string_view> red = {};
};

// The cases that end pulse-wait by a signal; POSIX only.
const std::vector<std::string_view> ended_by_signal = {"golden_cases.pulse_wait_ended_by_sigint",
                                                       "golden_cases.pulse_wait_ended_by_sigterm"};

void PrintTo(const CaseFaultRow& row, std::ostream* out) { *out << row.fault; }

// Each kind of expectation broken: status, stdout, stderr, JSON, the merged output, the end a
// signal asks for, and the endings, bytes and documents a judge must survive (NUL, not UTF-8, a
// flood, two documents, a million levels deep).
const CaseFaultRow case_fault_rows[] = {
    {"exit_plus_one", {}},
    {"swap_streams", {}},
    {"final_line_end_dropped", {}},
    {"killed", {"list-psyches", "fork"}},
    {"segfault", {"pick-spec"}},
    {"aborts", {"pick-spec"}},
    {"reworded_message", {"list-psyches"}},
    {"message_on_stdout", {"psyche-download"}},
    {"download_exit_2", {"psyche-download"}},
    {"label_renamed", {"pick-spec"}},
    {"json_split_by_log", {"pick-spec"}},
    {"nul_in_streams", {}},
    {"invalid_utf8_around_text", {}},
    {"flood_unread_streams", {}},
    {"report_text", {"list-psyches"}},
    {"two_documents", {"pick-spec"}},
    {"deep_documents", {"pick-spec"}},
};

// A pulse-wait that goes on waiting when asked to stop meets the time limit; one that dies of
// the request ends by the signal; one that takes a hang-up for a request to stop exits instead
// of dying of it. Signals are sent on POSIX only.
const CaseFaultRow signal_fault_rows[] = {
    {"stop_signals_ignored", {"pulse-wait"}, "5", ended_by_signal},
    {"stop_signals_fatal", {"pulse-wait"}, "60", ended_by_signal},
    {"hangup_taken_as_stop", {"pulse-wait"}, "60", {"golden_cases.pulse_wait_ended_by_sighup"}},
};

std::vector<CaseFaultRow> all_case_fault_rows() {
    std::vector<CaseFaultRow> rows(std::begin(case_fault_rows), std::end(case_fault_rows));
    if (golden_live::is_posix_platform())
        rows.insert(rows.end(), std::begin(signal_fault_rows), std::end(signal_fault_rows));
    return rows;
}

bool names_its_file(std::string_view failure) {
    const std::string_view message = message_part(failure);
    return message.find(".toml:") != std::string_view::npos ||
           message.find(".md:") != std::string_view::npos;
}

const SuiteRun& clean_run() {
    static const SuiteRun run =
        run_suite(GOLDEN_CASES, {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "none"}});
    return run;
}

class CaseFaults : public testing::TestWithParam<CaseFaultRow> {};

TEST(CaseFaultsBaseline, EveryCasePassesAgainstTheToolBehindTheFaultTool) {
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    const SuiteRun& run = clean_run();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_GE(run.report.size(), 40U);
    for (const auto& [name, verdict] : run.report) EXPECT_TRUE(verdict.passed) << name;
}

TEST_P(CaseFaults, EachFailedCaseSaysWhichFileAndExpectationAndNoOtherTurnsRed) {
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    const CaseFaultRow& row = GetParam();
    const SuiteRun run =
        run_suite(GOLDEN_CASES, {{"VANTLE_BINARY", FAULT_TOOL},
                                 {"GOLDEN_LIVE_FAULT", std::string(row.fault)},
                                 {"GOLDEN_LIVE_TIMEOUT", std::string(row.time_limit)}});
    EXPECT_EQ(run.exit_code, 1) << run.output;

    // The baseline the skip above made judged every case and transcript against the tool.
    std::set<std::string> names;
    for (const auto& entry : baseline_report(GOLDEN_CASES, VANTLE_TOOL)) names.insert(entry.first);
    std::set<std::string> judged;
    std::size_t failed = 0;
    for (const auto& [name, verdict] : run.report) {
        judged.insert(name);
        if (verdict.passed) continue;
        ++failed;
        EXPECT_TRUE(names_its_file(verdict.failure)) << name << ": " << verdict.failure;
        const std::string_view message = message_part(verdict.failure);
        const bool names_an_expectation =
            message.find(": expect.") != std::string_view::npos ||
            message.find("wanted exit status") != std::string_view::npos ||
            message.find(": output does not match") != std::string_view::npos ||
            message.find(": timed out after ") != std::string_view::npos;
        EXPECT_TRUE(names_an_expectation) << name << ": " << message;
        if (!row.subcommands.empty()) {
            const bool runs_one = std::any_of(
                row.subcommands.begin(), row.subcommands.end(), [&](std::string_view subcommand) {
                    return verdict.failure.find("'" + std::string(subcommand) + "'") !=
                               std::string::npos ||
                           verdict.failure.find("live " + std::string(subcommand)) !=
                               std::string::npos;
                });
            EXPECT_TRUE(runs_one) << name << " failed, but runs none of the subcommands "
                                  << row.fault << " distorts: " << verdict.failure;
        }
    }
    EXPECT_EQ(judged, names) << "every case and transcript gets one verdict";
    for (const std::string_view name : row.red) {
        const auto found = run.report.find(std::string(name));
        ASSERT_NE(found, run.report.end()) << name;
        EXPECT_FALSE(found->second.passed) << name << " did not catch " << row.fault;
    }
    EXPECT_GT(failed, 0U) << "no case caught " << row.fault;
}

// Cases run on a pool report exactly what a serial run reports: the same tests, verdicts and
// messages (trace lines included), whatever order the workers finished in. Two folders hold
// enough of a mix (their list-psyches cases fail) and keep the serial run short under Wine.
TEST(CasePool, AParallelRunReportsWhatASerialRunReports) {
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    const Environment faulty = {{"VANTLE_BINARY", FAULT_TOOL},
                                {"GOLDEN_LIVE_FAULT", "reworded_message"},
                                {"GOLDEN_LIVE_TIMEOUT", "60"}};
    const std::string store = std::string(PROJECT_ROOT) + "/tests/cases/store";
    const std::string usage = std::string(PROJECT_ROOT) + "/tests/cases/usage";
    // The two runs are processes of their own: they run side by side.
    auto serial_run = std::async(std::launch::async, [&] {
        return run_suite(GOLDEN_CASES, faulty, {"-j", "1", store, usage});
    });
    const SuiteRun parallel = run_suite(GOLDEN_CASES, faulty, {"--jobs=4", store, usage});
    const SuiteRun serial = serial_run.get();
    EXPECT_EQ(parallel.exit_code, serial.exit_code);
    const Report expected = without_sandbox_paths(serial.report);
    EXPECT_EQ(without_sandbox_paths(parallel.report), expected);
    const auto failing = std::count_if(expected.begin(), expected.end(),
                                       [](const auto& entry) { return !entry.second.passed; });
    EXPECT_GT(failing, 0) << "the mix should hold failing cases";
    EXPECT_LT(static_cast<std::size_t>(failing), expected.size()) << "and passing ones";
}

INSTANTIATE_TEST_SUITE_P(Faults, CaseFaults, testing::ValuesIn(all_case_fault_rows()),
                         [](const testing::TestParamInfo<CaseFaultRow>& row) {
                             return std::string(row.param.fault);
                         });

}  // namespace
}  // namespace faults

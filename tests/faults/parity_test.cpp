// Parity: the same fourteen verdicts and failure texts whether the checks run one per process,
// all in one process, or one per process all at once.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "check_registry.h"
#include "suite_report.h"

namespace faults {
namespace {

// Runs the golden_live suite three ways under a row's environment and compares the reports. The
// two ways that start one process per check take their filters from the check registry and fold
// their runs together with merged(); a single unfiltered run is the reference for both. The
// sequential way runs on a std::async thread while the test body does the other two in turn. All
// three reports pass through without_sandbox_paths before they are compared.
struct ParityRow {
    std::string_view name;
    Environment environment;
};

std::vector<std::string> check_filters() {
    std::vector<std::string> filters;
    for (const auto& check : golden_live::check_registry()) {
        filters.push_back("--gtest_filter=" + std::string(golden_live::check_suite_name) + "." +
                          std::string(check.name));
    }
    return filters;
}

Report merged(const std::vector<SuiteRun>& runs) {
    Report report;
    for (const SuiteRun& run : runs) {
        for (const auto& [name, verdict] : run.report) {
            // emplace leaves an existing entry alone, so a name reported by two runs fails the
            // test and keeps the verdict of the earlier run.
            EXPECT_TRUE(report.emplace(name, verdict).second) << name << " ran twice";
        }
    }
    return report;
}

std::vector<SuiteRun> one_check_per_process(const Environment& environment) {
    std::vector<SuiteRun> runs;
    for (const std::string& filter : check_filters()) {
        runs.push_back(run_suite(GOLDEN_LIVE_SUITE, environment, {filter}));
    }
    return runs;
}

Report one_check_per_process_at_once(const Environment& environment) {
    const std::vector<std::string> filters = check_filters();
    // Sized before any thread starts: each thread writes its own index, so the vectors need no
    // lock and never reallocate under a writer.
    std::vector<SuiteRun> runs(filters.size());
    std::vector<std::string> errors(filters.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        threads.emplace_back([&, i] {
            // An exception that left the thread's function would end the whole process, so its
            // text is kept and checked after the joins.
            try {
                runs[i] = run_suite(GOLDEN_LIVE_SUITE, environment, {filters[i]});
            } catch (const std::exception& error) {
                errors[i] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    return merged(runs);
}

// The names double as test name suffixes, so they must stay unique and hold just letters, digits
// and underscores.
const std::vector<ParityRow> rows{
    {"real_tool", {{"VANTLE_BINARY", VANTLE_TOOL}, {"GOLDEN_LIVE_FAULT", "none"}}},
    {"exit_plus_one", {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "exit_plus_one"}}},
    {"swap_streams", {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "swap_streams"}}},
    {"segfault", {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "segfault"}}},
    {"context_directory",
     {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "context_directory"}}},
};

void PrintTo(const ParityRow& row, std::ostream* out) { *out << row.name; }

class Parity : public testing::TestWithParam<ParityRow> {};

TEST_P(Parity, SameVerdictsHoweverTheChecksAreRun) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const Environment& environment = GetParam().environment;
    // The fourteen runs one after another go on while the other two ways run.
    auto one_by_one = std::async(std::launch::async, one_check_per_process, environment);
    const Report all_in_one =
        without_sandbox_paths(run_suite(GOLDEN_LIVE_SUITE, environment).report);
    const Report at_once = without_sandbox_paths(one_check_per_process_at_once(environment));
    // get() waits for the background runs and rethrows here an exception that ended them.
    const Report one_per_process = without_sandbox_paths(merged(one_by_one.get()));
    // Three equally empty reports would compare equal, so the reference must first hold as many
    // verdicts as the registry has checks.
    ASSERT_EQ(all_in_one.size(), golden_live::check_registry().size());
    EXPECT_EQ(one_per_process, all_in_one)
        << "one check per process differs from all in one process";
    EXPECT_EQ(at_once, all_in_one)
        << "one check per process, all at once, differs from all in one process";
}

INSTANTIATE_TEST_SUITE_P(Rows, Parity, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<ParityRow>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace faults

// golden_cases' report: on a terminal one progress line, each failure in full and the runner's
// summary, colours only without NO_COLOR; piped or with --verbose the runner's own lines; and the
// last run's failures started first on the pool while the report keeps the runner's order.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "fixture_files.h"
#include "platform.h"
#include "pseudo_terminal.h"
#include "sandbox_home.h"
#include "suite_report.h"
#include "test_file.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// The test a case file named by its path outside the tree runs as.
std::string test_name(const fs::path& file) {
    std::string text = golden_live::path_text(file.parent_path() / file.stem());
    for (char& c : text) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return "golden_cases." + text;
}

// What a terminal showed, as text: line ends as the program wrote them and colours taken out;
// the carriage returns that redraw the progress line stay.
std::string as_text(std::string_view shown) {
    std::string text;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (shown.compare(at, 2, "\r\n") == 0) {
            text += '\n';
            ++at;
            continue;
        }
        if (shown[at] == '\x1b' && shown.compare(at, 2, "\x1b[") == 0) {
            const std::size_t end = shown.find('m', at);
            if (end != std::string_view::npos) {
                at = end;
                continue;
            }
        }
        text += shown[at];
    }
    return text;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A folder of case files, the folder golden_cases keeps its failures in, and the environment
// that runs the real tool with them, on a terminal that shows colours.
class CasesReport : public testing::Test {
  protected:
    void add_passing(int count) {
        for (int k = 0; k < count; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "c%04d.toml", k);
            write_file(cases / name, "args = [\"live\", \"list\"]\n");
        }
    }

    [[nodiscard]] std::map<std::string, std::string> terminal(std::string no_color = "") const {
        return {{"VANTLE_BINARY", VANTLE_TOOL},
                {"GOLDEN_LIVE_TIMEOUT", "60"},
                {"GOLDEN_CASES_LAST_FAILED", golden_live::path_text(record)},
                {"TERM", "xterm"},
                {"NO_COLOR", std::move(no_color)}};
    }

    golden_live::SandboxHome sandbox;
    fs::path cases = sandbox.path() / "cases";
    fs::path record = sandbox.path() / "record";
    fs::path bad = cases / "bad.toml";
    fs::path known = cases / "known.toml";
};

// A thousand passing cases on a terminal: a screenful at most, and the runner's summary.
TEST_F(CasesReport, AThousandPassingCasesFitOnAScreen) {
    add_passing(1000);
    announce_step("running golden_cases on 1,000 case files on a pseudo-terminal");
    const TerminalRun run =
        run_on_terminal(GOLDEN_CASES, {"-j", "2", golden_live::path_text(cases)}, terminal("1"));
    ASSERT_FALSE(run.timed_out) << run.shown;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.shown;
    EXPECT_LE(std::count(run.shown.begin(), run.shown.end(), '\n'), 24) << run.shown;
    EXPECT_NE(run.shown.find("\r1000 of 1000 done, 0 failed, "), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("[  PASSED  ] 1000 tests.\r\n"), std::string::npos) << run.shown;
    EXPECT_EQ(run.shown.find("[ RUN      ]"), std::string::npos) << run.shown;
}

// Each row runs passing cases, a failing one and a known bug on a terminal.
struct ColourRow {
    const char* name;
    std::string no_color;
    std::vector<std::string> flags;
    bool coloured;
};

void PrintTo(const ColourRow& row, std::ostream* out) { *out << row.name; }

class CasesReportColours : public CasesReport, public testing::WithParamInterface<ColourRow> {};

// The failing case is shown whole, as its report holds it, between its own `[ RUN      ]` and
// `[  FAILED  ]` lines; the known bug's note stands alone; no passing test is listed.
TEST_P(CasesReportColours, ShowsEachFailureWholeAndColoursOnlyWithoutNoColor) {
    const ColourRow& row = GetParam();
    add_passing(30);
    write_file(bad, "args = [\"live\", \"list\"]\n[expect]\nstdout = \"nothing like this\\n\"\n");
    write_file(known,
               "args = [\"live\", \"list\"]\n"
               "expected_failure = { expect = \"stderr\", reason = \"issue 99\" }\n"
               "[expect]\nstderr = \"No live agents, none.\\n\"\n");
    const fs::path json = sandbox.path() / "report.json";
    std::vector<std::string> arguments{"-j", "2", "--gtest_output=json:" + json.string(),
                                       golden_live::path_text(cases)};
    arguments.insert(arguments.end(), row.flags.begin(), row.flags.end());
    const TerminalRun run = run_on_terminal(GOLDEN_CASES, arguments, terminal(row.no_color));
    ASSERT_FALSE(run.timed_out) << run.shown;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.shown;
    EXPECT_EQ(run.shown.find("\x1b[") != std::string::npos, row.coloured) << run.shown;
    if (!row.coloured) {
        EXPECT_EQ(run.shown.find('\x1b'), std::string::npos) << run.shown;
    }

    const std::string text = as_text(run.shown);
    const Report report = read_report(golden_live::read_file(json).bytes);
    const std::string failure = report.at(test_name(bad)).failure;
    // The report's failure starts with the place, which the terminal shows as `place: Failure`.
    const std::size_t place_end = failure.find('\n');
    ASSERT_NE(place_end, std::string::npos) << failure;
    const std::string block =
        "[ RUN      ] " + test_name(bad) + "\n" + failure.substr(0, place_end) + ": Failure\n" +
        failure.substr(place_end + 1) + "\n[  FAILED  ] " + test_name(bad) + " (";
    EXPECT_NE(text.find(block), std::string::npos) << "wanted:\n" << block << "\nin:\n" << text;
    EXPECT_NE(text.find("[ KNOWN    ] " + test_name(known) +
                        ": expect.stderr fails as expected: issue 99\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[       OK ]"), std::string::npos) << text;
    EXPECT_NE(text.find("[  FAILED  ] 1 test, listed below:\n[  FAILED  ] " + test_name(bad) +
                        "\n\n 1 FAILED TEST\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(
    NoColor, CasesReportColours,
    testing::Values(ColourRow{"Unset", "", {}, true}, ColourRow{"Set", "1", {}, false},
                    ColourRow{"SetOverColourAsked", "1", {"--gtest_color=yes"}, false}),
    [](const testing::TestParamInfo<ColourRow>& row) { return std::string(row.param.name); });

// The runner's lines of a run, the times taken out: what the report says of each test, in order.
std::vector<std::string> runner_lines(std::string_view output) {
    std::vector<std::string> kept;
    for (std::string line : lines_of(output)) {
        if (!line.starts_with("[")) continue;
        if (const std::size_t time = line.rfind(" ("); time != std::string::npos) line.erase(time);
        kept.push_back(line);
    }
    return kept;
}

// Piped, golden_cases prints what the runner prints: each test's `[ RUN      ]` and its
// `[       OK ]`, no progress line; with --verbose a terminal gets the same lines.
TEST_F(CasesReport, PipedOrVerboseTheRunnersOwnLines) {
    add_passing(5);
    const SuiteRun piped =
        run_suite(GOLDEN_CASES,
                  {{"VANTLE_BINARY", VANTLE_TOOL}, {"GOLDEN_CASES_LAST_FAILED", record.string()}},
                  {"-j", "2", golden_live::path_text(cases)});
    EXPECT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
    std::vector<std::string> wanted{"[==========] Running 5 tests from 1 test suite.",
                                    "[----------] Global test environment set-up.",
                                    "[----------] 5 tests from golden_cases"};
    for (int k = 0; k < 5; ++k) {
        const std::string name = test_name(cases / ("c000" + std::to_string(k) + ".toml"));
        wanted.push_back("[ RUN      ] " + name);
        wanted.push_back("[       OK ] " + name);
    }
    for (const char* line :
         {"[----------] 5 tests from golden_cases",
          "[----------] Global test environment tear-down",
          "[==========] 5 tests from 1 test suite ran.", "[  PASSED  ] 5 tests."})
        wanted.emplace_back(line);
    EXPECT_EQ(runner_lines(piped.output), wanted) << piped.output;

    const TerminalRun verbose = run_on_terminal(
        GOLDEN_CASES, {"--verbose", "-j", "2", golden_live::path_text(cases)}, terminal("1"));
    ASSERT_FALSE(verbose.timed_out) << verbose.shown;
    EXPECT_TRUE(WIFEXITED(verbose.status) && WEXITSTATUS(verbose.status) == 0) << verbose.shown;
    EXPECT_EQ(runner_lines(as_text(verbose.shown)), wanted) << verbose.shown;
}

// Runs `cases` with the pool and the record of `record`, each case writing its own name to `log`
// when it runs (the tool is the shell); returns the run and the names in the order they ran.
struct OrderedRun {
    SuiteRun run;
    std::vector<std::string> order;
};

OrderedRun run_logging(const fs::path& cases, const fs::path& record, const fs::path& log,
                       std::vector<std::string> flags = {}) {
    fs::remove(log);
    flags.insert(flags.end(), {"-j", "2", golden_live::path_text(cases)});
    OrderedRun ordered{run_suite(GOLDEN_CASES,
                                 {{"VANTLE_BINARY", "/bin/sh"},
                                  {"GOLDEN_CASES_LAST_FAILED", golden_live::path_text(record)}},
                                 flags),
                       {}};
    ordered.order = lines_of(golden_live::read_file(log).bytes);
    return ordered;
}

// The tests in the order the runner reported them.
std::vector<std::string> reported_order(std::string_view output) {
    std::vector<std::string> names;
    for (const std::string& line : lines_of(output))
        if (line.starts_with("[ RUN      ] ")) names.push_back(line.substr(13));
    return names;
}

// A case that failed runs first on the pool next time, though it comes last in the runner's
// order, which the report keeps; a run that passes it clears it, and a run that leaves it out
// keeps it.
TEST_F(CasesReport, ALastRunsFailureStartsFirstNextTime) {
    const fs::path log = sandbox.path() / "ran";
    constexpr int count = 12;
    std::vector<std::string> names;
    std::vector<std::string> tests;
    const auto write_case = [&](int k, std::string_view status) {
        const std::string name = "c" + std::to_string(10 + k);
        write_file(cases / (name + ".toml"), "args = [\"-c\", \"echo " + name + " >> '" +
                                                 golden_live::path_text(log) + "'; exit " +
                                                 std::string(status) + "\"]\n");
        return name;
    };
    for (int k = 0; k < count; ++k) {
        names.push_back(write_case(k, "0"));
        tests.push_back(test_name(cases / (names.back() + ".toml")));
    }
    write_case(count - 1, "3");  // the last one fails: it wants exit code 0
    const std::string failing = tests.back();
    const fs::path record_file = record / "golden_cases.last_failed";
    fs::create_directories(record);

    const OrderedRun first = run_logging(cases, record, log);
    EXPECT_EQ(first.run.exit_code, 1) << first.run.output;
    ASSERT_EQ(first.order.size(), names.size()) << first.run.output;
    // Two workers take the cases in order: the last can start only once ten have ended.
    EXPECT_GE(std::find(first.order.begin(), first.order.end(), names.back()) - first.order.begin(),
              count - 2);
    EXPECT_EQ(golden_live::read_file(record_file).bytes, failing.substr(13) + "\n");

    const OrderedRun second = run_logging(cases, record, log);
    EXPECT_EQ(second.run.exit_code, 1) << second.run.output;
    ASSERT_EQ(second.order.size(), names.size()) << second.run.output;
    // Started first; it is among the first half to run even on a machine so busy that the other
    // worker gets through several cases before this one's tool writes its name.
    EXPECT_LT(
        std::find(second.order.begin(), second.order.end(), names.back()) - second.order.begin(),
        count / 2)
        << "ran in the order: " << testing::PrintToString(second.order);
    EXPECT_EQ(reported_order(second.run.output), tests) << second.run.output;

    write_case(count - 1, "0");
    const OrderedRun filtered =
        run_logging(cases, record, log, {"--gtest_filter=" + tests.front()});
    EXPECT_EQ(filtered.run.exit_code, 0) << filtered.run.output;
    EXPECT_EQ(golden_live::read_file(record_file).bytes, failing.substr(13) + "\n")
        << "a run that leaves the failed test out keeps it";

    const OrderedRun passing = run_logging(cases, record, log);
    EXPECT_EQ(passing.run.exit_code, 0) << passing.run.output;
    EXPECT_EQ(golden_live::read_file(record_file).bytes, "");
}

// A run of the project's own files (no paths named) drops from a record the names of files that
// are gone, and keeps those of tests it did not run.
TEST_F(CasesReport, ARunOfTheProjectDropsTheNamesOfFilesGone) {
    write_file(record / "golden_docs.last_failed", "docs_cases\nrenamed_long_ago\nREADME\n");
    const SuiteRun run =
        run_suite(GOLDEN_CASES,
                  {{"VANTLE_BINARY", VANTLE_TOOL}, {"GOLDEN_CASES_LAST_FAILED", record.string()}},
                  {"--gtest_filter=golden_docs.README"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(golden_live::read_file(record / "golden_docs.last_failed").bytes, "docs_cases\n");
}

}  // namespace
}  // namespace faults

// coverage_report's parts: function names from gcov's and the braces, the allow-list and the
// threshold files, and the report: who alone reaches a line, allowed lines, the gate.
#include "coverage_report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "allow_list.h"
#include "source_functions.h"

namespace coverage {
namespace {

TEST(ShortFunctionName, DropsWhatAReaderDoesNotLookFor) {
    // Each row holds one trap: an unnamed namespace, an ABI tag, a return type with parentheses
    // inside template arguments, a lambda that belongs to its enclosing function, and operators
    // whose own "()" or "<" must survive the cutting of parameters and template arguments.
    const struct {
        const char* demangled;
        const char* expected;
    } rows[] = {
        {"vantle::(anonymous namespace)::upper(char)", "vantle::upper"},
        {"vantle::describe_id_rule[abi:cxx11]()", "vantle::describe_id_rule"},
        {"bool vantle::(anonymous namespace)::Reader::scalar<decltype(nullptr)>(int, "
         "decltype(nullptr)&&)",
         "vantle::Reader::scalar"},
        {"vantle::write_file_at(int)::{lambda(int)#1}::operator()(int) const",
         "vantle::write_file_at"},
        {"vantle::Cmp::operator()(int, int) const", "vantle::Cmp::operator()"},
        {"vantle::Pair<std::map<int, int> >::operator<(vantle::Pair const&)",
         "vantle::Pair::operator<"},
        {"main", "main"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(short_function_name(row.demangled), row.expected) << row.demangled;
    }
}

TEST(FunctionsByLine, FollowsBodiesPastBracesThatAreNoCode) {
    // Every line tries to upset a brace count: an initializer outside any function, a default
    // argument before the body opens, braces in a raw string, a comment and a character literal,
    // and a digit separator that must not be taken for an opening quote.
    const std::string source =
        "int table{1};\n"                                        // 1
        "std::string done(std::string out = {}) {\n"             // 2
        "    const char* text = R\"({\"a\":1})\";  // } here\n"  // 3
        "    char c = '}';\n"                                    // 4
        "    long n = 50'000;\n"                                 // 5
        "    auto f = [](int x) {\n"                             // 6
        "        return x;\n"                                    // 7
        "    };\n"                                               // 8
        "    /* { */ return out;\n"                              // 9
        "}\n"                                                    // 10
        "int after = 2;\n";                                      // 11
    const auto names = functions_by_line(
        source, {{2, "done[abi:cxx11](std::string)"}, {6, "done(std::string)::{lambda(int)#1}"}});
    // The checks below index up to names[10], so a shorter result has to stop the test here. Entry
    // n - 1 belongs to source line n.
    ASSERT_GE(names.size(), 11U);
    EXPECT_EQ(names[0], "");
    for (std::size_t line = 2; line <= 10; ++line) {
        EXPECT_EQ(names[line - 1], "done") << "line " << line;
    }
    EXPECT_EQ(names[10], "");
}

TEST(AllowList, SplitsAtTheFirstAndLastBarAndSaysWhereItIsWrong) {
    // The source text contains a bar itself, which is why only the outermost two separate the
    // fields. The entry's line is 3 because the comment and the blank line are counted.
    const auto entries = parse_allow_list(
        "# comment\n"
        "\n"
        "vantle::open   |  int flags = O_RDONLY | O_NOFOLLOW;  | open fails only with a fault\n",
        "allowed.txt");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].line, 3);
    EXPECT_EQ(entries[0].function, "vantle::open");
    EXPECT_EQ(entries[0].text, "int flags = O_RDONLY | O_NOFOLLOW;");
    EXPECT_EQ(entries[0].reason, "open fails only with a fault");

    // In turn: one bar only, so there is no reason field; an empty text between two bars; and a
    // function name with a space in it.
    for (const char* bad : {"vantle::open | return x;", "vantle::open |  | no text",
                            "vantle open | return x; | a space in the name"}) {
        try {
            parse_allow_list(std::string("# first\n") + bad + "\n", "allowed.txt");
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("allowed.txt:2: ", 0), 0U) << error.what();
        }
    }
}

TEST(Threshold, NeedsBothFiguresAsPercentages) {
    const auto threshold = parse_threshold("# least\nlines 95.5\nbranches 85\n", "t.txt");
    EXPECT_DOUBLE_EQ(threshold.lines, 95.5);
    EXPECT_DOUBLE_EQ(threshold.branches, 85);
    // In turn: the branches figure is missing, a figure is above 100, a figure is no number, and a
    // key is unknown.
    for (const char* bad : {"lines 95\n", "lines 95\nbranches 101\n", "lines x\nbranches 1\n",
                            "lines 1\nbranches 1\nfunctions 1\n"}) {
        EXPECT_THROW(parse_threshold(bad, "t.txt"), std::runtime_error) << bad;
    }
}

/// One source file of four lines in function f: line 1 has two branches.
class ReportOfTwoCases : public ::testing::Test {
  protected:
    static constexpr const char* file = "src/tool/a.cpp";
    const std::string source =
        "void f(bool x) {\n"    // 1: both cases, one branch each way... see the counts
        "    if (x) call();\n"  // 2: only case one
        "    fail();\n"         // 3: only the unit tests
        "    return;\n"         // 4: nothing
        "}\n";

    static RunCounts counts(std::map<int, std::uint64_t> hits,
                            std::vector<std::uint64_t> branches = {}) {
        RunCounts run;
        FileCounts& f = run[file];
        f.function_starts[1] = "f(bool)";
        for (int line = 1; line <= 4; ++line) {
            LineCounts& counted = f.lines[line];
            counted.code = true;
            counted.count = hits.contains(line) ? hits[line] : 0;
        }
        f.lines[1].branches = std::move(branches);
        return run;
    }

    Report report(const std::string& allow_list) {
        // The qualifier is needed: inside a fixture, plain Run finds the private member function
        // of testing::Test first.
        std::vector<coverage::Run> runs{
            {"golden_cases.one", RunKind::case_file, "passed", true,
             counts({{1, 1}, {2, 1}}, {1, 0})},
            {"golden_docs.two", RunKind::transcript, "passed", true, counts({{1, 1}}, {1, 0})},
            {"unit", RunKind::unit, "passed", true, counts({{1, 1}, {3, 1}})}};
        GroupCounts groups{counts({{1, 2}, {2, 1}}, {2, 0}),
                           counts({{1, 3}, {2, 1}, {3, 1}}, {2, 1})};
        return build_report(std::move(runs), groups, "src/tool/", {{file, source}},
                            {"src/tool/a.cpp", "src/tool/a_windows.cpp", "src/tool/a.h"},
                            parse_allow_list(allow_list, "allowed.txt"));
    }
};

TEST_F(ReportOfTwoCases, NamesTheOneRunThatReachesALineAndWhoReachesNothing) {
    const Report r = report("");
    ASSERT_EQ(r.lines.size(), 4U);
    EXPECT_EQ(r.lines[0].outside_runs, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(r.lines[1].outside_runs, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(r.lines[2].outside_runs.empty());
    EXPECT_TRUE(r.lines[2].unit);
    EXPECT_FALSE(r.lines[3].unit);
    EXPECT_EQ(r.lines[1].function, "f");

    const auto json = report_json(r);
    EXPECT_EQ(json["runs"][0]["only_it_reaches"], nlohmann::json::parse(R"([{"file":
              "src/tool/a.cpp", "line": 2}])"));
    EXPECT_TRUE(json["runs"][1]["only_it_reaches"].empty());
    EXPECT_EQ(json["lines"][1]["runs"], nlohmann::json::parse(R"(["golden_cases.one"])"));
    // Neither a_windows.cpp nor a.h has counts, yet only the .cpp file is listed: a header without
    // counts is not reported as left out of the build.
    EXPECT_EQ(json["not_built"], nlohmann::json::parse(R"(["src/tool/a_windows.cpp"])"));

    EXPECT_NE(by_run_text(r).find("golden_cases.one (case, passed): reaches 2 lines, 1 that no "
                                  "other outside run reaches\n  f\n    src/tool/a.cpp:2  if (x) "
                                  "call();\n"),
              std::string::npos)
        << by_run_text(r);
    const std::string summary = summary_text(r, nullptr);
    EXPECT_NE(summary.find("Lines only the unit tests reach: 1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("    src/tool/a.cpp:4  return;\n"), std::string::npos) << summary;
}

TEST_F(ReportOfTwoCases, FiguresComeFromTheMergedGroups) {
    const Report r = report("");
    EXPECT_EQ(r.outside_lines.covered, 2U);
    EXPECT_EQ(r.outside_lines.total, 4U);
    EXPECT_EQ(r.outside_branches.covered, 1U);
    EXPECT_EQ(r.outside_branches.total, 2U);
    EXPECT_EQ(r.all_lines.covered, 3U);
    EXPECT_EQ(r.all_branches.covered, 2U);
}

TEST_F(ReportOfTwoCases, AnAllowedLineCountsAsReachedWithItsBranches) {
    const Report r = report(
        "f | return; | the return nothing reaches\n"
        "f | void f(bool x) { | its second branch needs a fault\n");
    EXPECT_TRUE(r.unmatched.empty());
    EXPECT_EQ(r.allowed_lines.covered, 3U);
    EXPECT_EQ(r.allowed_branches.covered, 2U);
    // 3 of 4 is exactly 75 percent: a figure equal to the threshold passes.
    EXPECT_TRUE(gate_failures(r, Threshold{75, 100}).empty());

    // Only the line figure falls short now; branches still stand at 100, hence a single failure.
    const auto failures = gate_failures(r, Threshold{76, 100});
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].rfind("line coverage of src/tool/ by the outside tests", 0), 0U)
        << failures[0];
}

TEST_F(ReportOfTwoCases, TheGateFailsOnAnEntryThatNoLongerMatches) {
    // Line 2 is reached and takes no branch: an entry for it is stale, as is one for text
    // that is gone.
    const Report r = report(
        "f | if (x) call(); | once needed a fault\n"
        "f | retry(); | the code changed\n");
    ASSERT_EQ(r.unmatched.size(), 2U);
    // With both thresholds at 0 the figures cannot fail, so the two failures come from the entries
    // alone, in the order of the list.
    const auto failures = gate_failures(r, Threshold{0, 0});
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_EQ(failures[0].rfind("allow-list line 1 matches no line", 0), 0U) << failures[0];
    EXPECT_EQ(failures[1].rfind("allow-list line 2 matches no line", 0), 0U) << failures[1];
}

TEST_F(ReportOfTwoCases, TheGateHoldsTheAllowListToItsLength) {
    std::string many;
    for (std::size_t i = 0; i <= max_allow_entries; ++i) many += "f | return; | nothing\n";
    const auto failures = gate_failures(report(many), Threshold{0, 0});
    // The length failure is expected last; the test leaves open whether others come before it.
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.back().find("at most " + std::to_string(max_allow_entries)),
              std::string::npos)
        << failures.back();
}

TEST(Gate, FailsWhenNoRunWroteCounters) {
    // The run exists but has no counters, and both groups are empty, so there is nothing to take a
    // percentage of. Even thresholds of 0 must not let that pass, and the uncounted a.cpp adds no
    // failure of its own.
    const Report r = build_report({{"golden_cases.one", RunKind::case_file, "passed", false, {}}},
                                  GroupCounts{}, "src/tool/", {}, {"src/tool/a.cpp"}, {});
    const auto failures = gate_failures(r, Threshold{0, 0});
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].rfind("no line of src/tool/ was counted", 0), 0U) << failures[0];
}

}  // namespace
}  // namespace coverage

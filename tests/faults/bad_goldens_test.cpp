// Suites built on wrong golden files: each fixture tree's verdicts and failure texts, judged
// against the real tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "platform.h"
#include "platform_texts.h"
#include "suite_report.h"

namespace faults {
namespace {

struct BadGoldenTree {
    std::string_view name;
    std::string suite;
    /// The checks that must fail; every other check must pass.
    std::vector<FailingCheck> failing;
};

// Joined as the suite joins it: the project root as given, then the system's separator.
std::string golden_path(std::string_view tree, std::string_view file) {
    const std::filesystem::path root = std::string(FIXTURES_DIR) + "/" + std::string(tree);
    return golden_live::path_text(root / "tests/golden/live" / file);
}

std::string does_not_parse(std::string_view tree, std::string_view file, std::string_view kind) {
    return "Golden exit code in " + golden_path(tree, file) +
           " does not parse: " + std::string(kind);
}

// Kept alive for the string_views of the table.
const std::vector<std::string> texts{
    does_not_parse("parse_errors", "list_empty.exitcode", "empty"),
    does_not_parse("parse_errors", "list_psyches_empty.exitcode", "empty"),
    does_not_parse("parse_errors", "pulse_wait_too_short.exitcode", "invalid digit"),
    does_not_parse("parse_errors", "psyche_download_none.exitcode", "invalid digit"),
    does_not_parse("parse_errors", "clear_psyche_none.exitcode", "invalid digit"),
    does_not_parse("parse_errors", "context_save.exitcode", "too large"),
    does_not_parse("parse_errors", "psyche_download_exists.exitcode", "too small"),
    "Failed to read " + golden_path("reading", "list_psyches_empty.exitcode") +
        ": stream did not contain valid UTF-8",
    "Failed to read " + golden_path("reading", "pulse_wait_too_short.exitcode") + ": " +
        std::string(platform_texts::directory_read_error()),
    "Failed to read " + golden_path("reading", "psyche_download_none.exitcode") + ": " +
        std::string(platform_texts::missing_file_error()),
};

const std::vector<BadGoldenTree> trees{
    // Exit codes that do not parse; each check stops before it judges the tool.
    {"parse_errors",
     BAD_GOLDENS_PARSE_ERRORS,
     {
         {"golden_list_empty", {texts[0]}, {"exit code mismatch"}},
         {"golden_list_psyches_empty", {texts[1]}},      // white space only
         {"golden_pulse_wait_too_short", {texts[2]}},    // "1 2"
         {"golden_psyche_download_none", {texts[3]}},    // a byte-order mark before "1"
         {"golden_clear_psyche_none", {texts[4]}},       // a lone "-"
         {"golden_context_save", {texts[5]}},            // 2147483648
         {"golden_psyche_download_exists", {texts[6]}},  // -2147483649
     }},
    // Exit codes that parse: "+2", "0\r\n", "\t00\n" and Unicode white space around 0 match the
    // tool; "+7", "007" and -2147483648 do not. list_empty.stdout is missing, and goes unnoticed
    // because the exit code stops the check first.
    {"values",
     BAD_GOLDENS_VALUES,
     {
         {"golden_list_empty",
          {"exit code mismatch for list_empty", "Which is: 7"},
          {"Failed to read"}},
         {"golden_list_psyches_empty",
          {"exit code mismatch for list_psyches_empty", "Which is: -2147483648"}},
         {"golden_psyche_download_none",
          {"exit code mismatch for psyche_download_none", "Which is: 7"}},
     }},
    // Golden files that cannot be read, and a stdout golden holding a lone line end.
    {"reading",
     BAD_GOLDENS_READING,
     {
         {"golden_list_empty",
          {"stdout differs from the golden file at byte 0 (tool: 0 bytes, golden: 1 bytes)",
           "1 bytes { 0x0A }"}},
         {"golden_list_psyches_empty", {texts[7]}},
         {"golden_pulse_wait_too_short", {texts[8]}},
         {"golden_psyche_download_none", {texts[9]}},
     }},
};

void PrintTo(const BadGoldenTree& tree, std::ostream* out) { *out << tree.name; }

class BadGoldens : public testing::TestWithParam<BadGoldenTree> {};

TEST_P(BadGoldens, SuiteVerdictsMatchTheTree) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const BadGoldenTree& tree = GetParam();
    const SuiteRun run =
        run_suite(tree.suite, {{"VANTLE_BINARY", VANTLE_TOOL}, {"GOLDEN_LIVE_FAULT", "none"}});
    expect_verdicts(run, tree.failing, "golden tree " + std::string(tree.name));
}

INSTANTIATE_TEST_SUITE_P(Trees, BadGoldens, testing::ValuesIn(trees),
                         [](const testing::TestParamInfo<BadGoldenTree>& tree) {
                             return std::string(tree.param.name);
                         });

}  // namespace
}  // namespace faults

// The suite's JSON report read back: a failure message with non-ASCII text, an invalid byte, NUL
// and markup arrives exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "build_paths.h"
#include "child_process.h"
#include "fixture_files.h"
#include "platform.h"
#include "reports_run.h"
#include "suite_report.h"

namespace faults {

// Runs the suite as a child process on one check against the fault tool and looks for the tool's
// text in the report. report_of uses the format as both the file extension and the --gtest_output
// kind, and returns the bytes after deleting its temporary folder. The JSON test parses them with
// read_report and searches the check's failure for expected_message.
const std::string expected_message =
    "list_psyches_empty stderr should contain 'No psyche agents.', got: "
    "caf\u00E9 \u2014 \uFFFD\u2400 <&>\"'\\ ]]> \x1B[0m end\n";

std::string report_of(std::string_view format) {
    std::string error;
    const auto directory = golden_live::make_temp_directory("golden_live_reports_test", error);
    if (!directory) {
        ADD_FAILURE() << error;
        return "";
    }
    const std::filesystem::path file = *directory / ("report." + std::string(format));
    golden_live::Command command;
    command.program = GOLDEN_LIVE_SUITE;
    command.arguments = {"--gtest_filter=" + std::string(psyches_check),
                         "--gtest_output=" + std::string(format) + ":" + file.string()};
    command.environment = {{"VANTLE_BINARY", FAULT_TOOL}, {"GOLDEN_LIVE_FAULT", "report_text"}};
    announce_step("running " +
                  command_line(command.program, command.environment, command.arguments));
    const golden_live::RunResult result = golden_live::run_process(command);
    // GoogleTest exits with 1 when a test fails, so 0 would mean the fault went unnoticed.
    EXPECT_EQ(result.exit_code, 1) << result.stderr_bytes.view();
    golden_live::FileRead read = golden_live::read_file(file);
    golden_live::remove_tree(*directory);
    EXPECT_EQ(read.error, "");
    // A member of a local is not moved implicitly on return; without std::move the bytes would be
    // copied.
    return std::move(read.bytes);
}

namespace {

TEST(Reports, TheJsonReportGivesBackTheFailureMessageByteForByte) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const Report report = read_report(report_of("json"));
    // Stops the test here if the check is absent, since at() below would throw.
    ASSERT_EQ(report.count(std::string(psyches_check)), 1U);
    const Verdict& verdict = report.at(std::string(psyches_check));
    EXPECT_FALSE(verdict.passed);
    EXPECT_NE(verdict.failure.find(expected_message), std::string::npos) << verdict.failure;
}

}  // namespace
}  // namespace faults

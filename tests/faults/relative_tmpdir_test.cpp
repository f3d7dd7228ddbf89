// The suite hands the tool an absolute home whatever TMPDIR says, judged by a tool that refuses
// any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "build_paths.h"
#include "child_process.h"
#include "suite_report.h"

namespace faults {
namespace {

TEST(SuiteEnvironment, ARelativeTmpdirStillGivesTheToolAnAbsoluteHome) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    // The suite runs against a stand-in that refuses to run with a relative HOME, USERPROFILE or
    // QEL_HOME and is the real tool otherwise; first, that it does refuse each of them.
    constexpr int refused = 97;
    for (const std::string_view name : {"HOME", "USERPROFILE", "QEL_HOME"}) {
        golden_live::Command command;
        command.program = ABSOLUTE_HOME_TOOL;
        command.arguments = {"live", "list"};
        command.environment = {{"HOME", "/nonexistent"},
                               {"USERPROFILE", "/nonexistent"},
                               {"QEL_HOME", "/nonexistent/.qel"}};
        for (auto& [variable, value] : command.environment) {
            if (variable == name) value = "golden_live-relative";
        }
        const golden_live::RunResult result = golden_live::run_process(command);
        const std::string err(result.stderr_bytes.view());
        EXPECT_EQ(result.exit_code, refused) << name << ": " << err;
        EXPECT_NE(err.find(std::string(name) + " is not an absolute path: 'golden_live-relative'"),
                  std::string::npos)
            << err;
    }

    const std::string relative = "relative_tmp_" + std::to_string(::getpid());
    std::filesystem::create_directory(relative);
    const SuiteRun run =
        run_suite(GOLDEN_LIVE_SUITE, {{"TMPDIR", relative}, {"VANTLE_BINARY", ABSOLUTE_HOME_TOOL}});
    expect_verdicts(run, {},
                    "TMPDIR=" + relative + ", against a tool that exits with " +
                        std::to_string(refused) + " when its home is relative");
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(relative, ignored)) << "a sandbox was left behind";
    std::filesystem::remove_all(relative, ignored);
}

}  // namespace
}  // namespace faults

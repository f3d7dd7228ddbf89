// The suite hands the tool an absolute home whatever TMPDIR says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "suite_report.h"

namespace faults {
namespace {

TEST(SuiteEnvironment, ARelativeTmpdirStillGivesTheToolAnAbsoluteHome) {
    // The checks that run the tool in <home>/repo fail against a sound tool when the home
    // handed to it is relative.
    const std::string relative = "relative_tmp_" + std::to_string(::getpid());
    std::filesystem::create_directory(relative);
    const SuiteRun run = run_suite(GOLDEN_LIVE_SUITE, {{"TMPDIR", relative}});
    expect_verdicts(run, {}, "TMPDIR=" + relative);
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(relative, ignored)) << "a sandbox was left behind";
    std::filesystem::remove_all(relative, ignored);
}

}  // namespace
}  // namespace faults

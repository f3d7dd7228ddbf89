// golden_cases --help and golden_bless --help: exit 0 with every option and setting on stdout
// (golden_cases' followed by GoogleTest's flags); a wrong option is refused naming --help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_paths.h"
#include "child_process.h"

namespace faults {
namespace {

// Runs each program in a table twice as a child process, once for its help and once with an option
// it should not know, and judges the captured exit code and both streams. One loop applies the
// same checks to each row, so another program needs only a new row.
struct Program {
    const char* path;
    std::vector<std::string> named;  // what its help names, in order
};

TEST(Help, NamesEveryOptionAndSettingOnStdoutAndAWrongOptionPointsToIt) {
    const std::vector<Program> programs = {
        {GOLDEN_CASES,
         {"usage: golden_cases", "PATH...", "-j N", "--watch", "--verbose", "--help",
          "VANTLE_BINARY=", "GOLDEN_LIVE_TIMEOUT=", "GOLDEN_LIVE_KEEP_SANDBOX=1",
          "GOLDEN_CASES_LAST_FAILED=", "NO_COLOR=", "TMPDIR=", "--gtest_filter="}},
        {GOLDEN_BLESS,
         {"usage: golden_bless", "CASE...", "list_empty", "--write", "--review", "a accept",
          "q quit", "--golden-dir DIR", "--help",
          "VANTLE_BINARY=", "GOLDEN_LIVE_TIMEOUT=", "CI=true", "TMPDIR="}},
    };
    for (const Program& program : programs) {
        // Both programs share the expectations below, so the path in the trace tells which one
        // failed.
        SCOPED_TRACE(program.path);
        const golden_live::RunResult help =
            golden_live::run_process(golden_live::command_of(program.path, {"--help"}));
        const std::string out(help.stdout_bytes.view());
        EXPECT_EQ(help.exit_code, 0) << out << help.stderr_bytes.view();
        EXPECT_EQ(help.stderr_bytes.view(), "");
        // Each search starts where the last match began, not after it: if the first text is found
        // at 0, the second is sought from 0 too. A text out of order fails.
        std::size_t at = 0;
        for (const std::string& name : program.named) {
            const std::size_t found = out.find(name, at);
            EXPECT_NE(found, std::string::npos)
                << "wanted " << name << " after byte " << at << " of:\n"
                << out;
            // A missing text leaves the position alone; moving it to npos would make the later
            // texts fail as well.
            if (found != std::string::npos) at = found;
        }

        const golden_live::RunResult wrong =
            golden_live::run_process(golden_live::command_of(program.path, {"--no-such-option"}));
        const std::string said(wrong.stderr_bytes.view());
        EXPECT_EQ(wrong.exit_code, 2) << said;
        EXPECT_NE(said.find("--no-such-option"), std::string::npos) << said;
        EXPECT_NE(said.find("--help"), std::string::npos) << said;
        EXPECT_EQ(wrong.stdout_bytes.view(), "") << said;
    }
}

}  // namespace
}  // namespace faults

// The commands a failure prints, pasted into a shell from the project's root: "run the check
// again" reruns the same case and shows the same failure, for a case file and a transcript
// outside the tree; a `fail` case's "run the tool alone" writes strace's trace where it says
// when the sandbox is kept, and names no trace file that is gone when it is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "failing_calls.h"
#include "platform.h"
#include "sandbox_home.h"
#include "suite_report.h"
#include "test_file.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// The rest of the first line of `output` that starts with `lead`, or empty.
std::string line_after(const std::string& output, std::string_view lead) {
    const std::size_t at = output.find(lead);
    if (at == std::string::npos) return {};
    const std::size_t from = at + lead.size();
    return output.substr(from, output.find('\n', from) - from);
}

// What `line` prints, stdout and stderr together, run by sh from the project's root.
std::string pasted(const std::string& line) {
    golden_live::Command command = golden_live::command_of("/bin/sh", {"-c", line + " 2>&1"});
    command.working_directory = golden_live::path_from_text(PROJECT_ROOT);
    command.time_limit = std::chrono::seconds(60);
    const golden_live::RunResult result = golden_live::run_process(command);
    return std::string(result.stdout_bytes.view());
}

class RerunLines : public testing::Test {
  protected:
    golden_live::SandboxHome sandbox;
    fs::path mine = sandbox.path() / "mine";
};

// Each kind of case, failing with a message of its own: the pasted line shows that message in
// a run of one test that fails, never a run of none.
TEST_F(RerunLines, RunTheCheckAgainRerunsTheSameFailingCase) {
    struct Kind {
        const char* file;
        std::string text;
        const char* failure;  // what the failure says, in both runs
    };
    const std::vector<Kind> kinds = {
        {"wrong.toml", "args = [\"live\", \"list\"]\n[expect]\nstderr = \"No agents at all.\\n\"\n",
         "expect.stderr"},
        {"notes.md", "```console\n$ vantle live list\nNo agents, none at all.\n```\n",
         "No agents, none at all."},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        write_file(mine / kind.file, kind.text);
        const SuiteRun run =
            run_suite(GOLDEN_CASES, {}, {golden_live::path_text(mine / kind.file)});
        ASSERT_EQ(run.exit_code, 1) << run.output;
        const std::string line = line_after(run.output, "run the check again: ");
        ASSERT_FALSE(line.empty()) << run.output;
        ASSERT_NE(run.output.find(kind.failure), std::string::npos) << run.output;

        const std::string again = pasted(line);
        EXPECT_NE(again.find("Running 1 test from 1 test suite"), std::string::npos) << line << "\n"
                                                                                     << again;
        EXPECT_NE(again.find("1 FAILED TEST"), std::string::npos) << line << "\n" << again;
        EXPECT_NE(again.find(kind.failure), std::string::npos) << line << "\n" << again;
    }
}

// A check of golden_live's, its tool broken: the pasted line runs that check alone, with the
// same tool, and it fails as it did.
TEST_F(RerunLines, RunTheCheckAgainRerunsTheSameFailingCheck) {
    const fs::path broken = sandbox.path() / "broken-tool";
    write_file(broken, "#!/bin/sh\necho 'this tool is broken' >&2\nexit 3\n");
    fs::permissions(broken, fs::perms::owner_all);
    const std::string check = "golden_live.golden_list_psyches_empty";
    const SuiteRun run = run_suite(GOLDEN_LIVE, {{"VANTLE_BINARY", golden_live::path_text(broken)}},
                                   {"--gtest_filter=" + check});
    ASSERT_EQ(run.exit_code, 1) << run.output;
    const std::string line = line_after(run.output, "run the check again: ");
    ASSERT_FALSE(line.empty()) << run.output;

    const std::string again = pasted(line);
    EXPECT_NE(again.find("Running 1 test from 1 test suite"), std::string::npos) << line << "\n"
                                                                                 << again;
    EXPECT_NE(again.find("[  FAILED  ] " + check), std::string::npos) << line << "\n" << again;
    EXPECT_NE(again.find("this tool is broken"), std::string::npos) << line << "\n" << again;
    const std::string kept = line_after(again, "sandbox kept: ");
    std::error_code ignored;
    if (!kept.empty()) fs::remove_all(golden_live::path_from_text(kept), ignored);
}

// A `fail` case's tool line: with the sandbox kept, strace's trace is written to the file the
// line names, which still exists; else the line names no trace file.
TEST_F(RerunLines, AFailCasesToolLineRunsWithItsTraceKeptOrWithout) {
    if (golden_live::platform_name() != "linux" || golden_live::strace_path().empty())
        GTEST_SKIP() << "system calls are made to fail under strace on Linux only";
    write_file(mine / "failing.toml",
               "args = [\"live\", \"list\"]\n"
               "fail = [{ call = \"openat\", errno = \"EACCES\", at = 1 }]\n"
               "[expect]\nstderr = \"not what it says\\n\"\n");
    const std::string path = golden_live::path_text(mine / "failing.toml");

    const SuiteRun removed = run_suite(GOLDEN_CASES, {}, {path});
    ASSERT_EQ(removed.exit_code, 1) << removed.output;
    const std::string plain = line_after(removed.output, "run the tool alone: ");
    ASSERT_NE(plain.find("strace"), std::string::npos) << removed.output;
    EXPECT_EQ(plain.find("'-o'"), std::string::npos) << plain;

    const SuiteRun kept = run_suite(GOLDEN_CASES, {{"GOLDEN_LIVE_KEEP_SANDBOX", "1"}}, {path});
    ASSERT_EQ(kept.exit_code, 1) << kept.output;
    const std::string line = line_after(kept.output, "run the tool alone: ");
    const std::string trace_lead = "'-o' '";
    const std::size_t at = line.find(trace_lead);
    ASSERT_NE(at, std::string::npos) << line;
    const std::size_t from = at + trace_lead.size();
    const fs::path trace =
        golden_live::path_from_text(line.substr(from, line.find('\'', from) - from));
    const fs::path sandbox_kept =
        golden_live::path_from_text(line_after(kept.output, "sandbox kept: "));
    std::error_code ignored;
    fs::remove(trace, ignored);
    const std::string again = pasted(line);
    EXPECT_EQ(again.find("Can't fopen"), std::string::npos) << line << "\n" << again;
    std::string text;
    EXPECT_EQ(golden_live::read_whole_file(trace, text), "") << line << "\n" << again;
    EXPECT_NE(text.find("openat("), std::string::npos) << text;
    fs::remove_all(trace.parent_path(), ignored);
    if (!sandbox_kept.empty()) fs::remove_all(sandbox_kept, ignored);
}

}  // namespace
}  // namespace faults

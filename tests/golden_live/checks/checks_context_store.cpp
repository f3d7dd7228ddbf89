// Context store checks: downloading, clearing and saving an agent's context.
#include <gtest/gtest.h>

#include <filesystem>

#include "check_failure.h"
#include "checks.h"
#include "fixture_files.h"
#include "golden.h"
#include "golden_table.h"
#include "sandbox_home.h"
#include "stream_expectation.h"
#include "tool_run.h"

namespace golden_live::checks {

// Each check makes its own sandbox home, runs the tool once in it and compares the exit code with
// a golden file. Three of the four then look for a marker in stderr, stdout or the saved context
// file. The name passed to golden_case picks the arguments, the fixture and the run failure
// message, and the same name is given again to read_golden_exitcode, so the two must agree. The
// sandbox must outlive the run and any reading of files below its path.
GOLDEN_LIVE_CHECK(golden_psyche_download_none) {
    const SandboxHome home = setup_home();
    const GoldenCase& golden = golden_case("psyche_download_none");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("psyche_download_none"))
        << "exit code mismatch for psyche_download_none";
    GOLDEN_LIVE_ASSERT_CONTAINS(
        "stderr", run.stderr_text(), "NO-CONTEXT:testid",
        "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: ");
}

GOLDEN_LIVE_CHECK(golden_clear_psyche_none) {
    const SandboxHome home = setup_home();
    const GoldenCase& golden = golden_case("clear_psyche_none");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    // The exit code is the whole expectation here; neither output stream is looked at.
    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("clear_psyche_none"))
        << "exit code mismatch for clear_psyche_none";
}

GOLDEN_LIVE_CHECK(golden_context_save) {
    const SandboxHome home = setup_home();
    const GoldenCase& golden = golden_case("context_save");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("context_save"))
        << "exit code mismatch for context_save";
    const std::filesystem::path context = home.path() / ".qel/psyches/tracked/testid.md";
    std::error_code ignored;
    // The error_code overload does not throw. When the path cannot be examined it returns false,
    // so that case is reported as a missing file too.
    if (!std::filesystem::exists(context, ignored)) {
        stop_check("context-save should create qel/psyches/tracked/testid.md");
    }
    const std::string text = read_utf8_file_or_stop(context);
    // The wanted text is the last argument of the context_save case, so finding it shows that the
    // argument reached the file. Other text around it is accepted.
    GOLDEN_LIVE_ASSERT_CONTAINS("the context file", text, "inline-summary",
                                "context file should contain 'inline-summary', got: ");
}

GOLDEN_LIVE_CHECK(golden_psyche_download_exists) {
    const SandboxHome home = setup_home();
    // This case has the same arguments as psyche_download_none but also a fixture, which
    // golden_case_command writes before the tool starts.
    const GoldenCase& golden = golden_case("psyche_download_exists");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("psyche_download_exists"))
        << "exit code mismatch for psyche_download_exists";
    GOLDEN_LIVE_ASSERT_CONTAINS(
        "stdout", run.stdout_text(), "test context",
        "psyche_download_exists stdout should contain 'test context', got: ");
}

}  // namespace golden_live::checks

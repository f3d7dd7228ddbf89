// Context store checks: downloading, clearing and saving an agent's context.
#include <gtest/gtest.h>

#include <filesystem>

#include "check_failure.h"
#include "checks.h"
#include "expectations.h"
#include "files.h"
#include "golden.h"
#include "sandbox_home.h"
#include "tool_command.h"

namespace golden_live::checks {

// Runs the tool once per check in a new sandbox home, with the subcommand and its arguments
// spelled out in the check itself. The exit code is compared with the golden file first, since a
// mismatch returns from the check before any text is examined. After that, three of the four
// checks look for a marker in stderr, in stdout or in the file the tool saved. Fixtures must be
// written between making the sandbox and constructing the ToolRun.
GOLDEN_LIVE_CHECK(golden_psyche_download_none) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    // live_command supplies the start of the command; the subcommand and its id must follow in
    // this order.
    command.arguments.insert(command.arguments.end(), {"psyche-download", "testid"});
    const ToolRun run(command, "failed to run live.sh psyche-download testid");

    ASSERT_EQ(run.exit_code(), read_golden_exitcode("psyche_download_none"))
        << "exit code mismatch for psyche_download_none";
    // On failure the macro records it and returns, so it has to stand directly in the check's own
    // void body.
    ASSERT_STREAM_CONTAINS(run.stderr_text(), "NO-CONTEXT:testid",
                           "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: ");
}

GOLDEN_LIVE_CHECK(golden_clear_psyche_none) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    command.arguments.insert(command.arguments.end(), {"clear-psyche", "testid"});
    const ToolRun run(command, "failed to run live.sh clear-psyche testid");

    // Clearing an id that has no context is judged by its exit code alone, with no demand on the
    // message.
    ASSERT_EQ(run.exit_code(), read_golden_exitcode("clear_psyche_none"))
        << "exit code mismatch for clear_psyche_none";
}

GOLDEN_LIVE_CHECK(golden_context_save) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    command.arguments.insert(command.arguments.end(), {"context-save", "testid", "inline-summary"});
    const ToolRun run(command, "context-save failed");

    ASSERT_EQ(run.exit_code(), read_golden_exitcode("context_save"))
        << "exit code mismatch for context_save";
    const std::filesystem::path context = home.path() / ".qel/psyches/tracked/testid.md";
    // Needed only to select the overload that does not throw; its value is never read, and a
    // failed lookup counts as a missing file.
    std::error_code ignored;
    if (!std::filesystem::exists(context, ignored)) {
        stop_check("context-save should create qel/psyches/tracked/testid.md");
    }
    // This stops the check by itself when the file cannot be read or is not UTF-8, so the search
    // below works on decoded text.
    const std::string text = read_utf8_file(context);
    ASSERT_STREAM_CONTAINS(text, "inline-summary",
                           "context file should contain 'inline-summary', got: ");
}

GOLDEN_LIVE_CHECK(golden_psyche_download_exists) {
    const SandboxHome home = setup_home();
    const std::filesystem::path tracked = home.path() / ".qel/psyches/tracked";
    // The new sandbox is not assumed to have this directory, and write_file does not create
    // parents, so it has to be made first.
    make_directories(tracked);
    // The stem "testid" matches the id passed to psyche-download below; that is how the tool finds
    // the text.
    write_file(tracked / "testid.md", "test context");
    Command command = live_command(home.path());
    command.arguments.insert(command.arguments.end(), {"psyche-download", "testid"});
    const ToolRun run(command, "psyche-download failed");

    ASSERT_EQ(run.exit_code(), read_golden_exitcode("psyche_download_exists"))
        << "exit code mismatch for psyche_download_exists";
    // A substring search, so a line end or other output around the planted text does not fail the
    // check.
    ASSERT_STREAM_CONTAINS(run.stdout_text(), "test context",
                           "psyche_download_exists stdout should contain 'test context', got: ");
}

}  // namespace golden_live::checks

// Listing and argument checks: empty listings, an unknown subcommand, a too-short pulse period.
#include <gtest/gtest.h>

#include "check_failure.h"
#include "checks.h"
#include "golden.h"
#include "golden_table.h"
#include "sandbox_home.h"
#include "stream_expectation.h"
#include "text.h"
#include "tool_run.h"

namespace golden_live::checks {

// Runs the tool for two empty listings, an unknown subcommand and a pulse period that is too
// short, each in a fresh sandbox home. Three checks take their command from the golden table and
// their exit code from a golden file; the unknown subcommand builds its command by hand and
// demands a literal code. The exit code is judged first, and the text checks follow only when it
// matches. Only list_empty compares the whole of stdout; the others search stderr for a marker.
GOLDEN_LIVE_CHECK(golden_list_empty) {
    const SandboxHome home = setup_home();
    const GoldenCase& golden = golden_case("list_empty");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("list_empty"))
        << "exit code mismatch for list_empty";
    // Kept in a named string because ByteString holds only a view: the bytes must live until the
    // comparison and its failure text are done.
    const std::string expected = read_golden_stdout("list_empty");
    // Wrapping both sides in ByteString makes a failure print byte values, so a difference in line
    // ends or other invisible bytes can be seen.
    GOLDEN_LIVE_ASSERT_EQ_SHOWING(golden_stdout_details("list_empty", run.stdout_bytes(), expected),
                                  ByteString{run.stdout_bytes()}, ByteString{expected});
    GOLDEN_LIVE_ASSERT_CONTAINS("stderr", run.stderr_text(), "No live agents.",
                                "list_empty stderr should contain 'No live agents.', got: ");
}

GOLDEN_LIVE_CHECK(golden_list_psyches_empty) {
    const SandboxHome home = setup_home();
    const GoldenCase& golden = golden_case("list_psyches_empty");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("list_psyches_empty"))
        << "exit code mismatch for list_psyches_empty";
    GOLDEN_LIVE_ASSERT_CONTAINS(
        "stderr", run.stderr_text(), "No psyche agents.",
        "list_psyches_empty stderr should contain 'No psyche agents.', got: ");
}

GOLDEN_LIVE_CHECK(golden_unknown_cmd) {
    const SandboxHome home = setup_home();
    // The golden table has no row for this run, so the command starts from live_command and the
    // one argument is added here.
    Command command = live_command(home.path());
    command.arguments.emplace_back("foobar");
    const ToolRun run(command, "failed to run vantle live foobar");

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), 2)
        << "unknown subcommand should exit 2 (the argument parser's usage error)";
    // The view owns no text, so it may be used only while `run` is alive.
    const std::string_view stderr_text = run.stderr_text();
    GOLDEN_LIVE_ASSERT_CONTAINS("stderr", stderr_text, "foobar",
                                "unknown_cmd stderr should mention 'foobar', got: ");
    // Either wording is enough; the check stops only when both are missing. The search is
    // case-sensitive, so "usage" in small letters does not count as "Usage".
    if (stderr_text.find("unrecognized subcommand") == std::string_view::npos &&
        stderr_text.find("Usage") == std::string_view::npos) {
        // search_details takes a single wanted text, so the second accepted wording is appended to
        // the description by hand.
        FailureDetails details = search_details("stderr", "unrecognized subcommand");
        details.wanted += " or " + quoted_text("Usage");
        stop_check(
            "unknown_cmd stderr should contain usage info, got: " + message_text(stderr_text),
            details);
    }
}

GOLDEN_LIVE_CHECK(golden_pulse_wait_too_short) {
    const SandboxHome home = setup_home();
    // The table passes 10 as the period, below the 60 seconds that the expected message names.
    const GoldenCase& golden = golden_case("pulse_wait_too_short");
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);

    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), read_golden_exitcode("pulse_wait_too_short"))
        << "exit code mismatch for pulse_wait_too_short";
    GOLDEN_LIVE_ASSERT_CONTAINS(
        "stderr", run.stderr_text(), "Minimum pulse period is 60 seconds",
        "pulse_wait_too_short stderr should contain minimum period message, got: ");
}

}  // namespace golden_live::checks

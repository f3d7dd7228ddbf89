// Fork checks: refusing a fork from a source without context, and from an invalid source id.
#include <gtest/gtest.h>

#include <filesystem>
#include <source_location>
#include <string>
#include <vector>

#include "checks.h"
#include "fixture_files.h"
#include "sandbox_home.h"
#include "stream_expectation.h"
#include "tool_run.h"

namespace golden_live::checks {
namespace {

struct ForkCase {
    const char* source_id;
    const char* new_id;
    const char* marker;
    const char* message;
};

// The one procedure both fork checks follow: run `fork` from an empty project directory with no
// data home, demand exit code 1 and the marker on stderr. A failure names the calling check's
// line, `where`, not a line of this procedure.
void check_fork_refused(const ForkCase& fork,
                        std::source_location where = std::source_location::current()) {
    const SandboxHome home = setup_home();
    const std::filesystem::path repo = home.path() / "repo";
    make_directories_or_stop(repo);
    Command command = live_command(home.path());
    command.working_directory = repo;
    command.arguments.insert(command.arguments.end(), {"fork", fork.source_id, fork.new_id});
    const ToolRun run(command, "fork", where);

    GOLDEN_LIVE_ASSERT_EQ_AT(where, run.exit_code(), 1);
    GOLDEN_LIVE_ASSERT_CONTAINS_AT(where, "stderr", run.stderr_text(), fork.marker, fork.message);
}

}  // namespace

GOLDEN_LIVE_CHECK(fork_no_context_exits_1) {
    check_fork_refused({"ghost-src", "ghost-new", "NO_CONTEXT:ghost-src",
                        "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: "});
}

GOLDEN_LIVE_CHECK(fork_invalid_src_id_rejected) {
    check_fork_refused({"../etc/passwd", "safe-new", "INVALID_SRC:",
                        "fork_invalid_src stderr should contain 'INVALID_SRC:', got: "});
}

}  // namespace golden_live::checks

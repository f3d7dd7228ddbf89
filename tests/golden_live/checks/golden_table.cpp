// The runs whose expectations are golden files.
#include "golden_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "fixture_files.h"
#include "tool_run.h"

namespace golden_live {
namespace {

// The context `psyche-download testid` finds: exactly "test context", no line end.
void plant_test_context(const SandboxHome& home) {
    const std::filesystem::path tracked = home.path() / ".qel/psyches/tracked";
    make_directories_or_stop(tracked);
    // The file's stem has to match the id in the case's arguments, `testid`; the folder is made
    // first so that the write has somewhere to go.
    write_file_or_stop(tracked / "testid.md", "test context");
}

// Entries are positional, so psyche_download_exists spells out `false` to reach the fixture field.
// The size is fixed: an eighth entry needs the 7 raised, and a removed one would leave a nameless
// case at the end.
const std::array<GoldenCase, 7> cases{{
    {"list_empty", {"list"}, "failed to run live.sh list", true},
    {"list_psyches_empty", {"list-psyches"}, "failed to run live.sh list-psyches"},
    {"pulse_wait_too_short", {"pulse-wait", "10"}, "failed to run live.sh pulse-wait 10"},
    {"psyche_download_none",
     {"psyche-download", "testid"},
     "failed to run live.sh psyche-download testid"},
    {"clear_psyche_none", {"clear-psyche", "testid"}, "failed to run live.sh clear-psyche testid"},
    {"context_save", {"context-save", "testid", "inline-summary"}, "context-save failed"},
    {"psyche_download_exists",
     {"psyche-download", "testid"},
     "psyche-download failed",
     false,
     plant_test_context},
}};

}  // namespace

std::span<const GoldenCase> golden_table() { return cases; }

const GoldenCase& golden_case(std::string_view name) {
    const auto found = std::find_if(cases.begin(), cases.end(),
                                    [&](const GoldenCase& golden) { return golden.name == name; });
    // Ends the whole process, not just the running check.
    if (found == cases.end()) std::abort();  // a check names a case the table lacks
    return *found;
}

Command golden_case_command(const GoldenCase& golden, const SandboxHome& home) {
    // Before the tool runs: psyche_download_none and psyche_download_exists pass the same
    // arguments, and only this fixture sets them apart.
    if (golden.fixture != nullptr) golden.fixture(home);
    Command command = live_command(home.path());
    command.arguments.insert(command.arguments.end(), golden.arguments.begin(),
                             golden.arguments.end());
    return command;
}

GoldenRun run_golden_case(const GoldenCase& golden) {
    // Declared before `run`, so the sandbox is destroyed after it.
    const SandboxHome home = setup_home();
    const ToolRun run(golden_case_command(golden, home), golden.run_failure_message);
    // The streams are copied into strings because `run`, which they are read from, ends with this
    // function.
    return {describe_ending(run.result()), run.exit_code(), std::string(run.stdout_bytes()),
            std::string(run.result().stderr_bytes.view())};
}

}  // namespace golden_live

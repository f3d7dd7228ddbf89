// The suite's fourteen tool runs made bare: fixtures and commands as in the checks, no judging.
#include "bare_runs.h"

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_registry_fixture.h"
#include "bare_spawn.h"
#include "child_process.h"
#include "fixture_files.h"
#include "sandbox_home.h"
#include "tool_run.h"

namespace bench {
namespace {

using golden_live::SandboxHome;

// Drives the tool through a fixed table of rows, each pairing a fixture with arguments and a
// choice of working directory. For each row, run_fourteen_bare creates a fresh sandbox home, lets
// seed() fill it, builds the command from that home and then appends the row's arguments. The
// order matters, because the child expects its files and directory to exist when it starts. The
// command then goes either to run_process() or, flattened into plain strings, to spawn_and_wait().
// Both paths add to the same count of runs that no signal ended.
enum class Fixture { none, repo, saved_context, one_agent, three_agents };

struct BareRun {
    Fixture fixture;
    bool in_repo;  ///< run from <home>/repo, as the fork and picker checks do
    std::vector<std::string> arguments;
};

// One row per check, in the registry's order.
const std::vector<BareRun>& bare_runs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost no allocation.
    static const std::vector<BareRun> runs{
        {Fixture::repo, true, {"fork", "../etc/passwd", "safe-new"}},
        {Fixture::repo, true, {"fork", "ghost-src", "ghost-new"}},
        {Fixture::none, false, {"clear-psyche", "testid"}},
        {Fixture::none, false, {"context-save", "testid", "inline-summary"}},
        {Fixture::none, false, {"list"}},
        {Fixture::none, false, {"list-psyches"}},
        {Fixture::saved_context, false, {"psyche-download", "testid"}},
        {Fixture::none, false, {"psyche-download", "testid"}},
        {Fixture::none, false, {"pulse-wait", "10"}},
        {Fixture::none, false, {"foobar"}},
        {Fixture::one_agent, true, {"pick-spec"}},
        {Fixture::repo, true, {"pick-spec", "--resolve", "../etc/passwd"}},
        {Fixture::three_agents, true, {"pick-spec"}},
        {Fixture::repo, true, {"pick-spec"}},
    };
    return runs;
}

void seed(const SandboxHome& home, Fixture fixture) {
    const std::filesystem::path repo = home.path() / "repo";
    switch (fixture) {
        case Fixture::none:
            return;
        case Fixture::repo:
            golden_live::make_directories_or_stop(repo);
            return;
        case Fixture::saved_context: {
            const std::filesystem::path tracked = home.path() / ".qel/psyches/tracked";
            golden_live::make_directories_or_stop(tracked);
            golden_live::write_file_or_stop(tracked / "testid.md", "test context");
            return;
        }
        case Fixture::one_agent:
            golden_live::seed_agent_registry(repo, golden_live::one_agent_registry);
            return;
        case Fixture::three_agents: {
            // The registry text depends on the current time, so it is built at seeding, not once
            // for the table. Flooring drops anything finer than a microsecond: 5.1234567 s becomes
            // 5.123456 s.
            const auto now =
                std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
            golden_live::seed_agent_registry(repo, golden_live::three_agent_registry(now));
            return;
        }
    }
}

}  // namespace

int run_fourteen_bare(Output output) {
    int ended = 0;
    for (const BareRun& row : bare_runs()) {
        // Scoped to one iteration, so nothing a run leaves in its home can reach the next row; it
        // must outlive the run below.
        const SandboxHome home = golden_live::setup_home();
        seed(home, row.fixture);
        golden_live::Command command = golden_live::live_command(home.path());
        if (row.in_repo) command.working_directory = home.path() / "repo";
        // Appended, not assigned, so any arguments live_command() has already set stay in front of
        // the row's own.
        command.arguments.insert(command.arguments.end(), row.arguments.begin(),
                                 row.arguments.end());
        if (output == Output::captured) {
            const golden_live::RunResult result = golden_live::run_process(command);
            if (result.term_signal == 0) ++ended;
            continue;
        }
        // Command holds the program apart from its arguments, while spawn_and_wait() expects it as
        // element 0.
        std::vector<std::string> argv{command.program};
        argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
        std::vector<std::string> environment;
        for (const auto& [name, value] : command.environment)
            environment.push_back(name + "=" + value);
        // An empty string stands for "no directory" and becomes a null pointer below. The named
        // local keeps the characters alive while the spawn uses them.
        const std::string directory =
            command.working_directory ? command.working_directory->string() : std::string();
        const BareResult result =
            spawn_and_wait(argv, directory.empty() ? nullptr : directory.c_str(), environment);
        if (WIFEXITED(result.status)) ++ended;
    }
    return ended;
}

}  // namespace bench

// The tool's own cost: start-up against a program that only exits, `pick-spec` over registries
// of growing size and `list-psyches` over growing numbers of saved contexts. Each run is a bare
// posix_spawn with output to /dev/null, so only the tool is measured.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bare_spawn.h"
#include "build_paths.h"
#include "sandbox_home.h"

namespace {

namespace fs = std::filesystem;

/// A temporary directory removed at exit.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "vantle-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() { golden_live::remove_tree(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string agent_id(std::int64_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "agent-%06lld", static_cast<long long>(i));
    return text;
}

// Timestamps spread over about a year in an order unrelated to the ids, so sorting has work.
std::string timestamp(std::int64_t i) {
    const std::int64_t seconds = (i * 7919) % 31'000'000;
    const std::int64_t day = seconds / 86400;
    char text[32];
    std::snprintf(text, sizeof text, "2025-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(day / 31 % 12 + 1), static_cast<long long>(day % 28 + 1),
                  static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// A project directory holding .claude/LIVE_AGENT_IDS.json with `agents` agents; made once.
const ScratchDir& registry_project(std::int64_t agents) {
    static std::map<std::int64_t, std::unique_ptr<ScratchDir>> made;
    auto& slot = made[agents];
    if (slot) return *slot;
    slot = std::make_unique<ScratchDir>();
    fs::create_directories(slot->path() / ".claude");
    std::ofstream out(slot->path() / ".claude/LIVE_AGENT_IDS.json", std::ios::binary);
    out << R"({"version":2,"ids":[)";
    for (std::int64_t i = 0; i < agents; ++i) {
        out << (i == 0 ? "" : ",") << R"({"id":")" << agent_id(i) << R"(","last_active":")"
            << timestamp(i) << R"("})";
    }
    out << R"(],"last_used":")" << agent_id(0) << "\"}";
    return *slot;
}

// A data home holding `contexts` saved contexts; made once.
const ScratchDir& context_home(std::int64_t contexts) {
    static std::map<std::int64_t, std::unique_ptr<ScratchDir>> made;
    auto& slot = made[contexts];
    if (slot) return *slot;
    slot = std::make_unique<ScratchDir>();
    const fs::path tracked = slot->path() / "psyches/tracked";
    fs::create_directories(tracked);
    for (std::int64_t i = 0; i < contexts; ++i) {
        std::ofstream(tracked / (agent_id(i) + ".md"), std::ios::binary)
            << "context of " << agent_id(i);
    }
    return *slot;
}

// VANTLE_BINARY measures another build of the tool, as it does for the suite.
std::string tool() {
    const char* other = std::getenv("VANTLE_BINARY");  // NOLINT(concurrency-mt-unsafe)
    return other != nullptr && *other != '\0' ? other : BENCH_TOOL;
}

void run_timed(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& cwd,
               const fs::path& home) {
    const std::vector<std::string> env{"HOME=" + home.string(), "QEL_HOME=" + home.string()};
    for (auto _ : state) {
        const bench::BareResult result = bench::spawn_and_wait(argv, cwd.c_str(), env);
        if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
            state.SkipWithError((argv[0] + " did not exit 0").c_str());
            return;
        }
    }
}

void exit_only(benchmark::State& state) {
    const ScratchDir home;
    run_timed(state, {BENCH_EXIT_ONLY}, home.path(), home.path());
}

void tool_help(benchmark::State& state) {
    const ScratchDir home;
    run_timed(state, {tool(), "live", "--help"}, home.path(), home.path());
}

void tool_list_empty_home(benchmark::State& state) {
    const ScratchDir home;
    run_timed(state, {tool(), "live", "list"}, home.path(), home.path());
}

void pick_spec(benchmark::State& state) {
    const ScratchDir& project = registry_project(state.range(0));
    run_timed(state, {tool(), "live", "pick-spec"}, project.path(), project.path());
    state.counters["agents"] = static_cast<double>(state.range(0));
}

void list_psyches(benchmark::State& state) {
    const ScratchDir& home = context_home(state.range(0));
    run_timed(state, {tool(), "live", "list-psyches"}, home.path(), home.path());
    state.counters["contexts"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(exit_only)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(tool_help)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(tool_list_empty_home)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(pick_spec)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(list_psyches)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();

// Suite overhead: the whole suite in one process against its fourteen tool runs made bare.
#include <benchmark/benchmark.h>

#include "bare_runs.h"
#include "build_paths.h"
#include "child_process.h"

namespace {

// golden_live, all fourteen checks, started as one process the way CTest or a developer does.
void suite_in_one_process(benchmark::State& state) {
    const golden_live::Command command = golden_live::command_of(BENCH_SUITE, {"--gtest_brief=1"});
    for (auto _ : state) {
        const golden_live::RunResult result = golden_live::run_process(command);
        if (result.exit_code != 0) {
            state.SkipWithError("the suite failed");
            return;
        }
    }
}

void fourteen_bare_runs(benchmark::State& state) {
    for (auto _ : state) {
        if (bench::run_fourteen_bare() != 14) {
            state.SkipWithError("a bare run did not end with an exit code");
            return;
        }
    }
}

}  // namespace

BENCHMARK(suite_in_one_process)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fourteen_bare_runs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

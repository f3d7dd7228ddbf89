// Patterns of expected text against hostile and flooded output: `{{(a+)+b}}`, which a
// backtracking engine takes exponential time over, against lines of N `a`s (linear in N, as
// the complexity fit shows), and a pattern against one flooded line of 512 MiB beside `[..]`
// on the same line (the matcher's path without patterns). Counters: the process's peak
// resident set, which a copy of the flood would double.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <string>

#include "text_match.h"

namespace {

const golden_live::MatchSubstitutions with{"/tmp/home", ""};

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void hostile_pattern(benchmark::State& state) {
    const std::string line = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "\n";
    for (auto _ : state) {
        const bool matched = golden_live::match_text("{{(a+)+b}}\n", line, with).matched;
        if (matched) state.SkipWithError("matched");
        benchmark::DoNotOptimize(matched);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(hostile_pattern)
    ->RangeMultiplier(10)
    ->Range(10'000, 10'000'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// One line of 512 MiB, as a flood without a line end before its last byte.
const std::string& flooded_line() {
    static const std::string line = std::string(std::size_t{512} << 20, 'x') + "\n";
    return line;
}

void flood_against(benchmark::State& state, const char* expected) {
    const std::string& line = flooded_line();
    for (auto _ : state) {
        const bool matched = golden_live::match_text(expected, line, with).matched;
        if (!matched) state.SkipWithError("no match");
        benchmark::DoNotOptimize(matched);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK_CAPTURE(flood_against, elision, "[..]x\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood_against, pattern, "{{x+}}\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flood_against, pattern_and_elision, "x[..]{{x{3}}}\n")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

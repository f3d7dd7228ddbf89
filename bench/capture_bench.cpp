// Capturing a child's two streams: the suite's run facility against the drain limit, the
// fresh-memory floor and Python's subprocess.run(capture_output=True). Argument: MiB a stream.
#include <benchmark/benchmark.h>

#include <string>

#include "build_paths.h"
#include "child_process.h"
#include "drain_limit.h"

namespace {

constexpr std::size_t mib_bytes = 1024 * 1024;

void capture_run(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const golden_live::Command command =
        golden_live::command_of(BENCH_WRITER, {std::to_string(mib)});
    for (auto _ : state) {
        const golden_live::RunResult result = golden_live::run_process(command);
        const std::size_t expected = static_cast<std::size_t>(mib) * mib_bytes;
        if (result.exit_code != 0 || result.stdout_bytes.size() != expected ||
            result.stderr_bytes.size() != expected) {
            state.SkipWithError("short capture");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * mib * 1024 * 1024);
}

// A bare capture of the writer's two streams, `capture` being bench::drain_limit (nothing kept)
// or bench::fresh_floor (kept in fresh memory of the final size).
void bare_capture(benchmark::State& state, std::size_t (*capture)(const std::string&, int)) {
    const int mib = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (capture(BENCH_WRITER, mib) != 2 * static_cast<std::size_t>(mib) * mib_bytes) {
            state.SkipWithError("short capture");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * mib * 1024 * 1024);
}

void drain_limit(benchmark::State& state) { bare_capture(state, bench::drain_limit); }

void fresh_floor(benchmark::State& state) { bare_capture(state, bench::fresh_floor); }

// The other half of the floor for keeping the bytes: providing fresh memory for them. Two
// buffers of N MiB, grown the way the run facility grows them, each page written once.
void fresh_pages(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * mib_bytes;
    for (auto _ : state) {
        for (int stream = 0; stream < 2; ++stream) {
            golden_live::ByteBuffer buffer;
            for (std::size_t done = 0; done < bytes; done += 64 * 1024) {
                char* tail = buffer.reserve_tail(64 * 1024);
                for (std::size_t page = 0; page < 64 * 1024; page += 4096) tail[page] = 'x';
                buffer.commit(64 * 1024);
            }
            benchmark::DoNotOptimize(buffer.view().data());
        }
    }
}

// Python times its own subprocess.run, so its interpreter start-up is left out.
void python_capture(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const golden_live::Command command = golden_live::command_of(
        "/usr/bin/python3", {BENCH_PYTHON_CAPTURE, BENCH_WRITER, std::to_string(mib)});
    for (auto _ : state) {
        const golden_live::RunResult result = golden_live::run_process(command);
        if (result.exit_code != 0) {
            state.SkipWithError(std::string(result.stderr_bytes.view()).c_str());
            return;
        }
        state.SetIterationTime(std::stod(std::string(result.stdout_bytes.view())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * mib * 1024 * 1024);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(capture_run)->Apply(sizes)->UseRealTime();
BENCHMARK(drain_limit)->Apply(sizes)->UseRealTime();
BENCHMARK(fresh_floor)->Apply(sizes)->UseRealTime();
BENCHMARK(fresh_pages)->Apply(sizes)->UseRealTime();
// Python at 512 MiB takes many seconds a run: three repetitions are enough to see it.
BENCHMARK(python_capture)->Apply(sizes)->UseManualTime()->Repetitions(3);

BENCHMARK_MAIN();

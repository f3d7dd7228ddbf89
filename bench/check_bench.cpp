// The suite's own checks timed on flooded output, next to the capture floor and run_process().
// golden_live runs one check against a stand-in tool that writes N MiB to each stream and then
// the wanted text (the check passes) or not (it fails). Counters: the suite process's
// peak resident set and the bytes it captured. BENCH_SUITE_BINARY names another build of the
// suite to time instead of the one built with this program.
//
// Before every timed run, as much memory as the run will take is touched and handed back: on a
// virtual machine whose host takes back the guest's free memory, fresh pages otherwise cost a
// host fault each whenever the kernel hands out memory it had reported free, which varies the
// time of one capture five-fold from run to run, whatever the code does. All of them are
// warmed alike, so their ratios compare the code; bench_capture shows the unwarmed times.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bare_spawn.h"
#include "build_paths.h"
#include "child_process.h"
#include "drain_limit.h"
#include "text.h"

namespace {

constexpr std::size_t mib_bytes = 1024 * 1024;

// Touches `bytes` of fresh memory, advised like the captures' own, and unmaps it, so that the
// kernel's free memory the next run takes is backed by the host.
void warm_free_memory(std::size_t bytes) {
    if (bytes == 0) return;
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    (void)::madvise(memory, bytes, MADV_HUGEPAGE);
    auto* bytes_at = static_cast<char*>(memory);
    for (std::size_t at = 0; at < bytes; at += 4096) bytes_at[at] = 1;
    ::munmap(memory, bytes);
}

// Warmed memory for a run that keeps two streams of `mib` MiB, and some more for the rest.
void warm_for(benchmark::State& state, int mib) {
    state.PauseTiming();
    warm_free_memory((2 * static_cast<std::size_t>(mib) + 64) * mib_bytes);
    state.ResumeTiming();
}

void fresh_floor(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    for (auto _ : state) {
        warm_for(state, mib);
        if (bench::fresh_floor(BENCH_WRITER, mib) !=
            2 * static_cast<std::size_t>(mib) * mib_bytes) {
            state.SkipWithError("short capture");
            return;
        }
    }
}

void capture_run(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const golden_live::Command command =
        golden_live::command_of(BENCH_WRITER, {std::to_string(mib)});
    for (auto _ : state) {
        warm_for(state, mib);
        const golden_live::RunResult result = golden_live::run_process(command);
        if (result.stdout_bytes.size() + result.stderr_bytes.size() !=
            2 * static_cast<std::size_t>(mib) * mib_bytes) {
            state.SkipWithError("short capture");
            return;
        }
    }
}

struct FloodedCheck {
    const char* check;
    const char* wanted_stderr;  ///< written after the flood; empty for the failing case
    int tool_exit;
    int suite_exit;  ///< 0: the check passed; 1: it failed
};

// The peak resident set of a process, as /usr/bin/time reports it. A child spawned straight from
// this process would not do: exec keeps the peak of the memory it replaces, and that is this
// process's own, which has held whole captures.
class PeakFile {
  public:
    PeakFile() {
        std::string pattern = "/tmp/bench_checks_peak-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path_ = pattern;
    }
    PeakFile(const PeakFile&) = delete;
    PeakFile& operator=(const PeakFile&) = delete;
    ~PeakFile() { ::unlink(path_.c_str()); }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] double bytes() const {
        // The last line; a first one says when the program exited with a status other than 0.
        std::ifstream in(path_);
        std::string line;
        std::string last;
        while (std::getline(in, line)) last = line;
        return std::strtod(last.c_str(), nullptr) * 1024;
    }

  private:
    std::string path_;
};

// One check, one suite process, the way `ctest -R <check>` runs it; the console goes nowhere.
void run_check(benchmark::State& state, const FloodedCheck& flooded) {
    const int mib = static_cast<int>(state.range(0));
    const char* other_suite = std::getenv("BENCH_SUITE_BINARY");
    const PeakFile peak;
    const std::vector<std::string> argv{"/usr/bin/time",
                                        "-f",
                                        "%M",
                                        "-o",
                                        peak.path(),
                                        other_suite != nullptr ? other_suite : BENCH_SUITE,
                                        std::string("--gtest_filter=golden_live.") + flooded.check};
    const std::vector<std::string> environment{
        std::string("VANTLE_BINARY=") + BENCH_FLOOD_TOOL, "FLOOD_TOOL_MIB=" + std::to_string(mib),
        std::string("FLOOD_TOOL_STDERR=") + flooded.wanted_stderr,
        "FLOOD_TOOL_EXIT=" + std::to_string(flooded.tool_exit)};
    double peak_bytes = 0;
    for (auto _ : state) {
        warm_for(state, mib);
        const bench::BareResult result = bench::spawn_and_wait(argv, nullptr, environment);
        if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != flooded.suite_exit) {
            state.SkipWithError("the check did not end with the wanted verdict");
            return;
        }
        peak_bytes = peak.bytes();
    }
    const auto captured = static_cast<double>(2 * static_cast<std::size_t>(mib) * mib_bytes +
                                              std::string(flooded.wanted_stderr).size());
    state.counters["peak_bytes"] = peak_bytes;
    state.counters["captured_bytes"] = captured;
    if (captured > 0) state.counters["peak_per_captured"] = peak_bytes / captured;
}

void check_passing(benchmark::State& state) {
    run_check(state, {"golden_list_psyches_empty", "No psyche agents.\n", 0, 0});
}

void check_failing(benchmark::State& state) {
    run_check(state, {"golden_pulse_wait_too_short", "", 2, 1});
}

// The failing check on 4 GiB of output, for its time; kept out of the rounds above (bench/run
// runs it apart, three times) since one run needs about 9 GB of free memory with the warming.
void check_failing_4gib(benchmark::State& state) { check_failing(state); }

// A capture of `mib` MiB of 64-byte ASCII lines, as the stand-in tool writes them.
golden_live::ByteBuffer flooded_capture(int mib) {
    golden_live::ByteBuffer captured;
    const std::size_t bytes = static_cast<std::size_t>(mib) * mib_bytes;
    char* data = captured.reserve_tail(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = i % 64 == 63 ? '\n' : 'x';
    captured.commit(bytes);
    return captured;
}

// The judging a check adds to the capture, isolated: the lenient view of 512 MiB already in
// memory (the capture knows its bytes are valid, so nothing is read or copied) and one search
// that finds nothing.
void judge_capture(benchmark::State& state) {
    const golden_live::ByteBuffer captured = flooded_capture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const golden_live::LenientText text = golden_live::lenient_text(captured);
        benchmark::DoNotOptimize(text.view().find("Minimum pulse period is 60 seconds"));
    }
}

// What the lenient view cost before a capture checked its bytes as they arrived: a validity
// scan of 512 MiB read back from memory.
void validity_scan(benchmark::State& state) {
    const golden_live::ByteBuffer captured = flooded_capture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(golden_live::is_valid_utf8(captured.view()));
    }
}

}  // namespace

BENCHMARK(fresh_floor)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(capture_run)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
// At 0 MiB: what a check costs beyond its capture and judging (start-up, sandbox, report).
BENCHMARK(check_passing)->Arg(0)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(check_failing)->Arg(0)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(check_failing_4gib)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(judge_capture)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(validity_scan)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// Peak memory of one capture, in a fresh process: `bench_capture_peak run|drain|floor <MiB>`
// prints the bytes captured and the growth of this process's peak resident set, both in bytes,
// then the page faults taken (this process and its reaped children) and the wall time in ms.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "build_paths.h"
#include "child_process.h"
#include "drain_limit.h"

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long page_faults(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_capture_peak run|drain|floor <MiB>\n";
        return 2;
    }
    const std::string mode = argv[1];
    const int mib = std::atoi(argv[2]);
    const long before = peak_kib();
    const long faults_before = page_faults(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    std::size_t captured = 0;
    long after = 0;
    if (mode == "run") {
        const golden_live::Command command =
            golden_live::command_of(BENCH_WRITER, {std::to_string(mib)});
        const golden_live::RunResult result = golden_live::run_process(command);
        captured = result.stdout_bytes.size() + result.stderr_bytes.size();
        after = peak_kib();
    } else if (mode == "floor") {
        captured = bench::fresh_floor(BENCH_WRITER, mib);
        after = peak_kib();
    } else {
        captured = bench::drain_limit(BENCH_WRITER, mib);
        after = peak_kib();
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::cout << captured << " " << (after - before) * 1024 << " "
              << page_faults(RUSAGE_SELF) - faults_before << " " << page_faults(RUSAGE_CHILDREN)
              << " " << took.count() << "\n";
    return 0;
}

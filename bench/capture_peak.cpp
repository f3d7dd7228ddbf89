// Peak memory of one capture, in a fresh process: `bench_capture_peak run|drain <MiB>` prints
// the bytes captured and the growth of this process's peak resident set, both in bytes.
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "child_process.h"
#include "drain_limit.h"

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_capture_peak run|drain <MiB>\n";
        return 2;
    }
    const std::string mode = argv[1];
    const int mib = std::atoi(argv[2]);
    const long before = peak_kib();
    std::size_t captured = 0;
    long after = 0;
    if (mode == "run") {
        const golden_live::Command command{
            BENCH_WRITER, {std::to_string(mib)}, {}, std::nullopt, {}};
        const golden_live::RunResult result = golden_live::run(command);
        captured = result.stdout_bytes.size() + result.stderr_bytes.size();
        after = peak_kib();
    } else {
        captured = bench::drain_limit(BENCH_WRITER, mib);
        after = peak_kib();
    }
    std::cout << captured << " " << (after - before) * 1024 << "\n";
    return 0;
}

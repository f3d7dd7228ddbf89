// What starting children costs a process of many threads: 1,000 starts of the tool (`live list`,
// output on /dev/null) made by N threads of this process or by N processes, with posix_spawn, or
// with vfork, which maps nothing for the child. `bench_spawn_threads TOOL N` prints the median
// of five runs of each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "rounds.h"

// Measures how fast the tool can be started by many workers at once. The main function runs three
// variants per round through one timing function, which takes the way to start a child as a
// function pointer. The workers share one atomic counter and draw starts from it until it runs
// out, so the total stays fixed whatever their number. The tool's path is set before any worker
// exists and only read afterwards.
extern char** environ;

namespace {

constexpr int start_count = 1000;
const char* tool = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Retries when a signal interrupts the wait. The exit status is dropped, so a child that ends with
// 127 because exec failed still counts as a start.
void wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void by_posix_spawn() {
    char live[] = "live";
    char list[] = "list";
    char* argv[] = {const_cast<char*>(tool), live, list, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    wait_for(pid);
}

void by_vfork() {
    char live[] = "live";
    char list[] = "list";
    char* argv[] = {const_cast<char*>(tool), live, list, nullptr};
    // The child borrows this process's memory and the calling thread stays suspended until execve
    // or _exit, so argv is built beforehand and the child leaves by _exit, which runs no exit
    // handlers.
    const pid_t pid = ::vfork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(tool, argv, environ);
        ::_exit(127);
    }
    if (pid < 0) std::abort();
    wait_for(pid);
}

// Seconds for start_count starts by `start`, made by `workers` threads or processes.
double starts(unsigned workers, bool processes, void (*start)()) {
    // A shared mapping keeps one counter across fork; in ordinary memory each process would count
    // its own copy and make all 1,000 starts.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    auto* next = new (shared) std::atomic<int>(0);
    // fetch_add returns the old value, so 0 to 999 each give one start. Every worker overshoots
    // once before stopping: four leave the counter at 1004.
    const auto body = [next, start] {
        while (next->fetch_add(1) < start_count) start();
    };
    const double seconds = bench::elapsed([&] {
        if (processes) {
            for (unsigned k = 0; k < workers; ++k) {
                if (::fork() == 0) {
                    body();
                    ::_exit(0);
                }
            }
            // Reaps workers until wait returns -1 because none remain.
            while (::wait(nullptr) > 0) {
            }
        } else {
            std::vector<std::thread> threads;
            for (unsigned k = 0; k < workers; ++k) threads.emplace_back(body);
            for (auto& thread : threads) thread.join();
        }
    });
    ::munmap(shared, sizeof(std::atomic<int>));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for text without a leading number, so that is refused too.
    if (argc != 3 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: bench_spawn_threads TOOL WORKERS\n");
        return 2;
    }
    tool = argv[1];
    const auto workers = static_cast<unsigned>(std::atoi(argv[2]));
    std::vector<double> processes, threads, threads_vfork;
    // Interleaving the variants spreads drift in machine load over all three.
    for (int round = 0; round < 5; ++round) {
        processes.push_back(starts(workers, true, by_posix_spawn));
        threads.push_back(starts(workers, false, by_posix_spawn));
        threads_vfork.push_back(starts(workers, false, by_vfork));
    }
    std::printf(
        "%d starts by %u workers: processes with posix_spawn %.3f s, threads with posix_spawn "
        "%.3f s, threads with vfork %.3f s\n",
        start_count, workers, bench::median(processes), bench::median(threads),
        bench::median(threads_vfork));
    return 0;
}

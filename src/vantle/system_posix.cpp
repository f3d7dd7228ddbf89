// The tool's process-level facilities on POSIX systems.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "system.h"

namespace vantle {

void prepare_process() {
    // Past a file-size limit, write() then fails with EFBIG and the store reports it and removes
    // its temporary file, instead of the process dying with the file half written.
    ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread reads
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

FsResult<std::string> read_stdin() {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FsError{FsErrc::system,
                           std::string("cannot read stdin: ") + std::strerror(errno)};
        }
        if (n == 0) {
            return out;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> wait_for_stop_request(std::int64_t seconds) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Left blocked afterwards: a late signal must not kill us halfway through the heartbeat.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return std::nullopt;
        }
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
#ifdef __APPLE__
        // No sigtimedwait: poll the pending set once in a while.
        sigset_t pending;
        if (sigpending(&pending) == 0) {
            for (int sig : {SIGINT, SIGTERM}) {
                if (sigismember(&pending, sig)) {
                    int taken = 0;
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, sig);
                    sigwait(&one, &taken);
                    return std::string(taken == SIGINT ? "SIGINT" : "SIGTERM");
                }
            }
        }
        (void)secs;
        timespec nap{0, 50'000'000};
        nanosleep(&nap, nullptr);
#else
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(secs.count());
        ts.tv_nsec = static_cast<long>((left - secs).count());
        int sig = sigtimedwait(&stop, nullptr, &ts);
        if (sig == SIGINT || sig == SIGTERM) {
            return std::string(sig == SIGINT ? "SIGINT" : "SIGTERM");
        }
#endif
    }
}

}  // namespace vantle

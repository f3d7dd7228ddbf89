// Runs a program and SIGKILLs it if it is still running after a delay, then ends the way the
// program ended: kill_after <microseconds> <program> [args...]. The program inherits the
// standard streams, so a launcher's stdin bytes reach it; the ending shows a signal exactly
// when the program died of one, whether from the kill or its own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int usage_error = 127;

timespec after(long long microseconds) {
    timespec at{};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += static_cast<time_t>(microseconds / 1'000'000);
    at.tv_nsec += static_cast<long>(microseconds % 1'000'000) * 1000;
    if (at.tv_nsec >= 1'000'000'000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1'000'000'000;
    }
    return at;
}

/// The time left until `deadline`, zero once it has passed.
timespec left_until(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_sec -= 1;
        left.tv_nsec += 1'000'000'000;
    }
    if (left.tv_sec < 0) left = timespec{};
    return left;
}

/// Waits for SIGCHLD (blocked by the caller) until `deadline`; false when the time ran out.
bool child_changed_before(const timespec& deadline, const sigset_t& child_signal) {
    for (;;) {
        const timespec left = left_until(deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) return false;
        if (::sigtimedwait(&child_signal, nullptr, &left) == SIGCHLD) return true;
        if (errno != EINTR && errno != EAGAIN) return false;
    }
}

int wait_failed() {
    std::perror("kill_after: waitpid");
    return usage_error;
}

[[noreturn]] void end_like(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        std::_Exit(128 + signal);  // a signal whose default is not to end the process
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : usage_error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kill_after <microseconds> <program> [args...]\n");
        return usage_error;
    }
    char* end = nullptr;
    const long long delay = std::strtoll(argv[1], &end, 10);
    if (*end != '\0' || delay < 0) {
        std::fprintf(stderr, "kill_after: bad delay '%s'\n", argv[1]);
        return usage_error;
    }
    sigset_t child_signal;
    sigset_t previous;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_signal, &previous);

    const timespec deadline = after(delay);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("kill_after: fork");
        return usage_error;
    }
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execv(argv[2], argv + 2);
        std::perror("kill_after: execv");
        std::_Exit(usage_error);
    }
    // Only the program reads stdin: once it is gone, a writer must see a broken pipe rather
    // than block on our copy.
    ::close(0);

    int status = 0;
    for (;;) {
        if (!child_changed_before(deadline, child_signal)) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR) return wait_failed();
            }
            break;
        }
        // SIGCHLD also comes when the program stops or resumes: only an ending counts.
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited < 0 && errno != EINTR) return wait_failed();
        if (waited == pid && (WIFEXITED(status) || WIFSIGNALED(status))) break;
    }
    end_like(status);
}

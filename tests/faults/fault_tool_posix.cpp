// The fault tool on POSIX: signals end it or are handed on to the real tool, descriptors 1 and 2
// take its output.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "fault_tool_platform.h"

namespace fault_tool {

const int kill_signal = SIGKILL;
const int crash_signal = SIGSEGV;
const int abort_signal = SIGABRT;

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string read_stdin() {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

// The tool's output is handed on with writev, never write: a case that makes the tool's n-th
// write fail (its `fail`) counts the write calls of each process, and this one's must not be
// among them.
void hand_on(int stream, std::string_view bytes) {
    while (!bytes.empty()) {
        iovec part{const_cast<char*>(bytes.data()), bytes.size()};
        const ssize_t n = ::writev(stream, &part, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void write_stdout(std::string_view bytes) { hand_on(STDOUT_FILENO, bytes); }
void write_stderr(std::string_view bytes) { hand_on(STDERR_FILENO, bytes); }

void end_with_signal(int signal) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // a deliberate crash leaves no core file behind
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // held to be handed on, it ends us now
    std::raise(signal);
    std::_Exit(128 + signal);
}

namespace {

// The signals a case may send that the fault tool can hold, with their numbers here.
constexpr std::pair<int, golden_live::ChildSignal> held_signals[] = {
    {SIGHUP, golden_live::ChildSignal::hangup},     {SIGINT, golden_live::ChildSignal::interrupt},
    {SIGQUIT, golden_live::ChildSignal::quit},      {SIGABRT, golden_live::ChildSignal::abort},
    {SIGUSR1, golden_live::ChildSignal::user1},     {SIGUSR2, golden_live::ChildSignal::user2},
    {SIGPIPE, golden_live::ChildSignal::pipe},      {SIGALRM, golden_live::ChildSignal::alarm},
    {SIGTERM, golden_live::ChildSignal::terminate},
};

}  // namespace

void hold_signals(bool stop_signals_too) {
    sigset_t held;
    sigemptyset(&held);
    for (const auto& [number, signal] : held_signals) {
        if (stop_signals_too || (number != SIGINT && number != SIGTERM)) sigaddset(&held, number);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::optional<golden_live::ChildSignal> take_signal() {
    sigset_t pending;
    sigset_t blocked;
    if (::sigpending(&pending) != 0 || ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0)
        return std::nullopt;
    for (const auto& [number, signal] : held_signals) {
        if (sigismember(&pending, number) != 1 || sigismember(&blocked, number) != 1) continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, number);
        int taken = 0;
        ::sigwait(&one, &taken);
        return signal;
    }
    return std::nullopt;
}

void hang_with_a_child() {
    const char* escape = std::getenv("FAULT_TOOL_ESCAPE");
    const bool escapes = escape != nullptr && std::string_view(escape) == "1";
    // The end of this pipe in the child closes at its exec: the escape is made by then.
    int made[2] = {-1, -1};
    if (escapes && ::pipe(made) == 0) (void)::fcntl(made[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        if (escapes) {
            ::setsid();
            char sleep[] = "sleep";
            char hour[] = "3600";
            char* const argv[] = {sleep, hour, nullptr};
            char* const no_environment[] = {nullptr};
            ::execve("/bin/sleep", argv, no_environment);
            ::_exit(127);
        }
        for (;;) ::pause();
    }
    if (made[1] >= 0) {
        ::close(made[1]);
        char ignored = 0;
        while (::read(made[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::close(made[0]);
    }
    if (const char* pid_file = std::getenv("FAULT_TOOL_PID_FILE")) {
        std::ofstream(pid_file) << ::getpid() << " " << child << "\n";
    }
    for (;;) ::pause();
}

}  // namespace fault_tool

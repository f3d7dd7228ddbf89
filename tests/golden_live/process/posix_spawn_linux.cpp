// Linux spawn set-up: pipe2 makes close-on-exec pipes atomically, and closefrom in the spawn
// actions keeps everything else out of the child, so spawning needs no lock; a pidfd watches for
// a child's end; /proc shows which signals a child blocks, catches or waits for.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "posix_spawn_setup.h"

namespace golden_live::posix_spawn_setup {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// Moves a descriptor above 2, so that dup2 onto 0, 1 or 2 in the child is never a no-op that
// would leave the close-on-exec flag in place.
int above_standard(int fd, int other) {
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        if (other > 2) ::close(other);
        throw RunError("cannot create pipe: " + errno_text(error));
    }
    return moved;
}

}  // namespace

std::array<int, 2> make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        throw RunError("cannot create pipe: " + errno_text(errno));
    fds[0] = above_standard(fds[0], fds[1]);
    fds[1] = above_standard(fds[1], fds[0]);
    return fds;
}

short keep_other_descriptors_out(posix_spawn_file_actions_t& actions) {
    // Whatever else the suite has open, even without close-on-exec, stays out of the child.
    const int error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error != 0) throw RunError("cannot prepare child process: " + errno_text(error));
    return 0;
}

std::shared_lock<std::shared_mutex> hold_while_spawning() { return {}; }

// The direct start: x86-64 and AArch64 (whose kernel's sigaction is laid out as below), and not
// under a sanitizer, whose runtime would see the child's calls as the parent thread's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GOLDEN_LIVE_SPAWN_DIRECTLY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define GOLDEN_LIVE_SPAWN_DIRECTLY 0
#endif
#endif
#if !defined(GOLDEN_LIVE_SPAWN_DIRECTLY) && (defined(__x86_64__) || defined(__aarch64__)) && \
    defined(SYS_close_range)
#define GOLDEN_LIVE_SPAWN_DIRECTLY 1
#elif !defined(GOLDEN_LIVE_SPAWN_DIRECTLY)
#define GOLDEN_LIVE_SPAWN_DIRECTLY 0
#endif

#if GOLDEN_LIVE_SPAWN_DIRECTLY
namespace {

// The kernel's struct sigaction on these systems.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// What the child needs, and where it leaves the errno of a step that failed before its exec.
struct DirectStart {
    const char* program;
    const std::array<int, 3>* streams;
    const char* directory;
    char* const* argv;
    char* const* envp;
    int error;
};

// The child, on the stack its parent's thread keeps, in its parent's memory, while that thread
// waits for its exec: system calls only, no library state touched.
int direct_child(void* argument) {
    auto* start = static_cast<DirectStart*>(argument);
    const auto failed = [start] {
        start->error = errno;
        ::syscall(SYS_exit, 127);
        return 127;
    };
    KernelSigaction by_default{};
    by_default.handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        (void)::syscall(SYS_rt_sigaction, signal, &by_default, nullptr, sizeof(unsigned long));
    }
    if (::syscall(SYS_setpgid, 0, 0) != 0) return failed();
    for (int target = 0; target < 3; ++target) {
        if (::syscall(SYS_dup3, (*start->streams)[static_cast<std::size_t>(target)], target, 0) < 0)
            return failed();
    }
    if (start->directory != nullptr && ::syscall(SYS_chdir, start->directory) != 0) return failed();
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) return failed();
    const unsigned long no_signals = 0;
    (void)::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, sizeof no_signals);
    ::syscall(SYS_execve, start->program, start->argv, start->envp);
    return failed();
}

constexpr std::size_t direct_stack_size = 64 * 1024;

// Whether this kernel has close_range (5.9 and later): a range past every descriptor closes
// nothing.
bool has_close_range() {
    static const bool has = ::syscall(SYS_close_range, ~0U, ~0U, 0U) == 0;
    return has;
}

}  // namespace
#endif

std::optional<int> spawn_directly(pid_t& pid, const char* program,
                                  const std::array<int, 3>& streams, const char* directory,
                                  char* const* argv, char* const* envp) {
#if GOLDEN_LIVE_SPAWN_DIRECTLY
    if (!has_close_range()) return std::nullopt;
    // Kept for the thread's life: a run maps nothing for its child's start.
    thread_local const std::unique_ptr<char[]> stack(new (std::nothrow) char[direct_stack_size]);
    if (!stack) return std::nullopt;
    DirectStart start{program, &streams, directory, argv, envp, 0};
    // Every signal held off until the child's handlers are the defaults: a handler of ours must
    // never run in the child, which shares our memory.
    const unsigned long all_signals = ~0UL;
    unsigned long previous = 0;
    (void)::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all_signals, &previous, sizeof all_signals);
    const auto top =
        reinterpret_cast<std::uintptr_t>(stack.get() + direct_stack_size) & ~std::uintptr_t{15};
    const int child = ::clone(direct_child, reinterpret_cast<void*>(top),
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    (void)::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof previous);
    if (child < 0) return clone_error;
    if (start.error != 0) {
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
        return start.error;
    }
    pid = child;
    return 0;
#else
    (void)pid, (void)program, (void)streams, (void)directory, (void)argv, (void)envp;
    return std::nullopt;
#endif
}

int open_end_watch(pid_t pid) {
#ifdef SYS_pidfd_open
    // Close-on-exec from birth (pidfds are); a kernel before 5.3 says ENOSYS, and gets -1.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

unsigned usable_cores() noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    return std::max(1U, std::thread::hardware_concurrency());
}

bool sees_signal_handling() noexcept { return true; }

namespace {

std::uint64_t signal_bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// The process's own mask of blocked signals, or of caught ones: /proc/PID/status's "SigBlk:" or
// "SigCgt:" line, a mask in hex with bit N-1 for signal N.
bool status_mask_holds(pid_t pid, std::string_view field, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(field)) continue;
        std::size_t at = field.size();
        while (at < line.size() && (line[at] == '\t' || line[at] == ' ')) ++at;
        std::uint64_t mask = 0;
        const char* end = line.data() + line.size();
        return std::from_chars(line.data() + at, end, mask, 16).ec == std::errc() &&
               (mask & signal_bit(signal)) != 0;
    }
    return false;
}

bool is_signal_wait(long call) {
#ifdef SYS_rt_sigtimedwait_time64
    if (call == SYS_rt_sigtimedwait_time64) return true;
#endif
    return call == SYS_rt_sigtimedwait;
}

// While a process sleeps in sigtimedwait (or sigwait, sigwaitinfo), Linux unblocks the signals
// it waits for, so its status shows them neither blocked nor caught. /proc/PID/syscall names
// the call and the address of its set, which /proc/PID/mem holds; where the set cannot be read,
// the wait itself counts.
bool waits_for(pid_t pid, int signal) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream syscall_file(proc + "/syscall");
    long call = -1;
    std::string set_address;
    if (!(syscall_file >> call >> set_address) || !is_signal_wait(call)) return false;
    std::uint64_t address = 0;
    const std::string_view hex =
        std::string_view(set_address).substr(set_address.starts_with("0x") ? 2 : 0);
    if (std::from_chars(hex.data(), hex.data() + hex.size(), address, 16).ec != std::errc())
        return true;
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return true;
    std::uint64_t set = 0;
    const ssize_t read = ::pread(memory, &set, sizeof set, static_cast<off_t>(address));
    ::close(memory);
    return read != static_cast<ssize_t>(sizeof set) || (set & signal_bit(signal)) != 0;
}

}  // namespace

bool shows_signal_handled(pid_t pid, int signal) {
    return status_mask_holds(pid, "SigBlk:", signal) || status_mask_holds(pid, "SigCgt:", signal) ||
           waits_for(pid, signal);
}

}  // namespace golden_live::posix_spawn_setup

// Linux spawn set-up: pipe2 makes close-on-exec pipes atomically, and closefrom in the spawn
// actions keeps everything else out of the child, so spawning needs no lock; a pidfd watches for
// a child's end; /proc shows which signals a child blocks, catches or waits for.
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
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

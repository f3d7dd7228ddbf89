// Linux spawn set-up: pipe2 makes close-on-exec pipes atomically, and closefrom in the spawn
// actions keeps everything else out of the child, so spawning needs no lock; /proc shows which
// signals a child blocks and catches.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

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

bool sees_signal_handling() noexcept { return true; }

bool shows_signal_handled(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    bool handled = false;
    for (std::string line; std::getline(status, line);) {
        // "SigBlk:\t0000000000004002": a mask in hex, bit N-1 for signal N.
        if (!line.starts_with("SigBlk:") && !line.starts_with("SigCgt:")) continue;
        std::size_t at = 7;
        while (at < line.size() && (line[at] == '\t' || line[at] == ' ')) ++at;
        std::uint64_t mask = 0;
        const char* end = line.data() + line.size();
        if (std::from_chars(line.data() + at, end, mask, 16).ec == std::errc())
            handled = handled || (mask & bit) != 0;
    }
    return handled;
}

}  // namespace golden_live::posix_spawn_setup

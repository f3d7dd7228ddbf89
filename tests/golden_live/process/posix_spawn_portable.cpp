// Spawn set-up for POSIX systems without pipe2 and closefrom (macOS): where the system has
// POSIX_SPAWN_CLOEXEC_DEFAULT, only the descriptors the spawn actions set up reach the child.
// Without it (this path built on Linux), pipes are made and marked close-on-exec under an
// exclusive lock that spawning shares, so no half-made pipe of another thread is inherited, and
// the child closes every other descriptor the suite holds without close-on-exec. Which signals
// a child handles cannot be seen here, nor what a child started that left its process group.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "posix_spawn_setup.h"

namespace golden_live::posix_spawn_setup {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

std::shared_mutex& pipe_lock() {
    static std::shared_mutex lock;
    return lock;
}

// A close-on-exec duplicate above descriptor 2; the original is closed either way.
int cloexec_above_standard(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        errno = error;
        return -1;
    }
    if (::fcntl(moved, F_SETFD, FD_CLOEXEC) != 0) {
        const int set_error = errno;
        ::close(moved);
        errno = set_error;
        return -1;
    }
    return moved;
}

}  // namespace

std::array<int, 2> make_pipe() {
    std::array<int, 2> fds{};
    const std::unique_lock lock(pipe_lock());
    if (::pipe(fds.data()) != 0) throw RunError("cannot create pipe: " + errno_text(errno));
    fds[0] = cloexec_above_standard(fds[0]);
    const int read_error = errno;
    fds[1] = cloexec_above_standard(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        const int error = fds[0] < 0 ? read_error : errno;
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
        throw RunError("cannot create pipe: " + errno_text(error));
    }
    return fds;
}

short keep_other_descriptors_out(posix_spawn_file_actions_t& actions) {
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    (void)actions;
    return POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // A descriptor closed by another thread before the spawn is no error: the child's close of
    // it fails with EBADF, which posix_spawn ignores.
    DIR* listing = ::opendir("/dev/fd");
    if (listing == nullptr) return 0;
    const int listing_fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == listing_fd) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            (void)::posix_spawn_file_actions_addclose(&actions, static_cast<int>(fd));
        }
    }
    ::closedir(listing);
    return 0;
#endif
}

std::shared_lock<std::shared_mutex> hold_while_spawning() { return std::shared_lock(pipe_lock()); }

std::optional<int> spawn_directly(pid_t& /*pid*/, const char* /*program*/,
                                  const std::array<int, 3>& /*streams*/, const char* /*directory*/,
                                  char* const* /*argv*/, char* const* /*envp*/) {
    return std::nullopt;
}

// No /proc: whether a child handles a signal cannot be seen, so a signal goes after its delay.
int open_end_watch(pid_t /*pid*/) { return -1; }

unsigned usable_cores() noexcept { return std::max(1U, std::thread::hardware_concurrency()); }

bool sees_signal_handling() noexcept { return false; }

bool shows_signal_handled(pid_t, int) { return true; }

// No subreaper here: a run ends its child's process group, and what left the group goes on.
RunDescendants::RunDescendants() = default;
RunDescendants::~RunDescendants() = default;
std::pair<std::string, std::string> RunDescendants::mark() const { return {}; }
void RunDescendants::end_started_by(pid_t group) const { (void)::kill(-group, SIGKILL); }
// No orphan comes to this process here, and its own children are its runs', which they reap.
std::vector<pid_t> children_of_this_process() { return {}; }
bool follows_escaped_descendants() noexcept { return false; }

}  // namespace golden_live::posix_spawn_setup

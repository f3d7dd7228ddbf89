// Plain posix_spawn for the benchmarks.
// Kept apart from the suite's run_process(): this measures bare spawning, the floor run_process()
// is compared with.
#include "bare_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Starts a child with posix_spawn and blocks until it ends, returning its raw wait status and
// resource usage. Redirections and the directory change are queued as file actions, which the
// child carries out in the order they were added. Its environment is this process's own, with the
// caller's entries replacing those of the same name.
extern char** environ;

namespace bench {
namespace {

// The result borrows the strings' storage, so `strings` must outlive it unchanged; the closing
// null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

BareResult spawn_and_wait(const std::vector<std::string>& argv, const char* working_directory,
                          const std::vector<std::string>& extra_environment, int out_fd,
                          int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves descriptor 1 open across exec even when out_fd itself is close-on-exec, as the
    // pipe ends from run_writer() are.
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (err_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (working_directory != nullptr) {
        posix_spawn_file_actions_addchdir_np(&actions, working_directory);
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& extra : extra_environment) {
            // Comparing through the '=' keeps longer names apart: for "TZ=UTC" the first three
            // characters must be "TZ=", so an extra "TZX=1" does not replace it.
            overridden = overridden || extra.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, and it takes args[0] as a path without
    // searching PATH.
    const int error =
        ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(error));
    BareResult result;
    // A signal handler can interrupt the wait, so EINTR repeats it.
    while (::wait4(pid, &result.status, 0, &result.usage) < 0 && errno == EINTR) {
    }
    return result;
}

}  // namespace bench

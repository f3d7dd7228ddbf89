// posix_spawn-based launcher for end-to-end runs of the vantle binary.
// Kept apart from the suite's run(): the tool's own tests must not depend on the suite's framework.
#include "spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantle::test {

namespace {

// The pointers borrow each string's own buffer, so `items` must outlive the result and stay
// unmodified while it is in use.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) {
        out.push_back(s.data());
    }
    // posix_spawn finds the end of argv and envp by this null pointer; an empty `env` yields just
    // the terminator.
    out.push_back(nullptr);
    return out;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const std::filesystem::path& p) {
    std::ostringstream bytes;
    bytes << std::ifstream(p, std::ios::binary).rdbuf();
    return std::move(bytes).str();
}

}  // namespace

Child start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::filesystem::path& cwd, const std::filesystem::path& scratch,
            const std::string& input) {
    std::filesystem::create_directories(scratch);
    // The temporary stream closes at the end of this statement, so the input is flushed before the
    // child opens the file.
    std::ofstream(scratch / "stdin", std::ios::binary) << input;

    std::vector<std::string> argv_store{VANTLE_EXE};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<std::string> env_store = env;
    auto argv = c_strings(argv_store);
    auto envp = c_strings(env_store);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (scratch / "stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added: with the opens first, a relative `scratch` resolves
    // against the parent's directory, not `cwd`.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    Child child{-1, scratch};
    int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly instead of setting errno.
    if (rc != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    return child;
}

RunResult finish(const Child& child) {
    int status = 0;
    // A signal handled in the parent can interrupt the wait, so EINTR retries. Output is read only
    // after this loop, once the child has finished writing.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    r.out = read_all(child.scratch / "stdout");
    r.err = read_all(child.scratch / "stderr");
    return r;
}

}  // namespace vantle::test

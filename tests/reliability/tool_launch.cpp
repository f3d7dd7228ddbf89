// Starting a child with a stdin pipe and collected output, on POSIX.
#include "tool_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Starts a child through posix_spawn with its three standard streams on pipes, then moves the
// bytes on one thread per stream, so that neither side stalls on a full pipe while the other
// waits. The constructor sets up descriptors, environment and signal state and starts the threads;
// wait() reaps the child, joins the threads and hands over the collected text. pid_ is above 0
// from a successful start until wait() has reaped the child, which is how the destructor and
// kill() know there is one. wait() works once, as it joins the threads.
extern char** environ;

namespace reliability {
namespace {

// The close-on-exec flag keeps these ends out of children started at the same time from other
// threads. A stray copy of a write end would hold back the end of input its reader waits for.
std::array<int, 2> cloexec_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return fds;
}

// Runs until every write end is closed (0 bytes) or the read fails; only an interrupted read is
// tried again.
void drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

void feed(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return;  // the child is gone (EPIPE): nothing more to give it
        }
    }
}

std::vector<std::string> child_environment(const Launch& launch) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : launch.environment) replaced = replaced || name == key;
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [key, value] : launch.environment) entries.push_back(key + "=" + value);
    return entries;
}

// The pointers lead into the strings, which must stay alive and unchanged while they are used; the
// null ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Process::Process(const Launch& launch) : input_(launch.input) {
    // Writing to a child that has been killed must give EPIPE, not end the test program.
    static const bool sigpipe_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;
    const auto in = cloexec_pipe();
    const auto out = cloexec_pipe();
    const auto err = cloexec_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child changes directory before it executes the program, so a relative argv[0] is looked
    // up from there.
    if (launch.working_directory) {
        ::posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory->c_str());
    }
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIGPIPE setting made above.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes,
                               static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    std::vector<std::string> argv_strings = launch.argv;
    std::vector<std::string> env_strings = child_environment(launch);
    auto argv = pointers(argv_strings);
    auto envp = pointers(env_strings);
    const int error =
        ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its copies of the child's ends by now: while it held out[1], reading
    // out[0] would never reach the end.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // posix_spawn returns the error number instead of setting errno. The destructor does not run
    // when a constructor throws, so the parent's ends are closed here.
    if (error != 0) {
        pid_ = -1;
        ::close(in_);
        ::close(out_);
        ::close(err_);
        throw std::runtime_error("cannot start " + launch.argv[0] + ": " + std::strerror(error));
    }
    feeder_ = std::thread([this] {
        feed(in_, input_);
        ::close(in_);
    });
    out_reader_ = std::thread(drain, out_, std::ref(out_text_));
    err_reader_ = std::thread(drain, err_, std::ref(err_text_));
}

Process::~Process() {
    if (pid_ > 0) {
        kill(SIGKILL);
        (void)wait();
    }
}

void Process::kill(int signal) const {
    // After wait() pid_ is -1, and ::kill(-1, ...) would signal every process this one may signal.
    if (pid_ > 0) ::kill(pid_, signal);
}

Ended Process::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // The readers use out_ and err_ until the streams end, so both are closed only after the
    // joins.
    feeder_.join();
    out_reader_.join();
    err_reader_.join();
    ::close(out_);
    ::close(err_);
    Ended ended;
    if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.out = std::move(out_text_);
    ended.err = std::move(err_text_);
    EXPECT_EQ(ended.err.find("Sanitizer"), std::string::npos) << ended.err;
    return ended;
}

Ended run(const Launch& launch) { return Process(launch).wait(); }

int scaled_count(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    // atoi reads "12x" as 12 and "abc" as 0; 0 and below give the fallback.
    const int parsed = std::atoi(value);
    return parsed > 0 ? parsed : fallback;
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // Opened at the end, the stream's position is the file's size.
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace reliability

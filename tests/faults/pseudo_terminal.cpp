// Running a program on a pseudo-terminal of its own, as a person at a terminal would.
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

// Forks a program onto a new pseudo-terminal and plays the person at its other end.
// run_on_terminal prepares the argument and environment arrays, forks, then loops: it polls the
// master side, appends what arrives to run.shown, counts prompts and types the keys they have
// earned. The loop ends when the terminal closes or the deadline passes; after that the child is
// reaped and the terminal settings are read while the master is still open.
extern char** environ;

namespace faults {
namespace {

// An owned descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            std::string_view keys, std::string_view prompt) {
    const Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const char* name = ::ptsname(master.get());
    if (name == nullptr) throw std::runtime_error("no name for the pseudo-terminal");
    // ptsname may return a static buffer that a later call overwrites, so the name is copied.
    const std::string terminal = name;

    // Everything the child needs, made before it is forked.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `words`, so that vector must not change from here
    // until execve.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        // Compares the part before '=': with HOME in `environment`, our own \"HOME=/x\" is dropped
        // and the child sees one HOME.
        if (!environment.contains(std::string(variable.substr(0, variable.find('=')))))
            variables.emplace_back(variable);
    }
    for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setsid();
        const int slave = ::open(terminal.c_str(), O_RDWR);
        // TIOCSCTTY needs a session leader without a controlling terminal, which setsid() has just
        // made of the child.
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
        for (int stream = 0; stream < 3; ++stream) ::dup2(slave, stream);
        if (slave > 2) ::close(slave);
        ::close(master.get());
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    TerminalRun run;
    std::size_t sent = 0;
    std::size_t asked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd ready{master.get(), POLLIN, 0};
        // The 200 ms limit brings a silent program back to the deadline check.
        if (::poll(&ready, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(master.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO: the program and all it started let go of the terminal
        // Backs up by one character less than the prompt, so a prompt split between two reads is
        // found and an already counted one is not. With 10 characters shown and a prompt of 2, the
        // search starts at 9.
        const std::size_t scanned =
            run.shown.size() >= prompt.size() ? run.shown.size() - prompt.size() + 1 : 0;
        run.shown.append(buffer, static_cast<std::size_t>(got));
        for (auto at = run.shown.find(prompt, scanned); !prompt.empty() && at != std::string::npos;
             at = run.shown.find(prompt, at + 1))
            ++asked;
        // An empty prompt leaves `asked` at 0, so no key is typed.
        while (sent < keys.size() && sent < asked) {
            if (::write(master.get(), &keys[sent], 1) != 1)
                throw std::runtime_error("cannot type on the pseudo-terminal");
            ++sent;
        }
    }
    ::waitpid(pid, &run.status, 0);
    ::tcgetattr(master.get(), &run.after);
    return run;
}

}  // namespace faults

// A child program for testing the run facility: it reports what it was given and produces
// whatever output or ending a test asks for. Actions run in the order given:
//   fds          print the open descriptors, one per line ("fd N")
//   env NAME     print "NAME=value" or "NAME unset"
//   cwd          print the working directory
//   stdin        read standard input to its end and print "stdin N bytes"
//   out N / err N  write N bytes ('o' / 'e') to stdout / stderr
//   raw HEX      write the bytes given in hex to stdout
//   close        close stdout and stderr, and go on without them
//   sigmask      print "blocked N" (how many signals are blocked) and "sigint ignored|default"
//   exit N       exit with code N;  kill SIG   raise signal SIG
//   sleep MS     sleep MS milliseconds (a program still running when a test wants it killed)
//   await_signal MS   block SIGINT, SIGTERM and SIGHUP, then wait up to MS milliseconds for one
//                and print "got SIGTERM" (or the one that came) or "no signal"
//   sigwait      block them and sleep in sigwait until one comes, then print "got ..."
//   descend / escape   start a process that holds the streams and waits to be killed, in the
//                probe's group (descend) or in a session of its own (escape), and print its id
// and, standing in for a tool that leaves awkward things in its home (exit 92 when one fails):
//   mkdir DIR    make a directory;  symlink TARGET NAME   make a symbolic link
//   write FILE   make a small file;  readonly PATH   take away all write permission (mode 0500)
//   put FILE TEXT   write TEXT as FILE's content, made or replaced;  remove PATH   unlink a file
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::_Exit(90);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_repeated(int fd, char byte, std::size_t count) {
    const std::vector<char> chunk(1 << 16, byte);
    while (count > 0) {
        const std::size_t n = count < chunk.size() ? count : chunk.size();
        write_all(fd, chunk.data(), n);
        count -= n;
    }
}

void print(const std::string& line) {
    const std::string text = line + "\n";
    write_all(1, text.data(), text.size());
}

void print_fds() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) std::_Exit(91);
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) print("fd " + std::to_string(fd));
    }
    ::closedir(dir);
}

void pause_ms(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1'000'000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

constexpr std::pair<int, const char*> stop_signals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const auto& [signal, name] : stop_signals) sigaddset(&stop, signal);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// Sleeps in sigwait, where Linux shows the signals waited for as neither blocked nor caught.
std::string take_signal() {
    const sigset_t stop = block_stop_signals();
    int taken = 0;
    sigwait(&stop, &taken);
    for (const auto& [signal, name] : stop_signals) {
        if (signal == taken) return std::string("got ") + name;
    }
    return "got another signal";
}

// Blocks the stop signals and takes the first that comes within `ms` (polling the pending set,
// which every POSIX system has).
std::string await_signal(long ms) {
    block_stop_signals();
    for (long waited = 0; waited <= ms; waited += 5) {
        sigset_t pending;
        sigpending(&pending);
        for (const auto& [signal, name] : stop_signals) {
            if (sigismember(&pending, signal) != 1) continue;
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            int taken = 0;
            sigwait(&one, &taken);
            return std::string("got ") + name;
        }
        pause_ms(5);
    }
    return "no signal";
}

int run_actions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string action = argv[i];
        const char* operand = i + 1 < argc ? argv[i + 1] : "";
        if (action == "fds") {
            print_fds();
        } else if (action == "env") {
            const char* value = std::getenv(operand);
            print(value != nullptr ? std::string(operand) + "=" + value
                                   : std::string(operand) + " unset");
            ++i;
        } else if (action == "cwd") {
            std::vector<char> buffer(4096);
            print(::getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : "?");
        } else if (action == "stdin") {
            std::size_t total = 0;
            char chunk[4096];
            ssize_t n = 0;
            while ((n = ::read(0, chunk, sizeof chunk)) > 0) total += static_cast<std::size_t>(n);
            print("stdin " + std::to_string(total) + " bytes");
        } else if (action == "out" || action == "err") {
            write_repeated(action == "out" ? 1 : 2, action == "out" ? 'o' : 'e',
                           std::strtoull(operand, nullptr, 10));
            ++i;
        } else if (action == "raw") {
            std::string bytes;
            for (const char* p = operand; p[0] != '\0' && p[1] != '\0'; p += 2) {
                bytes += static_cast<char>(std::strtol(std::string(p, 2).c_str(), nullptr, 16));
            }
            write_all(1, bytes.data(), bytes.size());
            ++i;
        } else if (action == "sigmask") {
            sigset_t mask;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            int blocked = 0;
            for (int s = 1; s < NSIG; ++s) blocked += sigismember(&mask, s) == 1 ? 1 : 0;
            struct sigaction current {};
            sigaction(SIGINT, nullptr, &current);
            print("blocked " + std::to_string(blocked));
            print(std::string("sigint ") + (current.sa_handler == SIG_IGN ? "ignored" : "default"));
        } else if (action == "mkdir" || action == "write" || action == "readonly") {
            int made = 0;
            if (action == "mkdir") {
                made = ::mkdir(operand, 0700);
            } else if (action == "write") {
                const int fd = ::open(operand, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                made = fd < 0 ? -1 : ::close(fd);
            } else {
                made = ::chmod(operand, 0500);
            }
            if (made != 0) std::_Exit(92);
            ++i;
        } else if (action == "put") {
            const char* text = i + 2 < argc ? argv[i + 2] : "";
            const int fd = ::open(operand, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) std::_Exit(92);
            const std::size_t length = std::strlen(text);
            if (::write(fd, text, length) != static_cast<ssize_t>(length)) std::_Exit(92);
            ::close(fd);
            i += 2;
        } else if (action == "remove") {
            if (::unlink(operand) != 0) std::_Exit(92);
            ++i;
        } else if (action == "symlink") {
            const char* name = i + 2 < argc ? argv[i + 2] : "";
            if (::symlink(operand, name) != 0) std::_Exit(92);
            i += 2;
        } else if (action == "exit") {
            return std::atoi(operand);
        } else if (action == "kill") {
            ::raise(std::atoi(operand));
            ++i;
        } else if (action == "sigwait") {
            print(take_signal());
        } else if (action == "await_signal") {
            print(await_signal(std::atol(operand)));
            ++i;
        } else if (action == "descend" || action == "escape") {
            const pid_t started = ::fork();
            if (started == 0) {
                if (action == "escape") ::setsid();
                for (;;) ::pause();
            }
            print(std::to_string(started));
        } else if (action == "close") {
            ::close(1);
            ::close(2);
        } else if (action == "sleep") {
            pause_ms(std::atol(operand));
            ++i;
        } else {
            std::fprintf(stderr, "probe_child: unknown action %s\n", action.c_str());
            return 99;
        }
    }
    return 0;
}

}  // namespace

// Everything is written straight to the descriptors, so the probe ends with _Exit: a leak
// check at exit (LeakSanitizer's) blocks every signal while it runs, and a test that signals a
// probe which never handles the signal would see it blocked in those last milliseconds.
int main(int argc, char** argv) { std::_Exit(run_actions(argc, argv)); }

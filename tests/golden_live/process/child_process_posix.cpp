// Launching a program as a child process with its output captured, on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "child_process.h"
#include "output_readers.h"
#include "posix_spawn_setup.h"

extern char** environ;

namespace golden_live {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

/// Closes a descriptor once, on every way out.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    [[nodiscard]] int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Pipe make_pipe() {
    const auto fds = posix_spawn_setup::make_pipe();
    Pipe pipe;
    pipe.read_end = Fd(fds[0]);
    pipe.write_end = Fd(fds[1]);
    return pipe;
}

// SIGPIPE held off this thread while it writes to a child that may have stopped reading: a write
// to a pipe nobody reads fails with EPIPE instead, and the signal it raised is taken back.
class PipeSignalHeld {
  public:
    explicit PipeSignalHeld(bool hold) {
        sigemptyset(&pipe_signal_);
        sigaddset(&pipe_signal_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        held_ = hold && ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_) == 0;
        was_pending_ = held_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
    ~PipeSignalHeld() {
        if (!held_) return;
        sigset_t pending;
        sigemptyset(&pending);
        if (broken_ && !was_pending_ && ::sigpending(&pending) == 0 &&
            sigismember(&pending, SIGPIPE)) {
            int taken = 0;
            (void)::sigwait(&pipe_signal_, &taken);
        }
        (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

    /// A write failed with EPIPE, so a SIGPIPE of ours may be pending.
    void note_broken() noexcept { broken_ = true; }

  private:
    sigset_t pipe_signal_{};
    sigset_t previous_{};
    bool held_ = false;
    bool was_pending_ = false;
    bool broken_ = false;
};

// Writes the input and closes the pipe. A child that exits without reading it all is no error.
void feed(Fd& in, std::string_view input) {
    PipeSignalHeld held(!input.empty());
    while (!input.empty()) {
        const ssize_t n = ::write(in.get(), input.data(), input.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (errno == EPIPE) held.note_broken();
            break;
        }
        input.remove_prefix(static_cast<std::size_t>(n));
    }
    in.reset();
}

bool is_overridden(std::string_view entry, const Command& command,
                   const std::pair<std::string, std::string>& mark) {
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    if (!mark.first.empty() && name == mark.first) return true;
    for (const auto& [key, value] : command.environment) {
        if (name == key) return true;
    }
    for (const auto& removed : command.environment_removed) {
        if (name == removed) return true;
    }
    return false;
}

// The inherited environment with the command's changes, and the run's mark last.
std::vector<std::string> child_environment(const Command& command,
                                           const std::pair<std::string, std::string>& mark) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!is_overridden(*entry, command, mark)) entries.emplace_back(*entry);
    }
    for (const auto& [key, value] : command.environment) {
        if (key != mark.first) entries.push_back(key + "=" + value);
    }
    if (!mark.first.empty()) entries.push_back(mark.first + "=" + mark.second);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn resolves a relative program path against the child's working directory, after
// the chdir; the suite means its own working directory, so the path is made absolute first.
std::string program_path(const Command& command) {
    if (command.program.empty() || command.program.front() == '/' || !command.working_directory) {
        return command.program;
    }
    std::error_code error;
    auto absolute = std::filesystem::absolute(command.program, error);
    return error ? command.program : absolute.string();
}

class SpawnAttributes {
  public:
    SpawnAttributes() {
        check(::posix_spawn_file_actions_init(&actions_));
        check(::posix_spawnattr_init(&attributes_));
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    static void check(int error) {
        if (error != 0) throw RunError("cannot prepare child process: " + errno_text(error));
    }

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// Reads of a stream, each retried when a signal interrupts it.
StreamRead reads_of(int fd) {
    return [fd](char* into, std::size_t room) -> std::optional<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, into, room);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return std::nullopt;
        }
    };
}

// The process groups of the children running now, so that SIGINT or SIGTERM to the suite ends
// them too: each child leads a group of its own, which a terminal's signal does not reach. A
// fixed table of atomics, since the signal handler may read it at any moment; past its size a
// run is still made, only without this guard.
std::array<std::atomic<pid_t>, 512> running_groups{};

// Whether the group `id` is gone: its members this process may reap are reaped first (its own
// children, and on Linux the orphans it took in), so that a zombie does not keep it.
bool group_gone(pid_t id) {
    int ignored = 0;
    while (::waitpid(-id, &ignored, WNOHANG) > 0) {
    }
    return ::kill(-id, 0) != 0 && errno == ESRCH;
}

// Kills every running group, waits until each is gone (at most two seconds in all), and ends
// this process by `signal`. Whoever waits for this process (a watch ending a round) then finds
// nothing of its runs still dying, though a SIGKILLed process may take a while to die under
// load. Only async-signal-safe calls.
void forward_and_die(int signal) {
    for (auto& group : running_groups) {
        const pid_t id = group.load(std::memory_order_relaxed);
        if (id > 0) ::kill(-id, SIGKILL);
    }
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (auto& group : running_groups) {
        const pid_t id = group.load(std::memory_order_relaxed);
        if (id <= 0) continue;
        while (!group_gone(id)) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec >= 2) break;
            const timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Installed once, and only where the signal would end the suite anyway (its disposition is the
// default): a caller that handles or ignores them keeps its own way.
void guard_against_interruption() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction guard {};
            guard.sa_handler = forward_and_die;
            sigemptyset(&guard.sa_mask);
            (void)::sigaction(signal, &guard, nullptr);
        }
    });
}

/// Holds a running child's group in running_groups while it lives.
class RunningGroup {
  public:
    explicit RunningGroup(pid_t group) {
        for (auto& entry : running_groups) {
            pid_t free = 0;
            if (entry.compare_exchange_strong(free, group)) {
                slot_ = &entry;
                return;
            }
        }
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;
    ~RunningGroup() {
        if (slot_ != nullptr) slot_->store(0);
    }

  private:
    std::atomic<pid_t>* slot_ = nullptr;
};

// The child leads its own group: killing the group ends whatever it started too.
void kill_group(pid_t pid) {
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

void kill_and_reap(pid_t pid) {
    kill_group(pid);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
}

// Ends what the child started once the child has ended (by itself or killed): its group, and
// where the system lets a run follow them, the processes that left the group.
void end_descendants(pid_t pid, const posix_spawn_setup::RunDescendants& descendants) {
    descendants.end_started_by(pid);
}

// Each signal a run's end is named by, with its number here.
constexpr std::pair<int, std::string_view> named_signals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
};

std::string_view signal_name(int signal) {
    for (const auto& [number, name] : named_signals) {
        if (number == signal) return name;
    }
    return {};
}

// The child's standard streams from our pipes, no other descriptor, its working directory,
// default signal dispositions, an empty mask and a process group of its own.
void prepare_spawn(SpawnAttributes& spawn, const Pipe& in, const Pipe& out, const Pipe& err,
                   const Command& command) {
    auto& actions = spawn.actions_;
    SpawnAttributes::check(::posix_spawn_file_actions_adddup2(&actions, in.read_end.get(), 0));
    SpawnAttributes::check(::posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), 1));
    SpawnAttributes::check(::posix_spawn_file_actions_adddup2(
        &actions, command.merge_stderr_into_stdout ? out.write_end.get() : err.write_end.get(), 2));
    const short descriptor_flags = posix_spawn_setup::keep_other_descriptors_out(actions);
    if (command.working_directory) {
        SpawnAttributes::check(
            ::posix_spawn_file_actions_addchdir_np(&actions, command.working_directory->c_str()));
    }
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    SpawnAttributes::check(::posix_spawnattr_setsigdefault(&spawn.attributes_, &all_signals));
    SpawnAttributes::check(::posix_spawnattr_setsigmask(&spawn.attributes_, &no_signals));
    SpawnAttributes::check(::posix_spawnattr_setpgroup(&spawn.attributes_, 0));
    SpawnAttributes::check(::posix_spawnattr_setflags(
        &spawn.attributes_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETPGROUP | descriptor_flags)));
}

// Starts the child, directly where the system allows it, else by posix_spawn; throws RunError
// with the system's description when it cannot.
pid_t spawn_child(const Command& command, const Pipe& in, const Pipe& out, const Pipe& err,
                  const posix_spawn_setup::RunDescendants& descendants) {
    const std::string program = program_path(command);
    std::vector<std::string> argv_strings;
    argv_strings.reserve(command.arguments.size() + 1);
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> env_strings = child_environment(command, descendants.mark());
    std::vector<char*> argv = pointers_to(argv_strings);
    std::vector<char*> envp = pointers_to(env_strings);

    guard_against_interruption();
    pid_t pid = 0;
    int spawn_error = 0;
    {
        const auto spawning = posix_spawn_setup::hold_while_spawning();
        const char* directory =
            command.working_directory ? command.working_directory->c_str() : nullptr;
        const std::array<int, 3> streams{
            in.read_end.get(), out.write_end.get(),
            command.merge_stderr_into_stdout ? out.write_end.get() : err.write_end.get()};
        const std::optional<int> direct = posix_spawn_setup::spawn_directly(
            pid, program.c_str(), streams, directory, argv.data(), envp.data());
        if (direct) {
            spawn_error = *direct;
        } else {
            SpawnAttributes spawn;
            prepare_spawn(spawn, in, out, err, command);
            spawn_error = ::posix_spawn(&pid, program.c_str(), &spawn.actions_, &spawn.attributes_,
                                        argv.data(), envp.data());
        }
    }
    if (spawn_error != 0) {
        throw RunError("cannot run '" + command.program + "': " + errno_text(spawn_error));
    }
    return pid;
}

// Waits for the child; 0 and its status, or the error that stopped the wait.
int wait_for(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Waits until the child has ended but leaves it to wait_for, so that its id stays its own.
void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return;
    }
}

// The time limit's end of a run: the child's group killed, and once the child is dead (its
// orphans are this process's children only then), what left the group.
void end_at_time_limit(pid_t pid, const posix_spawn_setup::RunDescendants& descendants) {
    kill_group(pid);
    wait_until_ended(pid);
    descendants.end_started_by(pid);
}

int native_signal(ChildSignal signal) {
    switch (signal) {
        case ChildSignal::hangup:
            return SIGHUP;
        case ChildSignal::interrupt:
            return SIGINT;
        case ChildSignal::quit:
            return SIGQUIT;
        case ChildSignal::abort:
            return SIGABRT;
        case ChildSignal::kill:
            return SIGKILL;
        case ChildSignal::user1:
            return SIGUSR1;
        case ChildSignal::user2:
            return SIGUSR2;
        case ChildSignal::pipe:
            return SIGPIPE;
        case ChildSignal::alarm:
            return SIGALRM;
        case ChildSignal::terminate:
            return SIGTERM;
    }
    return SIGTERM;
}

}  // namespace

bool RunningChild::send_now(ChildSignal signal) {
    return ::kill(static_cast<pid_t>(native_), native_signal(signal)) == 0;
}

bool RunningChild::shows_handled(ChildSignal signal) {
    return posix_spawn_setup::shows_signal_handled(static_cast<pid_t>(native_),
                                                   native_signal(signal));
}

std::int64_t RunningChild::process_id() const { return native_; }

bool RunningChild::stop_now() { return ::kill(static_cast<pid_t>(native_), SIGTERM) == 0; }

bool can_see_signal_handling() noexcept { return posix_spawn_setup::sees_signal_handling(); }

bool can_end_escaped_descendants() noexcept {
    return posix_spawn_setup::follows_escaped_descendants();
}

unsigned cores_for_runs() noexcept { return posix_spawn_setup::usable_cores(); }

namespace {

// Starts the command's action on the running child, if it has one.
void start_while_running(RunningChild& running, const Command& command, pid_t pid) {
    if (!command.while_running) return;
    try {
        running.start(command.while_running);
    } catch (const RunError&) {
        kill_and_reap(pid);
        throw;
    }
}

// Makes `deadline` a thread that ends the child at its time limit (no thread without a limit).
void start_deadline(std::optional<Deadline>& deadline,
                    std::optional<std::chrono::nanoseconds> limit, pid_t pid,
                    const posix_spawn_setup::RunDescendants& descendants) {
    try {
        deadline.emplace(limit, [pid, &descendants] { end_at_time_limit(pid, descendants); });
    } catch (const RunError&) {
        kill_and_reap(pid);
        throw;
    }
}

struct Ending {
    int wait_error = 0;  ///< what stopped the wait for the child, or 0
    int status = 0;
};

// The checks' way: two reader threads drain the streams while this thread feeds stdin and
// waits for the child, then joins them.
Ending end_with_reader_threads(pid_t pid, Pipe& in, Pipe& out, Pipe& err, const Command& command,
                               const posix_spawn_setup::RunDescendants& descendants,
                               std::chrono::steady_clock::time_point started, RunResult& result) {
    std::optional<Deadline> deadline;
    start_deadline(deadline, command.time_limit, pid, descendants);
    OutputReaders readers(reads_of(out.read_end.get()), reads_of(err.read_end.get()),
                          result.stdout_bytes, result.stderr_bytes, [pid] { kill_and_reap(pid); });
    RunningChild running(pid, started);
    start_while_running(running, command, pid);
    feed(in.write_end, command.input);  // then the child sees end of input

    if (command.while_running) wait_until_ended(pid);
    result.signals_sent = running.finish();
    Ending ending;
    ending.wait_error = wait_for(pid, ending.status);
    // What the child started ends with it, and lets go of its streams; one that this system
    // cannot follow may hold them open still, which the deadline covers.
    end_descendants(pid, descendants);
    readers.join();
    result.timed_out = deadline->finish();
    return ending;
}

// How long a run that has no input to feed waits for its child's end before it drains the
// streams as they fill: a pipe holds far more than most children write, so most children end
// within it, and this thread wakes once, at their end, instead of at each write as well (which
// on a busy machine also takes the child's core from it). A child that writes more waits this
// long once, on a full pipe, and is drained as it writes from then on.
constexpr std::chrono::milliseconds quiet_wait{2};

// The poll timeout until `deadline`: at least 0, rounded up to a millisecond; -1 (none) without
// one.
int timeout_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - std::chrono::steady_clock::now();
    return static_cast<int>(
        std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0,
                                 std::numeric_limits<int>::max()));
}

// This thread feeds the input and drains both streams, waiting on every pipe at once, until the
// input is written (or refused) and both streams have ended. With an `end_watch`, it also waits
// on it until the child has ended, then ends what the child started (which may hold its
// streams); with `until` too, at `until` it ends the child with what it started and drains on.
// With an end watch and no input, it first waits for the child's end (or a stream's) alone, for
// up to quiet_wait. Returns whether the time limit ended the child.
bool feed_and_drain_here(pid_t pid, Fd& in, Fd& out, Fd& err, std::string_view input,
                         const Fd& end_watch,
                         std::optional<std::chrono::steady_clock::time_point> until,
                         const posix_spawn_setup::RunDescendants& descendants, RunResult& result) {
    PipeSignalHeld held(!input.empty());
    if (input.empty()) {
        in.reset();  // the child sees end of input at once
    } else {
        (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    }
    StreamDrain out_drain(result.stdout_bytes);
    StreamDrain err_drain(result.stderr_bytes);
    const StreamRead read_out = reads_of(out.get());
    const StreamRead read_err = reads_of(err.get());
    bool ended = end_watch.get() < 0;
    bool fired = false;
    std::optional<std::chrono::steady_clock::time_point> quiet_until;
    if (!ended && input.empty()) quiet_until = std::chrono::steady_clock::now() + quiet_wait;
    for (;;) {
        if (in.get() < 0 && out.get() < 0 && err.get() < 0 && ended) return fired;
        // A closed end is -1, which poll passes over. While quiet, a stream wakes this thread
        // only at its end (POLLHUP is reported unasked), not when it has bytes.
        const short stream_events = quiet_until ? 0 : POLLIN;
        std::array<pollfd, 4> fds{{{in.get(), POLLOUT, 0},
                                   {out.get(), stream_events, 0},
                                   {err.get(), stream_events, 0},
                                   {ended ? -1 : end_watch.get(), POLLIN, 0}}};
        std::optional<std::chrono::steady_clock::time_point> wake;
        if (until && !fired) wake = until;
        if (quiet_until && (!wake || *quiet_until < *wake)) wake = quiet_until;
        const int ready = ::poll(fds.data(), fds.size(), timeout_until(wake));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            const int error = errno;
            kill_and_reap(pid);
            throw RunError("cannot wait on the child's streams: " + errno_text(error));
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after every wait, not only at its timeout: a flood keeps the pipes ready.
        if (until && !fired && now >= *until) {
            end_at_time_limit(pid, descendants);
            fired = true;
            ended = true;
        }
        if (quiet_until && now >= *quiet_until) quiet_until.reset();
        if (ready == 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(in.get(), input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 && errno == EPIPE) held.note_broken();
            const bool refused = n < 0 && errno != EAGAIN && errno != EINTR;
            if (input.empty() || refused) in.reset();
        }
        if (fds[1].revents != 0 && !out_drain.read_once(read_out)) out.reset();
        if (fds[2].revents != 0 && !err_drain.read_once(read_err)) err.reset();
        if (fds[3].revents != 0) {
            ended = true;
            quiet_until.reset();  // what is left in the pipes is drained as it comes
            end_descendants(pid, descendants);
        }
    }
}

// Runs by the thousand: no thread of their own. Where the system cannot watch for a child's end
// (no end watch), a thread keeps the time limit instead, and another waits for the child's end
// to end what it started, which may hold its streams.
Ending end_draining_here(pid_t pid, Pipe& in, Pipe& out, Pipe& err, const Command& command,
                         const posix_spawn_setup::RunDescendants& descendants,
                         std::chrono::steady_clock::time_point started, RunResult& result) {
    const Fd end_watch(posix_spawn_setup::open_end_watch(pid));
    const bool watched_here = end_watch.get() >= 0;
    std::optional<Deadline> deadline;
    start_deadline(deadline, watched_here ? std::nullopt : command.time_limit, pid, descendants);
    std::jthread end_watcher;
    if (!watched_here) {
        try {
            end_watcher = std::jthread([pid, &descendants] {
                wait_until_ended(pid);
                end_descendants(pid, descendants);
            });
        } catch (const std::system_error& error) {
            kill_and_reap(pid);
            throw RunError(std::string("cannot start the thread that waits for the child: ") +
                           error.what());
        }
    }
    RunningChild running(pid, started);
    start_while_running(running, command, pid);
    std::optional<std::chrono::steady_clock::time_point> until;
    if (watched_here && command.time_limit)
        until = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              *command.time_limit);
    const bool fired = feed_and_drain_here(pid, in.write_end, out.read_end, err.read_end,
                                           command.input, end_watch, until, descendants, result);
    if (command.while_running) wait_until_ended(pid);
    result.signals_sent = running.finish();
    Ending ending;
    if (end_watcher.joinable()) end_watcher.join();
    ending.wait_error = wait_for(pid, ending.status);
    result.timed_out = deadline->finish() || fired;
    return ending;
}

}  // namespace

std::vector<std::int64_t> end_every_child(std::chrono::nanoseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int ignored = 0;
        const pid_t reaped = ::waitpid(-1, &ignored, WNOHANG);
        if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
        if (reaped < 0) return {};  // ECHILD: none is left
        const std::vector<pid_t> children = posix_spawn_setup::children_of_this_process();
        if (std::chrono::steady_clock::now() >= until) return {children.begin(), children.end()};
        // A killed child's own children are this process's once it has died: the next pass.
        for (const pid_t child : children) (void)::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

RunResult run_process(const Command& command) {
    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    const posix_spawn_setup::RunDescendants descendants;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawn_child(command, in, out, err, descendants);
    // The child holds its own copies now; ours must go, or the streams never end.
    in.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();
    const RunningGroup group(pid);

    RunResult result;
    const Ending ending =
        command.drain == Drain::calling_thread
            ? end_draining_here(pid, in, out, err, command, descendants, started, result)
            : end_with_reader_threads(pid, in, out, err, command, descendants, started, result);
    result.elapsed = std::chrono::steady_clock::now() - started;
    if (ending.wait_error != 0)
        throw RunError("cannot wait for '" + command.program +
                       "': " + errno_text(ending.wait_error));

    if (WIFEXITED(ending.status)) {
        result.exit_code = WEXITSTATUS(ending.status);
    } else if (WIFSIGNALED(ending.status)) {
        result.exit_code = -1;
        result.term_signal = WTERMSIG(ending.status);
    }
    return result;
}

std::string_view ending_signal_name(const RunResult& result) {
    if (result.timed_out || result.term_signal == 0) return {};
    return signal_name(result.term_signal);
}

std::string describe_ending(const RunResult& result) {
    std::ostringstream out;
    if (result.timed_out) {
        out << "killed at the time limit, with every process it started (SIGKILL to its group)";
    } else if (result.term_signal != 0) {
        out << "killed by signal " << result.term_signal;
        if (const auto name = signal_name(result.term_signal); !name.empty())
            out << " (" << name << ")";
    } else {
        out << "exit code " << result.exit_code;
    }
    return out.str();
}

}  // namespace golden_live

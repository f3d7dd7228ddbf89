// Launching a program as a child process with its output captured: the suite's run facility.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "run_error.h"

namespace golden_live {

/// A signal a run may send its child while it runs: the POSIX signals one program sends another
/// whose default is to end it (the requests to stop, the user's own, the alarm, and SIGKILL,
/// which no program can block or catch). Sent on POSIX systems only.
enum class ChildSignal {
    hangup,
    interrupt,
    quit,
    abort,
    kill,
    user1,
    user2,
    pipe,
    alarm,
    terminate,
};

/// Every ChildSignal, in the order of their numbers on Linux.
inline constexpr ChildSignal child_signals[] = {
    ChildSignal::hangup, ChildSignal::interrupt, ChildSignal::quit,  ChildSignal::abort,
    ChildSignal::kill,   ChildSignal::user1,     ChildSignal::user2, ChildSignal::pipe,
    ChildSignal::alarm,  ChildSignal::terminate,
};

/// The signal's name as people know it: "SIGINT", "SIGTERM", "SIGHUP", "SIGUSR1".
std::string_view child_signal_name(ChildSignal signal) noexcept;

/// Whether a program can block or catch the signal: every one but SIGKILL.
constexpr bool can_be_handled(ChildSignal signal) noexcept { return signal != ChildSignal::kill; }

/// The signals a run's end is named by (`RunResult::term_signal` as a name): those a run may
/// send and those a crash raises.
inline constexpr std::string_view ending_signal_names[] = {
    "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGABRT", "SIGBUS",  "SIGFPE",
    "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM",
};

/// A signal the child was sent, and when, from the start of the child.
struct SentSignal {
    ChildSignal signal = ChildSignal::terminate;
    std::chrono::nanoseconds at{};
};

class RunningChild;

/// Where a run drains the child's stdout and stderr.
enum class Drain {
    /// Two reader threads, one a stream, while the calling thread feeds stdin and waits for the
    /// child: the golden checks' way.
    reader_threads,
    /// The calling thread alone, waiting on every pipe at once: no thread started or joined for
    /// a run, for suites that make runs by the thousand. On POSIX systems; on Windows the
    /// reader threads drain.
    calling_thread,
};

/// A program to run once: no shell, each argument passed as it is.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    /// Variables given to the child on top of the inherited environment, replacing any of the
    /// same name. The suite's own environment is never changed.
    std::vector<std::pair<std::string, std::string>> environment;
    /// The child's working directory; unset means the suite's own.
    std::optional<std::filesystem::path> working_directory;
    /// Bytes written to the child's stdin before it is closed. The checks leave it empty, so
    /// the tool sees end of input at once; a child that exits without reading it all is fine.
    std::string input;
    /// How long the child may run, its output drained; unset means no limit. When it passes,
    /// the child and every process it started are killed.
    std::optional<std::chrono::nanoseconds> time_limit;
    /// The child's stderr goes to its stdout pipe, so stdout_bytes holds both streams in the
    /// order written and stderr_bytes stays empty.
    bool merge_stderr_into_stdout = false;
    /// Inherited variables the child does not get at all (names compared as the system does:
    /// without case on Windows). A variable also in `environment` is given its new value.
    std::vector<std::string> environment_removed{};
    /// Called on a thread of its own once the child has started, to act on it while it runs
    /// (send it a signal); the run waits for it to return once the child has ended.
    std::function<void(RunningChild&)> while_running{};
    Drain drain = Drain::reader_threads;
    /// The arguments a command that runs it again shows, when those are not `arguments` (they
    /// name a file the run writes that is gone after it); unset: `arguments`.
    std::optional<std::vector<std::string>> shown_arguments{};
};

/// A command that runs `program` with `arguments` and nothing else set.
inline Command command_of(std::string program, std::vector<std::string> arguments) {
    Command command;
    command.program = std::move(program);
    command.arguments = std::move(arguments);
    return command;
}

/// The outcome of one completed run.
struct RunResult {
    /// The exit code, or -1 when the child ended without one (killed by a signal). On Windows
    /// the 32-bit code taken as signed, so a crash's status is negative.
    std::int32_t exit_code = -1;
    /// The signal that ended the child, or 0 when it exited (always 0 on Windows).
    int term_signal = 0;
    ByteBuffer stdout_bytes;
    ByteBuffer stderr_bytes;
    /// Whether the time limit passed and the child was killed; the streams hold what it wrote
    /// by then.
    bool timed_out = false;
    /// From the start of the child to the end of both streams.
    std::chrono::nanoseconds elapsed{};
    /// What while_running sent the child, in order.
    std::vector<SentSignal> signals_sent;
    /// Starts that failed before the child ran anything, and were made again: only under Wine,
    /// which now and then fails that way to start a process that inherits handles (see
    /// child_process_windows.cpp); 0 everywhere else.
    int failed_starts = 0;
};

/// The child of a run while it runs, as Command::while_running sees it. Every wait ends early
/// when the child ends (by itself, or killed at its time limit), and nothing is sent to a child
/// that has ended: its process id is not reused until the run has seen its end.
class RunningChild {
  public:
    /// `native` is the child's process id on POSIX, its process handle on Windows.
    RunningChild(std::intptr_t native, std::chrono::steady_clock::time_point started)
        : native_(native), started_(started) {}
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() { finish(); }

    /// Waits `delay`; false when the child ended first.
    bool wait(std::chrono::nanoseconds delay);
    /// Waits until the child shows `signal` blocked or caught, so that it handles it rather
    /// than dies of it: on Linux as /proc/PID/status says (SigBlk, SigCgt), or sleeping in a
    /// sigtimedwait for it, which Linux shows as neither (/proc/PID/syscall). Where the system
    /// does not show it (see can_see_signal_handling) it returns at once. False when the child
    /// ended first; SIGKILL, which no program handles, is waited for until then.
    bool wait_until_handled(ChildSignal signal);
    /// Sends `signal` to the child alone, not to processes it started; false when the child has
    /// ended or the system cannot send it (Windows).
    bool send(ChildSignal signal);
    /// The child's process id, as the system's own tools name it.
    [[nodiscard]] std::int64_t process_id() const;
    /// Asks the child to end now: SIGTERM on POSIX, at which the suite's own programs end the
    /// runs they make first; on Windows the child is terminated, and the jobs it made end what
    /// they hold. What the child started then ends as at any end of a run. Not recorded as a
    /// signal sent; false when the child has ended.
    bool stop();

    /// For run_process: runs `action` on a thread of its own (throws RunError when the thread
    /// cannot start); finish() marks the child ended, waits for `action` to return and returns
    /// what it sent.
    void start(const std::function<void(RunningChild&)>& action);
    std::vector<SentSignal> finish();

  private:
    bool send_now(ChildSignal signal);       // by system
    bool shows_handled(ChildSignal signal);  // by system
    bool stop_now();                         // by system

    std::intptr_t native_;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable ended_signal_;
    bool ended_ = false;
    std::vector<SentSignal> sent_;
    std::thread thread_;
};

/// Whether this system shows a running child's blocked and caught signals (Linux does, in
/// /proc), so that RunningChild::wait_until_handled can wait for them.
bool can_see_signal_handling() noexcept;

/// Whether a run ends what its child started even when that left the child's process group or
/// session: on Linux (a mark in the child's environment, GOLDEN_LIVE_RUN, and this process the
/// reaper of orphans) and on Windows (the job); elsewhere a run ends the child's group alone.
bool can_end_escaped_descendants() noexcept;

/// For a program whose runs are all over (the watch at its end): kills (SIGKILL) and reaps
/// every process that is still a child of this one, and what those started in turn, until none
/// is left or `bound` has passed. On Linux the orphans of what the runs started come here, even
/// those no run could tell as its own (they left the group and cleared their environment), and
/// one killed at a run's end may still be dying; elsewhere only the runs' own children do, which
/// their runs reap, and on Windows each run's job has ended all it started. Returns the ids of
/// the processes still there at the bound (none where the system cannot list them).
std::vector<std::int64_t> end_every_child(std::chrono::nanoseconds bound);

/// How many runs this process can make at once with a core each: the cores it may run on (on
/// Linux its affinity, which `taskset` and a container's CPU set narrow), at least 1.
unsigned cores_for_runs() noexcept;

/// Runs the command to completion: stdin is a pipe that gets `input` and is then closed, stdout
/// and stderr are drained into memory (as `drain` says), and the child is waited for, within its
/// time limit when it has one. The child inherits only its three standard streams (on POSIX
/// also default signal dispositions and an empty signal mask) and runs in a process group (on
/// Windows a job object) of its own, which SIGINT and SIGTERM to this process also reach
/// (there by the job's end). When the child ends, by itself or at its limit, so does every
/// process it started (as can_end_escaped_descendants says), before its streams are drained to
/// their end. Safe to call from several threads at once.
RunResult run_process(const Command& command);

/// The name of the signal that ended the run ("SIGHUP", one of ending_signal_names); empty when
/// it exited, met its time limit or died of a signal without a name here (always on Windows).
std::string_view ending_signal_name(const RunResult& result);

/// How a run ended, for people: "exit code 3", "killed by signal 9 (SIGKILL)" or, on Windows,
/// "exit code -1073741819 (0xC0000005)"; a run past its limit: "killed at the time limit".
std::string describe_ending(const RunResult& result);

}  // namespace golden_live

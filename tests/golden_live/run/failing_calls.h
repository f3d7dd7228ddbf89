// System calls of the tool made to fail (Linux): the names a case may give, the strace command
// that runs the tool with them failing, and what strace's trace says of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace golden_live {

/// One system call the tool makes that fails: the `at`-th such call (counted in each process
/// of the tool from its start, the dynamic loader's included), or every one. With `in`, only
/// the calls on that file or folder of the home count (its path given whole, or a descriptor
/// of it), and only those fail.
struct FailingCall {
    std::string call;        ///< as strace names it: "fsync", "unlinkat"
    std::string error;       ///< the errno it fails with: "EIO"
    std::uint32_t at = 0;    ///< which call fails, from 1; 0 for every one
    std::string in;          ///< relative to the home, "/"-separated; empty: every call counts
    std::uint32_t line = 0;  ///< of the entry in the case
};

/// The highest `at` strace counts to.
inline constexpr std::uint32_t last_countable_call = 65535;

/// Whether `name` is a system call a case may make fail: one of the calls that read, write,
/// open, list, link, rename or remove files or folders, or end a process's use of them.
bool is_failable_system_call(std::string_view name);
/// A few of those names, for an error message.
std::string_view failable_system_call_examples();
/// Every system call a case can make fail, sorted: the list docs/cases.md gives.
std::span<const std::string_view> failable_system_calls();

/// Whether `name` is an errno a case may give (EIO, ENOSPC, ...).
bool is_known_errno_name(std::string_view name);

/// `command` run under strace with `calls` failing: every process it starts followed, strace's
/// trace written to `trace_file` and never to the tool's streams. `strace` is strace's path;
/// `home` is the home the entries' `in` is relative to (every entry names the same, or none).
/// Under strace, LeakSanitizer cannot stop the world to look for leaks, so a sanitized tool is
/// told not to (ASAN_OPTIONS gains detect_leaks=0) unless the case sets ASAN_OPTIONS itself.
Command command_with_failing_calls(Command command, const std::vector<FailingCall>& calls,
                                   const std::string& strace, const std::filesystem::path& home,
                                   const std::filesystem::path& trace_file);

/// What strace's trace of one run says.
struct FailingCallsTrace {
    /// Whether strace ran the tool and saw it end (exit or signal).
    bool tool_ended = false;
    /// For each case entry, in order: how many such calls the tool made, and how many of them
    /// were made to fail.
    std::vector<std::size_t> made;
    std::vector<std::size_t> failed;
};

FailingCallsTrace read_failing_calls_trace(std::string_view trace,
                                           const std::vector<FailingCall>& calls);

/// Why a run under strace (`result`, its `trace`) does not show `calls` failing, at the line of
/// the case to blame: strace did not run the tool to its end (`fail_line`; its stderr holds
/// strace's words), or an entry's call never failed (the entry's line). Nullopt when each failed
/// at least once.
struct FailingCallsProblem {
    std::uint32_t line = 0;
    std::string message;  ///< "fail: ..."
};
std::optional<FailingCallsProblem> failing_calls_problem(const std::vector<FailingCall>& calls,
                                                         std::uint32_t fail_line,
                                                         const RunResult& result,
                                                         std::string_view trace);

/// strace as found when the suite was built; empty when it was not.
std::string_view strace_path();

/// A folder of its own under the system temporary directory for strace's trace of one run,
/// removed with it, as a sandbox is: kept when a failure was recorded on this thread while it
/// lived and GOLDEN_LIVE_KEEP_SANDBOX=1 was set when it was made. Stops the case when it cannot
/// be made.
class TraceFolder {
  public:
    TraceFolder();
    TraceFolder(const TraceFolder&) = delete;
    TraceFolder& operator=(const TraceFolder&) = delete;
    ~TraceFolder();

    [[nodiscard]] std::filesystem::path file() const { return path_ / "strace.txt"; }
    /// The trace as strace left it; empty when there is none.
    [[nodiscard]] std::string read() const;
    /// Whether it stays after a failed run; when it does not, a command shown for the run
    /// leaves the trace file out (show_without_trace_file).
    [[nodiscard]] bool kept_when_failed() const noexcept { return keep_when_failed_; }

  private:
    std::filesystem::path path_;
    bool keep_when_failed_ = false;
    std::uint64_t failures_before_ = 0;
};

/// Makes a command of command_with_failing_calls show itself without its `-o <trace file>`,
/// strace then writing its trace to stderr: for a trace file that does not outlive the run.
void show_without_trace_file(Command& command);

/// `at` as a case writes it: "1", "3", "every".
std::string describe_at(const FailingCall& call);

}  // namespace golden_live

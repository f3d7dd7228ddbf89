// What a failed check shows after the message fixed for it: the trace that whatever the check has
// live on its thread (a tool run, a sandbox) writes when the failure is recorded. This layer
// knows no run and no sandbox: each registers itself as a TraceSource while it lives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace golden_live {

/// What a failure's own message shows already; the trace adds the rest.
struct FailureDetails {
    std::string lead;    ///< shown first: how the golden file and the tool's bytes differ
    std::string wanted;  ///< the wanted text of a stream expectation, quoted
    bool shows_stdout = false;
    bool shows_stderr = false;
};

/// Something live on a check's thread that a failure recorded there describes. Sources are
/// registered in the order a check makes them and describe themselves innermost first.
class TraceSource {
  public:
    virtual ~TraceSource() = default;
    /// Appends this source's lines to `trace` (each line through append_trace_line).
    virtual void describe(const FailureDetails& details, std::string& trace) const = 0;

  protected:
    TraceSource() = default;
    TraceSource(const TraceSource&) = default;
    TraceSource& operator=(const TraceSource&) = default;
};

/// Registers `source` with failures recorded on this thread until it is withdrawn; replace
/// hands its place to a moved-to object. No lock: each thread has its own list.
void add_trace_source(const TraceSource& source);
void withdraw_trace_source(const TraceSource& source) noexcept;
void replace_trace_source(const TraceSource& from, const TraceSource& to) noexcept;

/// The trace of a failure recorded now on this thread: the details' lead and wanted text, then
/// what each live source says of itself, innermost first; bounded as a message is. Empty when
/// there is nothing to say. Changes nothing.
std::string trace_for_failure(const FailureDetails& details);

/// Appends `line` to `trace`, on a line of its own.
void append_trace_line(std::string& trace, std::string_view line);

/// How many failures have been recorded on this thread so far: an owner that notes it when it
/// is made knows, when it is released, whether its check failed meanwhile.
std::uint64_t failures_recorded_on_this_thread() noexcept;
/// Counts one more; record_failure calls it for every failure it records.
void count_recorded_failure() noexcept;

/// How much of a stream a trace shows: the whole of it up to this, else head and tail.
inline constexpr std::size_t trace_stream_limit = 4096;

/// A stream as a trace shows it: `stderr: "one line\n"` when it is one short line, else a
/// header and one quoted line of the stream a line, bounded by trace_stream_limit.
std::string show_stream(std::string_view name, std::string_view bytes);

/// The suite executable, for the command that runs a check again; set by the runner, else empty.
void set_suite_executable(std::string path);
const std::string& suite_executable() noexcept;

/// The runner's name of the check running on this thread ("golden_live.<check>"), or empty.
std::string current_check_name();

/// The path a command that runs the check again names, for a check found only when its path
/// is given (a case file named on the command line); empty for every other.
std::string current_check_path();

/// Marks the check `name` of the runner's suite `suite` as running on this thread while it lives;
/// `path`, when the runner finds the check only with it, is what current_check_path gives.
class CurrentCheck {
  public:
    CurrentCheck(std::string_view name, std::string_view suite, std::string_view path = {});
    CurrentCheck(const CurrentCheck&) = delete;
    CurrentCheck& operator=(const CurrentCheck&) = delete;
    ~CurrentCheck();

  private:
    std::string_view previous_;
    std::string_view previous_suite_;
    std::string_view previous_path_;
};

}  // namespace golden_live

// What a failed check shows after the message fixed for it: what the tool printed, how it ended
// and how to run it again, gathered from what the check has live on its thread when the failure
// is recorded, each part bounded.
#pragma once

#include <string>
#include <string_view>

namespace golden_live {

class SandboxHome;
class ToolRun;

/// What a failure's own message shows already; the context adds the rest.
struct FailureDetails {
    std::string lead;    ///< shown first: how the golden file and the tool's bytes differ
    std::string wanted;  ///< the wanted text of a stream expectation, quoted
    bool shows_stdout = false;
    bool shows_stderr = false;
};

/// The trace for a failure recorded now on this thread: the details' lead and wanted text, the
/// streams the message does not show (the document instead of stdout once one was parsed), how
/// the tool ended, the commands that run the check and the tool again, and what becomes of the
/// sandbox (kept when GOLDEN_LIVE_KEEP_SANDBOX=1). Empty when nothing is live.
std::string failure_context(const FailureDetails& details);

/// How much of a stream the context shows: the whole of it up to this, else head and tail.
inline constexpr std::size_t context_stream_limit = 4096;

/// A stream as the context shows it: `stderr: "one line\n"` when it is one short line, else a
/// header and one quoted line of the stream a line, bounded by context_stream_limit.
std::string show_stream(std::string_view name, std::string_view bytes);

/// Words in single quotes as a POSIX shell reads them back, and in PowerShell's quotes.
std::string sh_quoted(std::string_view word);
std::string powershell_quoted(std::string_view word);

/// The suite executable and the runner's name of the check running on this thread, for the
/// command that runs the check again. Set by the runner; unset, that command is left out.
void set_suite_executable(std::string path);

/// The runner's name of the check running on this thread ("golden_live.<check>"), or empty.
std::string current_check_name();

/// Marks the check running on this thread while it lives.
class CurrentCheck {
  public:
    explicit CurrentCheck(std::string_view name);
    /// A check registered under another suite name than golden_live's (the case suites).
    CurrentCheck(std::string_view name, std::string_view suite);
    CurrentCheck(const CurrentCheck&) = delete;
    CurrentCheck& operator=(const CurrentCheck&) = delete;
    ~CurrentCheck();

  private:
    std::string_view previous_;
    std::string_view previous_suite_;
};

/// What is live on this thread; each owner registers itself while it lives, in the order a check
/// makes them. Only the context reads these.
namespace live_on_thread {
const ToolRun*& run();
SandboxHome*& sandbox();
}  // namespace live_on_thread

}  // namespace golden_live

// What the fault tool does differently per system: reading its arguments, writing its output,
// and ending the way a killed or crashed tool ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace fault_tool {

/// Stand-ins for the endings a fault asks for: a tool killed from outside, and one that
/// crashed. On POSIX they are the signals SIGKILL and SIGSEGV.
extern const int kill_signal;
extern const int crash_signal;
/// The ending of a tool that called abort(): SIGABRT on POSIX, exit code 3 on Windows.
extern const int abort_signal;

/// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> arguments(int argc, char** argv);

/// Everything on standard input, unchanged, for the real tool; empty when there is none.
std::string read_stdin();

/// Writes all the bytes, unchanged (no line-end translation), or as many as the stream takes.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

/// Ends the process as `signal` (kill_signal, crash_signal, abort_signal, or the signal the real
/// tool died of) would, leaving no core file.
[[noreturn]] void end_with_signal(int signal);

/// Holds the signals a case may send but SIGKILL, and SIGINT and SIGTERM only with
/// `stop_signals_too`, for the whole process (every thread started later too), so that
/// take_signal can take them and hand them on to the real tool. Nothing on Windows.
void hold_signals(bool stop_signals_too);

/// A signal held for this process, taken; nullopt when none has come. Never one on Windows.
std::optional<golden_live::ChildSignal> take_signal();

/// Never ends by itself. On POSIX it first starts a process of its own that never ends either,
/// and writes both process ids to FAULT_TOOL_PID_FILE when that is set: only a kill of its whole
/// process group ends both. With FAULT_TOOL_ESCAPE=1 that process leaves the group and the
/// session and runs with an empty environment (sleep(1) for an hour), so that nothing marks it as
/// the run's; the ids are written once it does. On Windows it starts none, and the file gets its
/// own id alone.
[[noreturn]] void hang_with_a_child();

}  // namespace fault_tool

// What the fault tool does differently per system: reading its arguments, writing its output,
// and ending the way a killed or crashed tool ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fault_tool {

/// Stand-ins for the endings a fault asks for: a tool killed from outside, and one that
/// crashed. On POSIX they are the signals SIGKILL and SIGSEGV.
extern const int kill_signal;
extern const int crash_signal;

/// The program's arguments as UTF-8, the program's name first.
std::vector<std::string> arguments(int argc, char** argv);

/// Writes all the bytes, unchanged (no line-end translation), or as many as the stream takes.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

/// Ends the process as `signal` (kill_signal or crash_signal) would, leaving no core file.
[[noreturn]] void end_with_signal(int signal);

}  // namespace fault_tool

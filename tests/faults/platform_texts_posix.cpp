// The verdicts' words on POSIX: signals end the tool; paths join with '/'.
#include "platform_texts.h"

namespace faults::platform_texts {

// Supplies the POSIX values for the names platform_texts.h declares; the views point at string
// literals, so they stay valid for the whole program.
constinit const std::string_view killed_exit_code = "Which is: -1";
constinit const std::string_view killed_ending = "killed by signal 9 (SIGKILL)";
// The three endings share -1, so the signal text is what tells them apart.
constinit const std::string_view crashed_exit_code = "Which is: -1";
constinit const std::string_view crashed_ending = "killed by signal 11 (SIGSEGV)";
constinit const std::string_view crash_name = "(SIGSEGV)";
constinit const std::string_view aborted_exit_code = "Which is: -1";
constinit const std::string_view aborted_ending = "killed by signal 6 (SIGABRT)";
constinit const std::string_view saved_context = "/.qel/psyches/tracked/testid.md";

std::string_view directory_read_error() { return "Is a directory"; }
std::string_view missing_file_error() { return "No such file or directory"; }

}  // namespace faults::platform_texts

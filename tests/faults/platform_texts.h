// The words of a verdict that differ per system, for the fault table: how an ending the fault
// tool chose is shown, and the system's texts in failures about the saved context.
#pragma once

#include <string>
#include <string_view>

namespace faults::platform_texts {

/// A killed tool: its exit code as the checks show it, and the ending their traces name.
extern const std::string_view killed_exit_code;
extern const std::string_view killed_ending;
/// A crashed tool: its exit code, the ending the traces name, and that ending's short name.
extern const std::string_view crashed_exit_code;
extern const std::string_view crashed_ending;
extern const std::string_view crash_name;
/// A tool that called abort(): its exit code as the checks show it, and the ending.
extern const std::string_view aborted_exit_code;
extern const std::string_view aborted_ending;
/// The saved context's path below the sandbox home as a failure's trace shows it.
extern const std::string_view saved_context;

/// The system's texts for reading a directory as a file, and for a file that does not exist
/// (on Windows the system's own descriptions of the errors the reads meet, in its language).
std::string_view directory_read_error();
std::string_view missing_file_error();

}  // namespace faults::platform_texts

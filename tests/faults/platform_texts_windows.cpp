// The verdicts' words on Windows: a killed tool ends with the code its killer chose (the fault
// tool takes 9), a crashed one with its exception's status; the sandbox home joins with '\'.
// Opening a directory as a file is refused as access denied; the system describes its errors.
#include <windows.h>

#include "platform_texts.h"
#include "windows_text.h"

namespace faults::platform_texts {

constinit const std::string_view killed_exit_code = "Which is: 9";
constinit const std::string_view killed_ending = "exit code 9";
constinit const std::string_view crashed_exit_code = "Which is: -1073741819";
constinit const std::string_view crashed_ending = "exit code -1073741819 (0xC0000005)";
constinit const std::string_view crash_name = "(0xC0000005)";
constinit const std::string_view aborted_exit_code = "Which is: 3";
constinit const std::string_view aborted_ending = "exit code 3";
constinit const std::string_view saved_context = "\\.qel/psyches/tracked/testid.md";

std::string_view directory_read_error() {
    static const std::string text = golden_live::windows::system_message(ERROR_ACCESS_DENIED);
    return text;
}

std::string_view missing_file_error() {
    static const std::string text = golden_live::windows::system_message(ERROR_FILE_NOT_FOUND);
    return text;
}

}  // namespace faults::platform_texts

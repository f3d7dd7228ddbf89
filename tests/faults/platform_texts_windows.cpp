// The verdicts' words on Windows: a killed tool ends with the code its killer chose (the fault
// tool takes 9), a crashed one with its exception's status; the sandbox home joins with '\'.
#include "platform_texts.h"

namespace faults::platform_texts {

constinit const std::string_view killed_exit_code = "Which is: 9";
constinit const std::string_view killed_ending = "exit code 9";
constinit const std::string_view crashed_exit_code = "Which is: -1073741819";
constinit const std::string_view crashed_ending = "exit code -1073741819 (0xC0000005)";
constinit const std::string_view crash_name = "(0xC0000005)";
constinit const std::string_view saved_context = "\\.qel/psyches/tracked/testid.md: ";
constinit const std::string_view saved_context_is_directory =
    "\\.qel/psyches/tracked/testid.md: Access denied";

}  // namespace faults::platform_texts

// UTF-8 and UTF-16 at the Windows system calls, the system's error texts, and the command line a
// child's C runtime splits back into the arguments given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live::windows {

/// UTF-16 for a system call; ill-formed UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);

/// UTF-8 from the system; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

/// UTF-8 from the system; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

/// The system's description of an error code (GetLastError), without its line end.
std::string system_message(unsigned long error);

/// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged:
/// spaces, tabs, quotes and backslashes before a quote or the end are escaped.
std::wstring quote_argument(std::wstring_view argument);

/// The whole command line: the program quoted as the first word (which is read up to the next
/// quote, without escapes), then each argument quoted as above.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

/// This process's command line split into words, as UTF-8.
std::vector<std::string> command_line_words();

}  // namespace golden_live::windows

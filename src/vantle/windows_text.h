// UTF-8 and UTF-16 at the tool's Windows system calls, and the system's error texts. (The suite
// has its own: the tool and the suite that judges it share no code.)
#pragma once

#include <string>
#include <string_view>

namespace vantle::windows {

/// UTF-16 for a system call; ill-formed UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);

/// UTF-8 from the system; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

/// The system's description of an error code (GetLastError), without its line end.
std::string system_message(unsigned long error);

}  // namespace vantle::windows

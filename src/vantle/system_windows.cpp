// The tool's process-level facilities on Windows, and its UTF-8/UTF-16 conversions.
// windows.h first: the other system headers build on it.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>

#include "system.h"
#include "windows_text.h"

namespace vantle {

namespace windows {

// Two calls do the work: the first, given no buffer, only measures, and the second fills a string
// of exactly that length. "é" is two bytes and becomes one unit, while a four-byte emoji becomes
// two.
std::wstring widen(std::string_view utf8) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text never reaches it.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // With an explicit size no terminator is counted, so the result ends at the last real
    // character.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    // The last two arguments must stay null: with CP_UTF8 the call fails if a default character is
    // asked for.
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::string system_message(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system knows no text for the code, length is 0 and the buffer stays null, so the
    // text is empty and the number is reported below.
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    ::LocalFree(buffer);
    // System texts end in a full stop and a line end; "Access is denied.\r\n" becomes "Access is
    // denied", which fits inside a longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return text.empty() ? "system error " + std::to_string(error) : narrow(text);
}

}  // namespace windows

namespace {

// Atomic because Windows runs the handler on a thread of its own while the waiting thread reads
// the value.
std::atomic<DWORD> stop_event{~DWORD{0}};
HANDLE stop_signal = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    // Without an event to signal, nobody is waiting: FALSE passes the request on to the next
    // handler, by default the one that ends the process.
    if (stop_signal == nullptr) {
        return FALSE;
    }
    // Stored before the event is set, so the woken thread finds the cause already there.
    stop_event = event;
    ::SetEvent(stop_signal);
    return TRUE;  // handled: the wait ends and the tool exits on its own
}

}  // namespace

void prepare_process() {
    // Bytes out exactly as written: no LF to CR LF on stdout and stderr, none back on stdin.
    for (int fd : {0, 1, 2}) {
        (void)::_setmode(fd, _O_BINARY);
    }
}

// The parameters go unused: Windows hands main its words in the ANSI code page, which can lose
// characters, so the UTF-16 command line is split instead.
std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && i < count; ++i) {
        arguments.push_back(windows::narrow(words[i]));
    }
    ::LocalFree(words);
    return arguments;
}

std::optional<std::string> environment_value(const char* name) {
    const std::wstring wide_name = windows::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // If the value fits, the result is its length without the terminator; if not, the size
        // needed with it. A value of 300 units first gives 301, the buffer grows to 301, and the
        // next call gives 300. The loop also copes with a value that grows between two calls.
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        // Zero comes back for an unset variable and for an empty one, and both count as absent.
        if (length == 0) {
            return std::nullopt;
        }
        if (length < value.size()) {
            value.resize(length);
            return windows::narrow(value);
        }
        value.resize(length);
    }
}

FsResult<std::string> read_stdin() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string out;
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        return out;  // no stdin at all reads as empty
    }
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in, buf, sizeof buf, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed its end reports an error here, yet that is the normal
            // end of piped input.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return out;
            }
            return FsError{FsErrc::system, "cannot read stdin: " + windows::system_message(error)};
        }
        if (n == 0) {
            return out;
        }
        out.append(buf, n);
    }
}

std::optional<std::string> wait_for_stop_request(std::int64_t seconds) {
    stop_signal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event must exist before the handler is registered, as the handler declines requests
    // without it. The handler stays registered after the wait, so a late Ctrl+C still does not end
    // the process.
    if (stop_signal == nullptr || !::SetConsoleCtrlHandler(on_console_event, TRUE)) {
        ::Sleep(static_cast<DWORD>(seconds * 1000));
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // In slices, since a DWORD of milliseconds holds only 49 days.
        const auto slice = static_cast<DWORD>(std::min<std::int64_t>(left.count(), 86'400'000));
        // A slice that runs out just goes round again, and the time left is worked out anew from
        // the deadline.
        if (::WaitForSingleObject(stop_signal, slice) == WAIT_OBJECT_0) {
            switch (stop_event.load()) {
                case CTRL_C_EVENT:
                    return std::string("Ctrl+C");
                case CTRL_BREAK_EVENT:
                    return std::string("Ctrl+Break");
                default:
                    return std::string("the console closing");
            }
        }
    }
}

}  // namespace vantle

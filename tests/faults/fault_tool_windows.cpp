// The fault tool on Windows, which has no signals: "killed" is TerminateProcess with exit code 9
// (a killer chooses any code; 9 echoes SIGKILL), and a crash is a real unhandled access
// violation, which ends the process with that status (0xC0000005) and no error dialog.
#include <windows.h>

#include <string>

#include "fault_tool_platform.h"
#include "platform.h"
#include "windows_text.h"
#include "write_all.h"

namespace fault_tool {

const int kill_signal = 9;
const int crash_signal = 11;
const int abort_signal = 3;  // the exit code abort() leaves on Windows

std::vector<std::string> arguments(int, char**) {
    return golden_live::windows::command_line_words();
}

namespace {

// The filter of last resort: the process ends with the exception's code, as Windows ends a
// crashed program once its error reporting is done; no debugger starts.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

void hold_signals(bool) {}

std::optional<golden_live::ChildSignal> take_signal() { return std::nullopt; }

std::string read_stdin() {
    std::string bytes;
    HANDLE stream = ::GetStdHandle(STD_INPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(stream, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    return bytes;
}

void write_stdout(std::string_view bytes) {
    test_tools::write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}
void write_stderr(std::string_view bytes) {
    test_tools::write_all(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

void end_with_signal(int signal) {
    if (signal == crash_signal) {
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        ::SetUnhandledExceptionFilter(end_with_exception_code);
        ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(signal));
    ::ExitProcess(static_cast<UINT>(signal));
}

// No process of its own here: the time-limit tests that count processes are POSIX-only. Its own
// id still goes to the file, so that a test whose suite never ends it can name it and end it.
void hang_with_a_child() {
    if (const auto pid_file = golden_live::environment_variable("FAULT_TOOL_PID_FILE")) {
        (void)golden_live::write_whole_file(golden_live::path_from_text(*pid_file),
                                            std::to_string(::GetCurrentProcessId()) + "\n");
    }
    for (;;) ::Sleep(INFINITE);
}

}  // namespace fault_tool

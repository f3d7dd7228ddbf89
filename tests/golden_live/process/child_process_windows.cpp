// Launching a program as a child process with its output captured, on Windows: CreateProcessW
// with a quoted command line, an explicit environment block, and only the three pipe handles
// inherited.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "child_process.h"
#include "output_readers.h"
#include "windows_text.h"

namespace golden_live {
namespace {

using windows::system_message;
using windows::widen;

/// Closes a handle once, on every way out.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~Handle() { reset(); }
    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    void reset(HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

struct Pipe {
    Handle read_end;
    Handle write_end;
};

// Neither end is inheritable; the caller marks the child's end, which the handle list then
// limits to this one child.
Pipe make_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
        throw RunError("cannot create pipe: " + system_message(::GetLastError()));
    }
    return Pipe{Handle(read_end), Handle(write_end)};
}

void make_inheritable(const Handle& handle) {
    if (!::SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        throw RunError("cannot prepare child process: " + system_message(::GetLastError()));
    }
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring_view name_of(std::wstring_view entry) {
    // A leading '=' belongs to the name (the hidden "=C:" variables of drive directories).
    return entry.substr(0, entry.find(L'=', 1));
}

// The suite's environment with the command's variables replacing any of the same name (names
// compare without case, as Windows does), sorted by name as CreateProcessW requires.
std::wstring environment_block(const Command& command) {
    std::vector<std::wstring> entries;
    std::vector<std::wstring> overrides;
    for (const auto& [key, value] : command.environment) overrides.push_back(widen(key));
    for (const auto& removed : command.environment_removed) overrides.push_back(widen(removed));
    if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring_view name = name_of(entry);
            const bool replaced =
                std::any_of(overrides.begin(), overrides.end(),
                            [&](const auto& key) { return same_name(name, key); });
            if (!replaced) entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(inherited);
    }
    for (const auto& [key, value] : command.environment)
        entries.push_back(widen(key + "=" + value));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto x = name_of(a);
        const auto y = name_of(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                      static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

/// The attribute list that limits inheritance to the listed handles.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            fail();
        }
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), sizeof(HANDLE) * handles_.size(), nullptr,
                                         nullptr)) {
            fail();
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return list_; }

  private:
    [[noreturn]] static void fail() {
        throw RunError("cannot prepare child process: " + system_message(::GetLastError()));
    }
    std::array<HANDLE, 3> handles_;
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Reads of a pipe. The end of the stream is the child's end closing; a read of nothing, which a
// write of nothing gives, is not the end.
StreamRead reads_of(HANDLE pipe) {
    return [pipe](char* into, std::size_t room) -> std::optional<std::size_t> {
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(pipe, into, static_cast<DWORD>(room), &n, nullptr)) {
                if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
                return std::nullopt;
            }
            if (n > 0) return n;
        }
    };
}

void terminate_and_wait(HANDLE process) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
}

// A job object that holds the child and everything it starts, and ends them all when its last
// handle closes: at the end of the run, or when the suite itself ends, Ctrl+C included.
Handle make_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) {
        throw RunError("cannot prepare child process: " + system_message(::GetLastError()));
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        throw RunError("cannot prepare child process: " + system_message(::GetLastError()));
    }
    return job;
}

// Writes the input and closes the pipe; a child that ends without reading it all is no error.
void feed(Handle& in, std::string_view input) {
    while (!input.empty()) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 20));
        if (!::WriteFile(in.get(), input.data(), chunk, &n, nullptr)) break;
        input.remove_prefix(n);
    }
    in.reset();
}

// The child's process handle once it runs, whether it runs inside the job, and how many starts
// failed before it (under Wine only).
struct StartedChild {
    Handle process;
    bool in_job = false;
    int failed_starts = 0;
};

// Wine 8 (not Windows) now and then fails to start a process that inherits handles, under
// load: CreateProcessW returns ERROR_INTERNAL_ERROR because the new process died before it
// reported itself started to the wine server, which it does before any code of the program or
// of its DLLs runs. tests/faults/nested_launch_probe.cpp shows it without the suite: about one
// launch in 4,000 that inherits pipes, whether or not the suite's launches take turns, and none
// in 19,800 that inherit nothing; docs/platforms.md has the series. As nothing of the program
// ran, under Wine alone such a start is made again, up to three starts in all; a program that
// ran is never started again, and on Windows the error stands.
constexpr int wine_start_attempts = 3;

bool under_wine() {
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Starts `command` suspended, with the three pipe ends as its standard streams and no other
// handle inherited, puts it into `job` and lets it run; throws RunError when it cannot start.
StartedChild start_child(const Command& command, const Pipe& in, const Pipe& out, const Pipe& err,
                         const Handle& job) {
    const InheritedHandles inherited({in.read_end.get(), out.write_end.get(), err.write_end.get()});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.read_end.get();
    startup.StartupInfo.hStdOutput = out.write_end.get();
    startup.StartupInfo.hStdError = err.write_end.get();
    startup.lpAttributeList = inherited.get();

    const std::wstring program = widen(command.program);
    std::vector<std::wstring> arguments;
    for (const auto& argument : command.arguments) arguments.push_back(widen(argument));
    std::wstring line = windows::command_line(program, arguments);
    std::wstring environment = environment_block(command);
    const std::wstring directory =
        command.working_directory ? command.working_directory->wstring() : std::wstring();

    PROCESS_INFORMATION process{};
    // The program is named exactly: no search along PATH, no ".exe" added. It starts suspended,
    // so that it is in the job before it can start anything.
    if (command.program.empty()) {
        throw RunError("cannot run '': " + system_message(ERROR_FILE_NOT_FOUND));
    }
    int attempt = 1;
    for (;; ++attempt) {
        if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                                 CREATE_NO_WINDOW | CREATE_SUSPENDED,
                             environment.data(), directory.empty() ? nullptr : directory.c_str(),
                             &startup.StartupInfo, &process)) {
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR || !under_wine() || attempt == wine_start_attempts) {
            throw RunError("cannot run '" + command.program + "': " + system_message(error) +
                           (error == ERROR_INTERNAL_ERROR && attempt > 1
                                ? " (" + std::to_string(attempt) + " starts under Wine)"
                                : std::string()));
        }
    }
    StartedChild child{Handle(process.hProcess)};
    child.failed_starts = attempt - 1;
    const Handle thread(process.hThread);
    // Outside the job (where the system refuses it) the child alone is ended at the limit.
    child.in_job = ::AssignProcessToJobObject(job.get(), child.process.get()) != 0;
    ::ResumeThread(thread.get());
    return child;
}

}  // namespace

// A console control event reaches only a child that shares a console with the suite, which a
// child started without a window does not, and Wine delivers none: no signal is sent here.
bool RunningChild::send_now(ChildSignal) { return false; }

std::int64_t RunningChild::process_id() const {
    return ::GetProcessId(reinterpret_cast<HANDLE>(native_));
}

bool RunningChild::shows_handled(ChildSignal) { return true; }

// The jobs the child made end their processes as its handles to them close.
bool RunningChild::stop_now() {
    return ::TerminateProcess(reinterpret_cast<HANDLE>(native_), 1) != 0;
}

bool can_see_signal_handling() noexcept { return false; }

// A process cannot leave the job (breaking away is not allowed), so the job reaches all it started.
bool can_end_escaped_descendants() noexcept { return true; }

// Each run's job ends every process the run started: none outlives its run to be ended here.
std::vector<std::int64_t> end_every_child(std::chrono::nanoseconds /*bound*/) { return {}; }

unsigned cores_for_runs() noexcept { return std::max(1U, std::thread::hardware_concurrency()); }

RunResult run_process(const Command& command) {
    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    if (command.merge_stderr_into_stdout) {
        // A second handle of the stdout pipe: the stderr pipe's reader then sees its end at once.
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), out.write_end.get(), ::GetCurrentProcess(),
                               &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            throw RunError("cannot prepare child process: " + system_message(::GetLastError()));
        }
        err.write_end.reset(copy);
    }
    make_inheritable(in.read_end);
    make_inheritable(out.write_end);
    make_inheritable(err.write_end);

    const Handle job = make_job();
    const auto started = std::chrono::steady_clock::now();
    const StartedChild started_child = start_child(command, in, out, err, job);
    const Handle& child = started_child.process;
    const bool in_job = started_child.in_job;
    // The child holds its own copies now; ours must go, or the readers never see the end.
    in.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();

    RunResult result;
    result.failed_starts = started_child.failed_starts;
    const auto stop_all = [job = job.get(), process = child.get(), in_job] {
        if (!in_job || !::TerminateJobObject(job, 1)) ::TerminateProcess(process, 1);
    };
    std::optional<Deadline> deadline;
    try {
        deadline.emplace(command.time_limit, stop_all);
    } catch (const RunError&) {
        stop_all();
        terminate_and_wait(child.get());
        throw;
    }
    OutputReaders readers(reads_of(out.read_end.get()), reads_of(err.read_end.get()),
                          result.stdout_bytes, result.stderr_bytes,
                          [process = child.get()] { terminate_and_wait(process); });
    RunningChild running(reinterpret_cast<std::intptr_t>(child.get()), started);
    if (command.while_running) {
        try {
            running.start(command.while_running);
        } catch (const RunError&) {
            stop_all();
            terminate_and_wait(child.get());
            throw;
        }
    }
    feed(in.write_end, command.input);

    const bool waited = ::WaitForSingleObject(child.get(), INFINITE) == WAIT_OBJECT_0;
    result.signals_sent = running.finish();
    const DWORD wait_error = waited ? 0 : ::GetLastError();
    DWORD code = 0;
    const bool got_code = waited && ::GetExitCodeProcess(child.get(), &code);
    // What the child started ends with it (its code is already taken), and lets go of its
    // streams; outside the job it may hold them open still, which the deadline covers.
    if (waited && in_job) (void)::TerminateJobObject(job.get(), 1);
    readers.join();
    result.timed_out = deadline->finish();
    result.elapsed = std::chrono::steady_clock::now() - started;
    if (!waited || !got_code) {
        throw RunError("cannot wait for '" + command.program +
                       "': " + system_message(waited ? ::GetLastError() : wait_error));
    }
    result.exit_code = static_cast<std::int32_t>(code);
    return result;
}

std::string_view ending_signal_name(const RunResult&) { return {}; }

std::string describe_ending(const RunResult& result) {
    std::ostringstream out;
    if (result.timed_out) {
        out << "killed at the time limit, with every process it started (its job object ended)";
        return out.str();
    }
    out << "exit code " << result.exit_code;
    if (result.exit_code < 0) {
        // A crash: the code is an NTSTATUS, which reads best in hex.
        std::array<char, 16> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%08lX",
                      static_cast<unsigned long>(static_cast<std::uint32_t>(result.exit_code)));
        out << " (" << hex.data() << ")";
    }
    return out.str();
}

}  // namespace golden_live

// A minimal program for the one failure seen only under Wine: a launch nested inside one of the
// suite's (the fault tool starting the real tool) failing with ERROR_INTERNAL_ERROR under load.
// It takes our launching code out of the question or points at it. Run (Windows build, by hand):
//   nested_launch_probe outer WAY ROUNDS THREADS
// THREADS threads each start "nested_launch_probe middle WAY" ROUNDS times through the suite's
// run_process, as the suite starts the fault tool; each middle process starts "leaf" once, WAY
// being "ours" (run_process: pipes, a handle list, a job, started suspended, and under Wine a
// failed start made again, which it counts) or "bare" (a plain
// CreateProcessW that inherits nothing, no job) or "parts:LETTERS", run_process's parts one by
// one (see launch_with); "allbare" and "parts:" start the middles that way too, so that no launch
// goes through run_process. It prints how many nested launches failed and why, and how many of its
// own launches did: if "bare" fails like "ours", the fault is Wine's.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "windows_text.h"

namespace {

using golden_live::windows::command_line;
using golden_live::windows::narrow;
using golden_live::windows::system_message;
using golden_live::windows::widen;

std::string own_path() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return narrow(path);
}

// Starts the probe with `arguments`, nothing inherited and no job, and waits for it: "ok" or why
// not ("error ..." when it could not start).
std::string launch_bare(const std::string& self, const std::vector<std::wstring>& arguments) {
    const std::wstring program = widen(self);
    std::wstring line = command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process)) {
        const DWORD error = ::GetLastError();
        return "error " + std::to_string(error) + " " + system_message(error);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code == 0 ? "ok" : "ended with " + std::to_string(code);
}

// Starts the leaf as run_process does, with only the parts `parts` names: 'p' the three pipe
// ends as its standard handles (inherited), 'h' inheritance limited to them by a handle list,
// 's' started suspended and resumed after, 'j' put into a job that ends it when closed.
std::string launch_with(const std::string& self, const std::string& parts,
                        const std::vector<std::wstring>& arguments) {
    const auto has = [&](char part) { return parts.find(part) != std::string::npos; };
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in[2] = {}, out[2] = {}, err[2] = {};
    if (has('p') && (!::CreatePipe(&in[0], &in[1], &inheritable, 0) ||
                     !::CreatePipe(&out[0], &out[1], &inheritable, 0) ||
                     !::CreatePipe(&err[0], &err[1], &inheritable, 0))) {
        return "error creating pipes " + std::to_string(::GetLastError());
    }
    HANDLE listed[3] = {in[0], out[1], err[1]};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (has('p')) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = in[0];
        startup.StartupInfo.hStdOutput = out[1];
        startup.StartupInfo.hStdError = err[1];
    }
    std::vector<char> storage;
    if (has('h')) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
            !::UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                         PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed, sizeof listed,
                                         nullptr, nullptr)) {
            return "error preparing the handle list " + std::to_string(::GetLastError());
        }
    }
    const std::wstring program = widen(self);
    std::wstring line = command_line(program, arguments);
    const DWORD flags = CREATE_NO_WINDOW | (has('s') ? CREATE_SUSPENDED : 0) |
                        (has('h') ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION process{};
    std::string said = "ok";
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, has('p') ? TRUE : FALSE,
                          flags, nullptr, nullptr, &startup.StartupInfo, &process)) {
        const DWORD error = ::GetLastError();
        said = "error " + std::to_string(error) + " " + system_message(error);
    } else {
        HANDLE job = nullptr;
        if (has('j')) {
            job = ::CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits);
            ::AssignProcessToJobObject(job, process.hProcess);
        }
        if (has('s')) ::ResumeThread(process.hThread);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        ::GetExitCodeProcess(process.hProcess, &code);
        if (code != 0) said = "ended with " + std::to_string(code);
        // What the child wrote is a line at most, which the pipe holds without a reader.
        DWORD waiting = 0;
        if (code != 0 && has('p') &&
            ::PeekNamedPipe(out[0], nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string report(waiting, '\0');
            DWORD n = 0;
            if (::ReadFile(out[0], report.data(), waiting, &n, nullptr)) {
                report.resize(n);
                said += ": " + report;
            }
        }
        if (job != nullptr) ::CloseHandle(job);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (has('h')) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    for (HANDLE handle : {in[0], in[1], out[0], out[1], err[0], err[1]})
        if (handle != nullptr) ::CloseHandle(handle);
    return said;
}

std::string launch_ours(const std::string& self) {
    try {
        const golden_live::RunResult result =
            golden_live::run_process(golden_live::command_of(self, {"leaf"}));
        if (result.exit_code != 0) return "leaf ended with " + std::to_string(result.exit_code);
        return result.failed_starts == 0
                   ? "ok"
                   : "ok, started again after " + std::to_string(result.failed_starts) +
                         " failed start(s)";
    } catch (const golden_live::RunError& error) {
        return std::string("error ") + error.what();
    }
}

int outer(const std::string& self, const std::string& way, int rounds, int threads) {
    std::mutex lock;
    std::map<std::string, int> nested;  // what each middle process said, and how often
    std::map<std::string, int> own;     // this process's own launches that failed
    std::vector<double> seconds;        // each of this process's own launches, start to end
    int own_started_again = 0;          // own starts that failed and were made again (Wine)
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                std::string said;
                std::string failed;
                if (way == "allbare" || way.starts_with("parts:")) {
                    // No run_process anywhere: the middle's exit code is its report.
                    const std::string started =
                        way == "allbare"
                            ? launch_bare(self, {L"middle", L"bare"})
                            : launch_with(self, way.substr(6), {L"middle", widen(way)});
                    const std::lock_guard hold(lock);
                    ++(started.starts_with("error") ? own[started] : nested[started]);
                    continue;
                }
                try {
                    const golden_live::RunResult result =
                        golden_live::run_process(golden_live::command_of(self, {"middle", way}));
                    const std::lock_guard hold(lock);
                    seconds.push_back(std::chrono::duration<double>(result.elapsed).count());
                    own_started_again += result.failed_starts;
                    said = result.stdout_bytes.view().empty()
                               ? "no report, exit " + std::to_string(result.exit_code)
                               : std::string(result.stdout_bytes.view());
                } catch (const golden_live::RunError& error) {
                    failed = error.what();
                }
                const std::lock_guard hold(lock);
                if (!failed.empty()) ++own[failed];
                if (!said.empty()) ++nested[said];
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    int failures = 0;
    std::sort(seconds.begin(), seconds.end());
    std::printf("way %s: %d nested launches; own launches took %.2f s (median), %.2f s (longest)\n",
                way.c_str(), rounds * threads, seconds.empty() ? 0 : seconds[seconds.size() / 2],
                seconds.empty() ? 0 : seconds.back());
    for (const auto& [what, count] : nested) {
        std::printf("  nested %5d  %s\n", count, what.c_str());
        if (!what.starts_with("ok")) failures += count;
    }
    if (own_started_again > 0) {
        std::printf("  own    %5d  failed starts made again by run_process\n", own_started_again);
    }
    for (const auto& [what, count] : own) {
        std::printf("  own    %5d  %s\n", count, what.c_str());
        failures += count;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string way = argc > 2 ? argv[2] : "";
    if (mode == "leaf") return 0;
    const std::string self = own_path();
    const bool known_way =
        way == "bare" || way == "ours" || way == "allbare" || way.starts_with("parts:");
    if (mode == "middle" && known_way) {
        const std::string said = way == "bare"   ? launch_bare(self, {L"leaf"})
                                 : way == "ours" ? launch_ours(self)
                                                 : launch_with(self, way.substr(6), {L"leaf"});
        std::fwrite(said.data(), 1, said.size(), stdout);
        return said.starts_with("ok") ? 0 : 1;
    }
    if (mode == "outer" && known_way && argc == 5) {
        return outer(self, way, std::atoi(argv[3]), std::atoi(argv[4]));
    }
    std::fprintf(
        stderr, "usage: nested_launch_probe outer bare|allbare|ours|parts:[phsj] ROUNDS THREADS\n");
    return 2;
}

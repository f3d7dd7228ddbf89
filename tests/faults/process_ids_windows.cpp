// Processes by id on Windows: a handle opened on the id, whose signalled state is the end of
// the process.
#include <windows.h>

#include "process_ids.h"

namespace faults::process_ids {
namespace {

// A handle on the process with `access`, or nullptr when it is gone (or not ours to open).
HANDLE open(ProcessId id, DWORD access) {
    if (id <= 0) return nullptr;
    return ::OpenProcess(access, FALSE, static_cast<DWORD>(id));
}

}  // namespace

bool running(ProcessId id) {
    const HANDLE process = open(id, SYNCHRONIZE);
    if (process == nullptr) return false;
    const bool still = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return still;
}

bool end(ProcessId id) {
    const HANDLE process = open(id, SYNCHRONIZE | PROCESS_TERMINATE);
    if (process == nullptr) return !running(id);
    // Exit code 9, as the fault tool's own "killed" ending: a killer's choice, echoing SIGKILL.
    (void)::TerminateProcess(process, 9);
    const bool ended = ::WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

}  // namespace faults::process_ids

// Ctrl+C noted rather than obeyed on Windows: the console's control events set the status to
// exit with.
#include <windows.h>

#include <atomic>

#include "interruption.h"

namespace golden_live {
namespace {

std::atomic<int> noted{0};

BOOL WINAPI note(DWORD event) {
    // As POSIX shells report SIGINT and SIGTERM.
    noted.store(event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}

}  // namespace

void note_interruptions() { (void)::SetConsoleCtrlHandler(note, TRUE); }

int noted_interruption() noexcept { return noted.load(); }

}  // namespace golden_live

// Ctrl+C noted rather than obeyed on POSIX systems: SIGINT and SIGTERM set the status to exit with.
#include <signal.h>

#include <atomic>

#include "interruption.h"

namespace golden_live {
namespace {

std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

void note(int signal) { noted.store(128 + signal, std::memory_order_relaxed); }

}  // namespace

void note_interruptions() {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = note;
        sigemptyset(&action.sa_mask);
        (void)::sigaction(signal, &action, nullptr);
    }
}

int noted_interruption() noexcept { return noted.load(std::memory_order_relaxed); }

}  // namespace golden_live

// What the POSIX run facility does differently on Linux and on other POSIX systems: making
// close-on-exec pipes, keeping every other descriptor out of the child, watching for a child's
// end, and seeing whether a child handles a signal.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <shared_mutex>

namespace golden_live::posix_spawn_setup {

/// A new pipe, both ends close-on-exec and above descriptor 2. Throws RunError.
std::array<int, 2> make_pipe();

/// Adds to the spawn set-up what keeps the parent's other descriptors out of the child; returns
/// the spawn flags it needs on top of the caller's.
short keep_other_descriptors_out(posix_spawn_file_actions_t& actions);

/// Held while the child is spawned: where pipes cannot be made close-on-exec atomically, it
/// keeps another thread's half-made pipe from leaking into this child.
std::shared_lock<std::shared_mutex> hold_while_spawning();

/// A descriptor that polls readable once the child `pid` has ended (Linux: its pidfd), for a wait
/// with a bound; -1 where the system has none. The caller closes it.
int open_end_watch(pid_t pid);

/// Whether the system shows which signals a running process blocks and catches (Linux: in
/// /proc/PID/status).
bool sees_signal_handling() noexcept;

/// Whether the process `pid` shows `signal` blocked, caught or waited for in sigtimedwait; true
/// where the system does not show it, and false when it cannot be read (the process is gone).
bool shows_signal_handled(pid_t pid, int signal);

}  // namespace golden_live::posix_spawn_setup

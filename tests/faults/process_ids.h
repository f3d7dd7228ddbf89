// Processes known only by their id, as a test finds them in a file a tool wrote: whether one
// still runs, and ending it, so that what a run left behind can be named and need not outlive
// the test.
#pragma once

#include <cstdint>

namespace faults::process_ids {

/// A process id as the system gives it (a pid on POSIX, a process id on Windows).
using ProcessId = std::int64_t;

/// Whether the process still runs: it exists, and (where the system shows it) is not a zombie
/// waiting for its parent to reap it.
bool running(ProcessId id);

/// Kills the process (SIGKILL; on Windows TerminateProcess with exit code 9) and waits up to a
/// few seconds for it to stop running; returns whether it did.
bool end(ProcessId id);

}  // namespace faults::process_ids

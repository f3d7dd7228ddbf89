// Ctrl+C noted rather than obeyed, for a program that ends its children and its own work before
// it exits: SIGINT and SIGTERM on POSIX (interruption_posix.cpp); Ctrl+C, Ctrl+Break and the
// console's closing on Windows (interruption_windows.cpp).
#pragma once

namespace golden_live {

/// From now on an interruption is noted instead of ending the program. Called before the first
/// run_process, it also keeps the run's own guard (which would end the program) away.
void note_interruptions();

/// The exit status for the interruption noted: 130 for Ctrl+C (SIGINT), 143 for SIGTERM (on
/// Windows: Ctrl+Break and the console's closing); 0 while none came.
int noted_interruption() noexcept;

}  // namespace golden_live

// golden_bless, the program: its command line, the golden cases' runs, the case files' and
// transcripts' write mode, and --review's questions (see golden_bless.cpp for its usage).
#pragma once

namespace golden_live {

/// Runs golden_bless with its command line and returns its exit status.
int run_golden_bless(int argc, char** argv);

}  // namespace golden_live

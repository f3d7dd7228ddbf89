// golden_bless, the program: its command line, the golden cases' runs, the case files' and
// transcripts' write mode, and --review's questions (see golden_bless.cpp for its usage).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace golden_live {

/// Stores one blessed file as --write does: written, its folders made first (a new file of an
/// expected tree), or removed when `removes`; the system's error, empty when stored.
std::string store_blessed(const std::filesystem::path& path, std::string_view text, bool removes);

/// Runs golden_bless with its command line and returns its exit status.
int run_golden_bless(int argc, char** argv);

}  // namespace golden_live

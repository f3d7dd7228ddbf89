// What the reliability tests share beyond the suite's run_process(): the tool's commands, a run
// that watches for sanitizer reports, wrapper programs, scaled counts and whole-file
// reading/writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace reliability {

/// `<tool> live <words...>` in the sandbox `home` (see golden_live::live_command).
golden_live::Command live(const std::filesystem::path& home, const std::vector<std::string>& words);

/// Runs `command` through the suite's run_process(). A sanitizer report on its stderr fails the
/// test.
golden_live::RunResult run_checked(const golden_live::Command& command);

/// `command` run by a wrapper program: `<wrapper> <setting> <program> <arguments...>`, as
/// kill_after and rlimit_exec take it.
golden_live::Command wrapped(const std::string& wrapper, const std::string& setting,
                             golden_live::Command command);

/// A count from the environment variable `name`, else `fallback` (tests scale down under
/// sanitizers this way).
int scaled_count(const char* name, int fallback);

/// The stored bytes of a file, or nullopt when it does not exist.
std::optional<std::string> read_bytes(const std::filesystem::path& path);

/// Creates or replaces a file (and its missing directories) with `bytes`.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace reliability

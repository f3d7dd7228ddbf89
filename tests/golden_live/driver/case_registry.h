// Registering the files of every case format with GoogleTest, each file one test of its format's
// suite (case files in golden_cases, Markdown files in golden_docs).
#pragma once

#include <filesystem>

namespace golden_live {

/// Registers each file of each format under `cases_directory` (and the project's documents of
/// `project_root`) as a test, or with paths among the arguments (what GoogleTest and `-j` leave of
/// them) only the files they name (see discover_named); runs the ones the arguments select and
/// returns the exit status, 2 when a path names nothing to run.
int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv);

/// Whether the arguments ask for help (`-h`, `--help`); --watch or not, help is all it does.
bool asks_for_help(int argc, char** argv);

/// Prints golden_cases' own usage on stdout, every option and setting with its default, then
/// GoogleTest's flags; returns 0.
int show_case_help(int argc, char** argv);

}  // namespace golden_live

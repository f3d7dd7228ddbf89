// Registering the case files and the Markdown transcripts with GoogleTest, each file one test:
// case files in the suite golden_cases, Markdown files in golden_docs.
#pragma once

#include <filesystem>

namespace golden_live {

inline constexpr const char* case_suite_name = "golden_cases";
inline constexpr const char* docs_suite_name = "golden_docs";

/// Registers each case file under `cases_directory` and each transcript of `project_root` as a
/// test, or with paths among the arguments (what GoogleTest and `-j` leave of them) only the files
/// they name (see discover_named); runs the ones the arguments select and returns the exit
/// status, 2 when a path names nothing to run.
int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv);

}  // namespace golden_live

// Registering the case files and the Markdown transcripts with GoogleTest, each file one test:
// case files in the suite golden_cases, Markdown files in golden_docs.
#pragma once

#include <filesystem>

namespace golden_live {

inline constexpr const char* case_suite_name = "golden_cases";
inline constexpr const char* docs_suite_name = "golden_docs";

/// Finds the case files under `cases_directory` and the transcripts of `project_root`,
/// registers each as a test, runs the ones the arguments select and returns the exit status.
int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv);

}  // namespace golden_live

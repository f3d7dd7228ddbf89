// Baseline runs kept between the test processes of one CTest run, in a folder CTest empties first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "suite_report.h"

namespace faults {

/// What a baseline run came to: the run, or why the suite did not run against the tool.
struct BaselineOutcome {
    std::optional<SuiteRun> run;
    std::string error;
};

/// The folder GOLDEN_LIVE_BASELINE_CACHE names, where a baseline made by one test process is
/// found by the others of the same CTest run (the fault tests' set-up test empties it first);
/// none when unset, and each process makes its own.
std::optional<std::filesystem::path> baseline_cache_folder();

/// The outcome stored for `suite` against `tool` in `folder`; none when there is none, or when
/// what is there cannot be read whole.
std::optional<BaselineOutcome> load_baseline(const std::filesystem::path& folder,
                                             const std::string& suite, const std::string& tool);

/// Stores `outcome` for `suite` against `tool` in `folder`, whole or not at all (written aside,
/// then renamed into place); a folder that cannot be written is left as it is.
void store_baseline(const std::filesystem::path& folder, const std::string& suite,
                    const std::string& tool, const BaselineOutcome& outcome);

}  // namespace faults

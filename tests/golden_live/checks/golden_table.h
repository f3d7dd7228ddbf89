// The runs whose expectations are golden files: one table that the checks and the bless program
// both run from, so the two never drift apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "sandbox_home.h"

namespace golden_live {

struct GoldenCase {
    /// The stem of its golden files; its check is named "golden_" and this.
    std::string_view name;
    /// The arguments after `live`.
    std::vector<std::string_view> arguments;
    /// Stops the check with this, ": " and the error when the tool cannot be run.
    std::string_view run_failure_message;
    /// Whether a `<case>.stdout` golden file holds the tool's whole stdout.
    bool golden_stdout = false;
    /// Lays out the case's fixtures in the sandbox, or nothing.
    void (*fixture)(const SandboxHome& home) = nullptr;
};

/// Every golden case, in the order the checks are defined.
std::span<const GoldenCase> golden_table();

/// The case named `name`; the table holds every name the checks use.
const GoldenCase& golden_case(std::string_view name);

/// Lays out the case's fixtures in `home` and prepares its command: `<tool> live` and the case's
/// arguments, in the suite's own working directory.
Command golden_case_command(const GoldenCase& golden, const SandboxHome& home);

/// What one golden case's run gave, for golden_bless to write: how it ended, as a failure says
/// it, and its exit code and streams.
struct GoldenRun {
    std::string ending;
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

/// Runs the case as its check runs it: its sandbox, its fixtures, one run of the tool; stops as
/// the check stops when the tool cannot be run.
GoldenRun run_golden_case(const GoldenCase& golden);

}  // namespace golden_live

// The tool under test: where it is, the prepared `<tool> live` command, and one traced run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "child_process.h"

namespace golden_live {

/// VANTLE_BINARY when present and valid UTF-8 (unchanged, possibly empty), else the built tool.
/// Read anew at every call.
std::string tool_binary();

/// `<tool> live` with HOME and USERPROFILE set to the sandbox and QEL_HOME to `<home>/.qel`,
/// for the child only.
Command live_command(const std::filesystem::path& home);

/// Runs a prepared command once. When the run cannot start, the check stops with
/// `run_failure_message`, ": " and the error's description. While the ToolRun lives, any
/// failure of the check also shows the tool's arguments, working directory and ending.
class ToolRun {
  public:
    ToolRun(const Command& command, std::string_view run_failure_message,
            std::source_location where = std::source_location::current());
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    [[nodiscard]] const RunResult& result() const noexcept { return result_; }
    [[nodiscard]] std::int32_t exit_code() const noexcept { return result_.exit_code; }
    [[nodiscard]] std::string_view stdout_bytes() const noexcept {
        return result_.stdout_bytes.view();
    }
    /// The text views: UTF-8 with each ill-formed subpart replaced by U+FFFD.
    [[nodiscard]] std::string stdout_text() const;
    [[nodiscard]] std::string stderr_text() const;

  private:
    RunResult result_;
    std::optional<testing::ScopedTrace> trace_;
};

/// The trace shown with a failed check: argument list, working directory, how the tool ended.
std::string describe_run(const Command& command, const RunResult& result);

}  // namespace golden_live

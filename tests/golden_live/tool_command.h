// The tool under test: where it is, the prepared `<tool> live` command, and one traced run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "child_process.h"
#include "text.h"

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
    /// The text views: UTF-8 with each ill-formed subpart replaced by U+FFFD. A stream is
    /// decoded once, on first use, and is copied only when it needs repair.
    [[nodiscard]] std::string_view stdout_text() const;
    [[nodiscard]] std::string_view stderr_text() const;

  private:
    RunResult result_;
    mutable std::optional<LenientText> stdout_text_;
    mutable std::optional<LenientText> stderr_text_;
    std::optional<testing::ScopedTrace> trace_;
};

/// While it lives, ToolRun on this thread hands its command to `runner` instead of launching
/// it: the seam through which a check's judging can be fed any outcome without a process (the
/// judge's fuzz target). The checks themselves never use it.
class ScopedToolRunner {
  public:
    using Runner = std::function<RunResult(const Command&)>;
    explicit ScopedToolRunner(Runner runner);
    ScopedToolRunner(const ScopedToolRunner&) = delete;
    ScopedToolRunner& operator=(const ScopedToolRunner&) = delete;
    ~ScopedToolRunner();

  private:
    Runner runner_;
    Runner* previous_;
};

/// The trace shown with a failed check: argument list, working directory, how the tool ended.
std::string describe_run(const Command& command, const RunResult& result);

}  // namespace golden_live

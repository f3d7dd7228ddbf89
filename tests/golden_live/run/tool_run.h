// The tool under test: where it is, the prepared `<tool> live` command, and one traced run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "child_process.h"
#include "failure_trace.h"
#include "json_reading.h"
#include "text.h"

namespace golden_live {

/// VANTLE_BINARY when present and valid UTF-8 (unchanged, possibly empty), else the built tool.
/// Read anew at every call.
std::string tool_binary();

/// `<tool> live` with HOME and USERPROFILE set to the sandbox and QEL_HOME to `<home>/.qel`,
/// for the child only.
Command live_command(const std::filesystem::path& home);

/// The longest time limit GOLDEN_LIVE_TIMEOUT may set: 366 days, in seconds. A run's limit is
/// kept as a count of nanoseconds, which this leaves far from overflowing.
inline constexpr long long longest_run_time_limit_seconds = 366LL * 24 * 3600;

/// The time limit of each run: GOLDEN_LIVE_TIMEOUT in seconds (a decimal number above 0 and at
/// most longest_run_time_limit_seconds), read anew at every run; unset or empty means no limit.
/// Stops the check on any other value, saying which values are accepted, at `where`.
std::optional<std::chrono::nanoseconds> run_time_limit(
    std::source_location where = std::source_location::current());

/// A run's time limit and where it was set, as messages name it.
struct TimeLimit {
    std::chrono::nanoseconds limit{};
    /// "GOLDEN_LIVE_TIMEOUT", or the key and place of a limit of the run's own:
    /// "time_limit, tests/cases/x.toml:4".
    std::string source;
    /// "2 s (time_limit, tests/cases/x.toml:4)"
    [[nodiscard]] std::string text() const;
};

/// What a ToolRun may be given beyond its command and its run-failure message.
struct RunSettings {
    /// A limit of the run's own, in place of run_time_limit()'s (GOLDEN_LIVE_TIMEOUT is then not
    /// read).
    std::optional<TimeLimit> time_limit;
    /// For a run that met its limit, the first line of the failure in place of
    /// "<run_failure_message>: timed out after N s (...)", when it returns one: what the run was
    /// still waiting for, say.
    std::function<std::string(const RunResult&, const TimeLimit&)> timed_out_message;
};

/// The longest time limit a run of the check `check` ("suite.name") has had in this process, as
/// TimeLimit::text() says it; nothing when none of its runs had one (or it ran no tool).
std::optional<std::string> time_limit_of_check(const std::string& check);

/// Runs a prepared command once, within its time limit (run_time_limit()'s unless `settings`
/// gives one). When the run cannot start, the check stops with `run_failure_message`, ": " and
/// the error's description; when it passes its limit, with `run_failure_message`, ": timed out
/// after N s" and the limit's source in parentheses ("(GOLDEN_LIVE_TIMEOUT)"). While the ToolRun
/// lives, a failure of the check also shows what the tool printed, how it ended and how to run
/// it again (see describe_tool_run). A run that takes over half its limit says so on stdout,
/// naming the limit, passing or not.
class ToolRun : private TraceSource {
  public:
    ToolRun(const Command& command, std::string_view run_failure_message,
            std::source_location where = std::source_location::current())
        : ToolRun(command, run_failure_message, RunSettings{}, where) {}
    ToolRun(const Command& command, std::string_view run_failure_message,
            const RunSettings& settings,
            std::source_location where = std::source_location::current());
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    ~ToolRun();

    [[nodiscard]] const Command& command() const noexcept { return command_; }
    [[nodiscard]] const RunResult& result() const noexcept { return result_; }
    [[nodiscard]] std::int32_t exit_code() const noexcept { return result_.exit_code; }
    [[nodiscard]] std::string_view stdout_bytes() const noexcept {
        return result_.stdout_bytes.view();
    }
    /// The text views: UTF-8 with each ill-formed subpart replaced by U+FFFD. A stream is
    /// decoded once, on first use, and is copied only when it needs repair.
    [[nodiscard]] std::string_view stdout_text() const;
    [[nodiscard]] std::string_view stderr_text() const;

    /// The document parsed from stdout, which failures then show in place of stdout.
    void note_document(const Json& document) noexcept { document_ = &document; }
    [[nodiscard]] const Json* document() const noexcept { return document_; }

  private:
    Command command_;
    std::optional<TimeLimit> time_limit_;
    RunResult result_;
    mutable std::optional<LenientText> stdout_text_;
    mutable std::optional<LenientText> stderr_text_;
    const Json* document_ = nullptr;

    void describe(const FailureDetails& details, std::string& trace) const override;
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

}  // namespace golden_live

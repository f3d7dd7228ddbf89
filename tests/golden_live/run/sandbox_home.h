// The sandbox home: a private temporary directory standing in for the tool's home during one
// check, seeded with the agent host's settings file, removed on every way out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "failure_trace.h"
#include "platform.h"

namespace golden_live {

class SandboxHome : private TraceSource {
  public:
    /// Makes a new directory under the system temporary directory, private to the user. Stops
    /// the check when that fails. While it lives, a failure of the check says what becomes of it.
    SandboxHome();
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    SandboxHome(SandboxHome&& other) noexcept;
    SandboxHome& operator=(SandboxHome&&) = delete;
    /// Removes the directory recursively, errors ignored; but keeps it when a failure was
    /// recorded on this thread while it lived and GOLDEN_LIVE_KEEP_SANDBOX=1 was set when it was
    /// made.
    ~SandboxHome();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
    bool keep_when_failed_ = false;
    std::uint64_t failures_before_ = 0;  ///< failures recorded on this thread when it was made

    void describe(const FailureDetails& details, std::string& trace) const override;
};

/// The settings text naming the tool: backslashes become slashes; a double quote or a control
/// character is escaped as JSON requires; everything else stands as it is.
std::string settings_json(std::string_view tool_path);

/// A new sandbox holding exactly `.claude/settings.json`; stops the check on failure.
SandboxHome setup_home();

}  // namespace golden_live

// The sandbox home: a private temporary directory standing in for the tool's home during one
// check, seeded with the agent host's settings file, removed on every way out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform.h"

namespace golden_live {

class SandboxHome {
  public:
    /// Makes a new directory under the system temporary directory, private to the user. Stops
    /// the check when that fails.
    SandboxHome();
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    SandboxHome(SandboxHome&& other) noexcept;
    SandboxHome& operator=(SandboxHome&&) = delete;
    /// Removes the directory recursively, unless it is to be kept; errors are ignored.
    ~SandboxHome();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    /// Leaves the directory in place when the sandbox ends (a failed check's, on request).
    void keep() noexcept { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
    SandboxHome* previous_ = nullptr;  ///< the sandbox live on this thread before this one
};

/// The settings text naming the tool: backslashes become slashes; a double quote or a control
/// character is escaped as JSON requires; everything else stands as it is.
std::string settings_json(std::string_view tool_path);

/// A new sandbox holding exactly `.claude/settings.json`; stops the check on failure.
SandboxHome setup_home();

}  // namespace golden_live

// The sandbox home: a private temporary directory standing in for the tool's home during one
// check, seeded with the agent host's settings file, removed on every way out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace golden_live {

class SandboxHome {
  public:
    /// Makes a new directory under the system temporary directory (mode 0700). Stops the check
    /// when that fails.
    SandboxHome();
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    SandboxHome(SandboxHome&& other) noexcept;
    SandboxHome& operator=(SandboxHome&&) = delete;
    /// Removes the directory recursively; errors are ignored.
    ~SandboxHome();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

/// The settings text naming the tool: backslashes become slashes; a double quote or a control
/// character is escaped as JSON requires; everything else stands as it is.
std::string settings_json(std::string_view tool_path);

/// A new sandbox holding exactly `.claude/settings.json`; stops the check on failure.
SandboxHome setup_home();

/// Removes `root` and everything under it without following a symbolic link anywhere: links
/// are removed, never their targets. Directories without write or search permission are
/// opened up first. Returns false when anything could not be removed.
bool remove_tree(const std::filesystem::path& root) noexcept;

}  // namespace golden_live

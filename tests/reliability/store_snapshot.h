// A snapshot of a directory tree (kinds, modes, contents, link targets) for "nothing changed".
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace reliability {

/// Relative path -> description; symbolic links are recorded, never followed.
using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot(const std::filesystem::path& root);

/// The paths whose descriptions differ, for a failure message.
std::string difference(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace reliability

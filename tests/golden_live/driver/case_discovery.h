// Finding the files of each case format, and the test names they run under.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "case_format.h"

namespace golden_live {

/// One file found, with the name the runner knows it by.
struct DiscoveredFile {
    std::filesystem::path path;
    std::string relative;  ///< "/"-separated, from the directory searched (or the project)
    std::string name;      ///< unique and safe in --gtest_filter: only [A-Za-z0-9_]
    /// Set when another file maps to the same name: both fail with this.
    std::string collision;
    const CaseFormat* format = nullptr;  ///< the format that takes it
    /// The listing of its folder, when it was listed to find it and its format has companions:
    /// those it does not hold are not looked for.
    std::shared_ptr<const FolderListing> listing;
};

/// A path's test name: the relative path without its extension, each byte other than
/// A-Z, a-z and 0-9 turned into '_' ("pick-spec/resolve.toml" -> "pick_spec_resolve").
std::string case_name(std::string_view relative_path);

/// Marks the files whose names collide; the second and later of them get `_2`, `_3`, ...
/// appended so that each is still registered (and fails, saying why).
void mark_collisions(std::vector<DiscoveredFile>& files);

/// Every file of `format` under `folder` that holds cases, and for a format of the project's
/// documents also README.md and docs/*.md of `project_root` (named from it), by relative path.
std::vector<DiscoveredFile> discover_files(const CaseFormat& format,
                                           const std::filesystem::path& folder,
                                           const std::filesystem::path& project_root);

/// Every case file (`*.toml`) under `directory` (none when it does not exist), by relative path.
std::vector<DiscoveredFile> discover_case_files(const std::filesystem::path& directory);

/// The project's README.md, docs/*.md and the Markdown files under tests/cases that hold a
/// console block, by relative path.
std::vector<DiscoveredFile> discover_transcripts(const std::filesystem::path& project_root);

/// What `golden_cases PATH...` runs: the files named that a format takes, a folder standing for
/// every file under it that holds cases. A file of a documents format is named from
/// `project_root`, any other from `cases_directory`, when it lies inside; else from its path as
/// given. A file named twice counts once.
struct NamedFiles {
    std::vector<DiscoveredFile> files;  ///< sorted and marked within each format
    /// A path that is missing, or names a file that no format takes, each "<path>: why".
    std::vector<std::string> errors;
    /// The files of `format`, in their order.
    [[nodiscard]] std::vector<DiscoveredFile> of(const CaseFormat& format) const;
};
NamedFiles discover_named(const std::vector<std::string>& paths,
                          const std::filesystem::path& cases_directory,
                          const std::filesystem::path& project_root);

}  // namespace golden_live

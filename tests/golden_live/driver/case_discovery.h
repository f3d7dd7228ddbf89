// Finding the case files and the Markdown transcripts, and the test names they run under.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "case_file.h"

namespace golden_live {

/// One file found, with the name the runner knows it by.
struct DiscoveredFile {
    std::filesystem::path path;
    std::string relative;  ///< "/"-separated, from the directory searched (or the project)
    std::string name;      ///< unique and safe in --gtest_filter: only [A-Za-z0-9_]
    /// Set when another file maps to the same name: both fail with this.
    std::string collision;
    /// Which siblings a case may have, when its folder was listed to find it.
    std::optional<SiblingsListed> siblings;
};

/// A path's test name: the relative path without its extension, each byte other than
/// A-Z, a-z and 0-9 turned into '_' ("pick-spec/resolve.toml" -> "pick_spec_resolve").
std::string case_name(std::string_view relative_path);

/// Marks the files whose names collide; the second and later of them get `_2`, `_3`, ...
/// appended so that each is still registered (and fails, saying why).
void mark_collisions(std::vector<DiscoveredFile>& files);

/// Every `*.toml` under `directory` (none when it does not exist), by relative path.
std::vector<DiscoveredFile> discover_case_files(const std::filesystem::path& directory);

/// The project's README.md, docs/*.md and the Markdown files under tests/cases that hold a
/// console block, by relative path.
std::vector<DiscoveredFile> discover_transcripts(const std::filesystem::path& project_root);

/// What `golden_cases PATH...` runs: the case files (`.toml`) and Markdown files named, a
/// folder standing for every case file and every Markdown file with a console block under it.
/// A file under `cases_directory` (a case) or `project_root` (Markdown) is named as discovery
/// names it; any other from its path as given. A file named twice counts once.
struct NamedFiles {
    std::vector<DiscoveredFile> cases;
    std::vector<DiscoveredFile> transcripts;
    /// A path that is missing, or names a file that is neither, each "<path>: why".
    std::vector<std::string> errors;
};
NamedFiles discover_named(const std::vector<std::string>& paths,
                          const std::filesystem::path& cases_directory,
                          const std::filesystem::path& project_root);

}  // namespace golden_live

// golden_cases --watch: runs the cases, then, at each change to their files or to the tool, again
// what the change touches, each round a golden_cases of its own, until Ctrl+C.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "change_watch.h"

namespace golden_live {

/// A watched place and what a change in it touches.
struct WatchRoot {
    enum class Holds {
        cases_and_markdown,  ///< case files with their siblings, and Markdown transcripts
        markdown,            ///< Markdown transcripts alone
        one_file,            ///< the one file `file` (a case with its siblings, or a transcript)
        golden_files,        ///< golden_live's golden files, which no case reads
        tool,                ///< the tool's binary, `file`
    };
    Holds holds = Holds::cases_and_markdown;
    std::filesystem::path path;  ///< the folder, absolute
    bool recursive = false;
    /// How a file under the folder is named to a round: this, "/", and its path from the folder.
    std::string given;
    std::filesystem::path file;  ///< one_file and tool: the file, absolute
};

/// Everything --watch watches.
struct WatchScope {
    std::vector<WatchRoot> roots;
    /// The folders to give the change watch, each once.
    [[nodiscard]] std::vector<WatchedFolder> folders() const;
};

/// What --watch watches for `paths` (as golden_cases takes them; none: the project's cases,
/// README.md, docs/*.md and golden files) and the tool at `tool`. Only the folders that exist
/// are watched, but for a named path's and the tool's.
WatchScope watch_scope(const std::vector<std::string>& paths,
                       const std::filesystem::path& cases_directory,
                       const std::filesystem::path& project_root, const std::string& tool);

/// What one round runs, and why.
struct RoundPlan {
    /// The paths first given, or, without any, every case and transcript: for a new tool.
    bool everything = false;
    std::vector<std::string> paths;    ///< else these files, as a round is given them
    std::vector<std::string> changed;  ///< the changed files that call for the round
    std::vector<std::string> notes;    ///< what is said of changes that run nothing
    [[nodiscard]] bool runs() const noexcept { return everything || !paths.empty(); }
};

/// What a burst of changes touches: a case file (written, or one of its siblings `.stdin`,
/// `.stdout` and `.stderr` written or removed) runs that case, a Markdown file with a console
/// block that transcript, the tool written everything, and lost events everything. A removed
/// case runs nothing; a golden file runs nothing and is noted, as is the tool removed.
RoundPlan plan_round(const WatchScope& scope, const ChangeBurst& burst);

/// golden_cases --watch [GoogleTest flags] [-j N] [PATH...]: `argv` holds `--watch` among the
/// rest. Returns the exit status: 130 when Ctrl+C ended it (143 for SIGTERM), 2 when it cannot
/// start.
int watch_case_suites(const std::filesystem::path& cases_directory,
                      const std::filesystem::path& project_root, int argc, char** argv);

/// Whether the arguments ask for --watch.
bool asks_for_watch(int argc, char** argv);

}  // namespace golden_live

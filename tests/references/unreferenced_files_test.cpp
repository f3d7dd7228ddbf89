// Files that nothing reads: a sibling (.stdin, .stdout, .stderr) whose case was renamed or
// removed, and a golden file no check reads. Each fails here, named, rather than lying unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build_paths.h"
#include "golden_table.h"
#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

// Finds test data left behind, by comparing the files on disk with what should use them. Siblings
// are matched with a .toml of the same stem in the same folder, golden files with the names
// derived from golden_table(). Both searches return sorted paths, which listed prints under the
// failure message. The last test runs the same searches on a planted tree, so the two tests on the
// real folders rest on searches shown to find something.
constexpr std::array<std::string_view, 3> sibling_extensions = {".stdin", ".stdout", ".stderr"};

// The sibling files under `cases` with no `<case>.toml` beside them, by path.
std::vector<std::string> siblings_without_a_case(const fs::path& cases) {
    std::vector<std::string> stray;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(cases, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string extension = path_text(path.extension());
        if (std::find(sibling_extensions.begin(), sibling_extensions.end(), extension) ==
            sibling_extensions.end())
            continue;
        fs::path case_file = path;
        // Only the last extension is swapped: run.1.stdout looks for run.1.toml.
        case_file.replace_extension(".toml");
        // The check for a missing case may leave a not-found code in error. The loop's increment
        // runs before its condition and resets the code when it succeeds, so a stray file does not
        // end the walk early.
        if (!fs::is_regular_file(case_file, error)) stray.push_back(path_text(path));
    }
    std::sort(stray.begin(), stray.end());
    return stray;
}

// The files in `golden` that no golden run of `table` reads: each run reads `<name>.exitcode`,
// and `<name>.stdout` when it judges stdout by its golden file.
std::vector<std::string> unread_golden_files(const fs::path& golden,
                                             std::span<const GoldenCase> table) {
    // The names expected on disk, gathered from the table first so that each file costs one
    // lookup.
    std::set<std::string> read;
    for (const GoldenCase& run : table) {
        read.insert(std::string(run.name) + ".exitcode");
        // A run that does not judge stdout by a golden file leaves its .stdout unread, so such a
        // file is reported even though the run itself exists.
        if (run.golden_stdout) read.insert(std::string(run.name) + ".stdout");
    }
    std::vector<std::string> unread;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(golden, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error)) continue;
        // The name is taken relative to the golden folder, so a file in a subfolder matches only a
        // run whose name includes that subfolder.
        const std::string name = path_text(it->path().lexically_relative(golden));
        if (read.count(name) == 0) unread.push_back(path_text(it->path()));
    }
    std::sort(unread.begin(), unread.end());
    return unread;
}

// Puts each path on its own indented line, starting with a line break so that it can follow the
// message directly; no paths give an empty string.
std::string listed(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& path : paths) out += "\n  " + path;
    return out;
}

TEST(Unreferenced, EverySiblingFileHasItsCaseBesideIt) {
    const auto stray = siblings_without_a_case(fs::path(PROJECT_ROOT) / "tests" / "cases");
    EXPECT_TRUE(stray.empty()) << "sibling files whose case is gone (rename them with their "
                                  "case, or remove them):"
                               << listed(stray);
}

TEST(Unreferenced, EveryGoldenFileIsReadByACheck) {
    const auto unread =
        unread_golden_files(fs::path(PROJECT_ROOT) / "tests" / "golden" / "live", golden_table());
    EXPECT_TRUE(unread.empty()) << "golden files no check reads (a check reads what the golden "
                                   "table of tests/golden_live/checks/golden_table.cpp names):"
                                << listed(unread);
}

// The two searches find what is planted, and only that.
TEST(Unreferenced, PlantedStrayFilesAreFoundByName) {
    const SandboxHome tree;
    const fs::path cases = tree.path() / "cases";
    const fs::path golden = tree.path() / "golden";
    // One file for each outcome: siblings with and without a case, a file whose extension is not a
    // sibling's, and golden files that are read, half read and not read.
    for (const fs::path& path :
         {cases / "a" / "kept.toml", cases / "a" / "kept.stdout", cases / "a" / "renamed.stderr",
          cases / "orphan.stdin", cases / "notes.txt", golden / "list_empty.exitcode",
          golden / "list_empty.stdout", golden / "list_psyches_empty.exitcode",
          golden / "list_psyches_empty.stdout", golden / "old_case.exitcode"}) {
        fs::create_directories(path.parent_path());
        // An empty result counts as success here; any other text stops the test before the
        // searches run on an incomplete tree.
        ASSERT_EQ(write_whole_file(path, ""), "");
    }
    // kept.stdout has kept.toml beside it and notes.txt is no sibling, so two files remain, in
    // sorted order.
    EXPECT_EQ(siblings_without_a_case(cases),
              (std::vector<std::string>{path_text(cases / "a" / "renamed.stderr"),
                                        path_text(cases / "orphan.stdin")}));
    // This uses the real golden table: list_empty must judge stdout by its golden file and
    // list_psyches_empty must not. Changing either row means changing this expectation. Table runs
    // with no planted file are not reported, since the search goes from disk to table only.
    EXPECT_EQ(unread_golden_files(golden, golden_table()),
              (std::vector<std::string>{path_text(golden / "list_psyches_empty.stdout"),
                                        path_text(golden / "old_case.exitcode")}));
}

}  // namespace
}  // namespace golden_live

// Tests of the names case files and transcripts run under, and of their collisions.
#include "case_discovery.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "case_file.h"
#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

TEST(CaseDiscovery, NamesAreSafeInFilters) {
    // The extension goes and each byte that is not safe becomes one underscore: the two bytes of
    // the accented letter give two. The last row has only a leading dot, which the file system
    // library counts as part of the stem, so nothing is cut off.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"list.toml", "list"},   {"pick-spec/resolve_known.toml", "pick_spec_resolve_known"},
        {"a.b/c.toml", "a_b_c"}, {"docs/cases.md", "docs_cases"},
        {"README.md", "README"}, {"caf\xC3\xA9.toml", "caf__"},
        {".toml", "_toml"},
    };
    for (const auto& c : cases) EXPECT_EQ(case_name(c.path), c.name) << c.path;
}

// Both a-b.toml and a_b.toml give a_b. Marking renames the second to a_b_2, which is already the
// name of the third file, so three files collide and only c stays clear.
TEST(CaseDiscovery, FilesThatShareANameAllFail) {
    std::vector<DiscoveredFile> files;
    for (const char* path : {"a-b.toml", "a_b.toml", "a_b_2.toml", "c.toml"}) {
        DiscoveredFile file;
        file.relative = path;
        // The plain name has to be filled in first, since mark_collisions compares and changes
        // these names in place.
        file.name = case_name(path);
        files.push_back(file);
    }
    mark_collisions(files);
    EXPECT_NE(files[0].collision.find("a-b.toml, a_b.toml"), std::string::npos)
        << files[0].collision;
    EXPECT_EQ(files[0].collision, files[1].collision);
    // The second of a pair is suffixed; a file already named so is then a collision too.
    EXPECT_FALSE(files[2].collision.empty());
    EXPECT_TRUE(files[3].collision.empty());
    // Before marking, the four files had three names between them. Afterwards each needs its own,
    // so that every failing file is reported separately.
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.name);
    EXPECT_EQ(names.size(), files.size());
}

// `golden_cases PATH...`: folders stand for what they hold, files in the tree keep their usual
// names, others are named from their path as given; what names nothing is an error.
TEST(CaseDiscovery, NamedPathsRunExactlyWhatTheyName) {
    const SandboxHome sandbox;
    const std::filesystem::path root = sandbox.path() / "project";
    const std::filesystem::path cases = root / "tests" / "cases";
    // Lies beside the project and not in it, so its files have no path relative to the project and
    // are named from the path as it was given.
    const std::filesystem::path outside = sandbox.path() / "elsewhere";
    for (const auto& [path, text] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {cases / "fork" / "copies.toml", "args = []\n"},
             {cases / "fork" / "copies.stdout", ""},
             {cases / "fork" / "golden_cases.toml", "env = { A = 'b' }\n"},
             {cases / "list.toml", "args = []\n"},
             {root / "docs" / "guide.md", "```console\n$ vantle live list\n```\n"},
             {outside / "mine.toml", "args = []\n"},
             {outside / "deeper" / "notes.md", "no block\n"},
             {outside / "deeper" / "shown.md", "```console\n$ vantle live list\n```\n"}}) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(write_whole_file(path, text), "");
    }
    const std::string elsewhere = path_text(outside);
    // copies.toml is reached twice, through its folder and by its own path, and must come out
    // once. list.toml is in the tree but not named, so it must not come out at all.
    const NamedFiles named =
        discover_named({path_text(cases / "fork"), path_text(root / "docs" / "guide.md"), elsewhere,
                        path_text(cases / "fork" / "copies.toml")},
                       cases, root);
    // The named folders also hold golden_cases.toml, a stdout file and a page without a console
    // block. Met while walking a folder, these are passed over without an error; below, the same
    // sort of file named directly is one.
    EXPECT_TRUE(named.errors.empty());
    std::vector<std::string> names;
    // No file a.toml is needed: the name only selects the format whose files are wanted.
    for (const auto& file : named.of(*format_of("a.toml"))) names.push_back(file.name);
    // The order is not that of the arguments, where the fork folder came first.
    EXPECT_EQ(names,
              (std::vector<std::string>{case_name(elsewhere + "/mine.toml"), "fork_copies"}));
    names.clear();
    for (const auto& file : named.of(*format_of("a.md"))) names.push_back(file.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{case_name(elsewhere + "/deeper/shown.md"), "docs_guide"}));

    std::filesystem::create_directories(outside / "empty");
    const NamedFiles wrong = discover_named(
        {path_text(outside / "gone.toml"), path_text(outside / "deeper" / "notes.md"),
         path_text(cases / "fork" / "copies.stdout"), path_text(outside / "empty"),
         path_text(cases / "fork" / "golden_cases.toml")},
        cases, root);
    // Each of the five paths must give its own error, in the order they were named. The count is
    // asserted because the lines below index into the list.
    ASSERT_EQ(wrong.errors.size(), 5U);
    EXPECT_NE(wrong.errors[4].find("golden_cases.toml: is the settings of its folder of cases"),
              std::string::npos);
    EXPECT_NE(wrong.errors[0].find("gone.toml: no such file or folder"), std::string::npos);
    EXPECT_NE(wrong.errors[1].find("notes.md: holds no ```console block"), std::string::npos);
    EXPECT_NE(wrong.errors[2].find("copies.stdout: neither a case file"), std::string::npos);
    EXPECT_NE(wrong.errors[3].find("empty: holds no case file"), std::string::npos);
}

// A listing of the folders finds each case's siblings, so reading a case need not look for each;
// what it then reads is what looking would have found, a sibling named in another case included
// (a file on Windows or macOS, not on Linux). A case named alone is looked for.
TEST(CaseDiscovery, AListingFindsEachCasesSiblings) {
    const SandboxHome sandbox;
    const std::filesystem::path cases = sandbox.path() / "cases";
    // The first pair differs from its case only in letter case, and none.stdout.txt only begins
    // like a sibling. Between them they test both edges of matching a name in the listing.
    for (const auto& [path, text] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {cases / "Cased.toml", "args = []\n"},
             {cases / "cased.STDERR", "an error\n"},
             {cases / "both.toml", "args = []\n"},
             {cases / "both.stdout", "out\n"},
             {cases / "both.stderr", "an error\n"},
             {cases / "none.toml", "args = []\n"},
             {cases / "none.stdout.txt", "not a sibling\n"},
             {cases / "deeper" / "input.toml", "args = []\n"},
             {cases / "deeper" / "input.stdin", "some input\n"},
             {cases / "deeper" / "golden_cases.toml", "env = { A = 'b' }\n"},
             // A case's trees are read with it, and a case file in one is the tool's, not a case.
             {cases / "tree.toml", "args = []\n"},
             {cases / "tree.in" / "a.txt", "x"},
             {cases / "tree.out" / "inner.toml", "args = []\n"}}) {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(write_whole_file(path, text), "");
    }
    const struct {
        const char* name;
        bool stdin_file, stdout_file, stderr_file;
        // The sum of the case file and what is read with it. For both that is 10 + 4 + 9 = 23, and
        // for tree it is 10 for the case, 1 for a.txt and 10 for inner.toml. The golden_cases.toml
        // beside input.toml is not counted.
        std::size_t bytes_read;  ///< 0: as the file system finds it
    } expected[] = {{"Cased", false, false, true, 0},
                    {"both", false, true, true, 10 + 4 + 9},
                    {"deeper_input", true, false, false, 10 + 11},
                    {"none", false, false, false, 10},
                    {"tree", false, false, false, 10 + 1 + 10}};
    // The same folder is found in two ways, as a named path and by the plain search, and both must
    // give the same cases in the same order, each with a listing.
    const NamedFiles named = discover_named({path_text(cases)}, cases, sandbox.path());
    const std::vector<DiscoveredFile> named_cases = named.of(*format_of("a.toml"));
    const std::vector<DiscoveredFile> listed = discover_case_files(cases);
    for (const auto* found : {&named_cases, &listed}) {
        ASSERT_EQ(found->size(), std::size(expected));
        for (std::size_t k = 0; k < found->size(); ++k) {
            const DiscoveredFile& file = (*found)[k];
            const auto& want = expected[k];
            EXPECT_EQ(file.name, want.name);
            ASSERT_NE(file.listing, nullptr) << file.name;
            std::filesystem::path stem = file.path;
            // Drops .toml, so that the sibling's extension can be added with += below; / would
            // make it a path inside a folder called after the case.
            stem.replace_extension();
            const auto listed_there = [&](const char* extension) {
                std::filesystem::path sibling = stem;
                sibling += extension;
                // The listing answers only that a sibling may be there. For Cased it says yes to
                // .stderr because of cased.STDERR, even where the file system then finds no such
                // file.
                return file.listing->may_hold(sibling);
            };
            const SiblingsListed siblings{listed_there(".stdin"), listed_there(".stdout"),
                                          listed_there(".stderr"), listed_there(".in"),
                                          listed_there(".out")};
            EXPECT_EQ(siblings.stdin_file, want.stdin_file) << file.name;
            EXPECT_EQ(siblings.stdout_file, want.stdout_file) << file.name;
            EXPECT_EQ(siblings.stderr_file, want.stderr_file) << file.name;
            // Read once with the listing's answers and once by looking on disk. Equal byte counts
            // show that the listing made the reader neither miss a sibling nor take in a wrong
            // one.
            const auto with_listing = read_case(file.path, siblings);
            const auto looked_for = read_case(file.path);
            ASSERT_TRUE(std::holds_alternative<CaseFile>(with_listing)) << file.name;
            ASSERT_TRUE(std::holds_alternative<CaseFile>(looked_for)) << file.name;
            const std::size_t bytes = std::get<CaseFile>(looked_for).bytes_read;
            EXPECT_EQ(std::get<CaseFile>(with_listing).bytes_read, bytes) << file.name;
            // Cased is skipped here: its count is 10 or 19, depending on whether the file system
            // ignores letter case.
            if (want.bytes_read != 0) {
                EXPECT_EQ(bytes, want.bytes_read) << file.name;
            }
        }
    }
    const NamedFiles alone =
        discover_named({path_text(cases / "both.toml")}, cases, sandbox.path());
    ASSERT_EQ(alone.files.size(), 1U);
    // No folder was listed for a case named by itself, so callers must expect a null listing and
    // let read_case look for the siblings.
    EXPECT_EQ(alone.files[0].listing, nullptr);
}

}  // namespace
}  // namespace golden_live

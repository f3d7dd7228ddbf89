// Tests of what golden_cases --watch watches and of what a change runs: the case it belongs to,
// the transcript, everything for a new tool, nothing (with a word) for a golden file.
#include "case_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

// A function of its own because GoogleTest's ASSERT macros return from where they stand, which a
// constructor does not allow. A failure here ends only this call, and the test is still marked as
// failed.
void lay(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(write_whole_file(path, text), "") << path_text(path);
}

// Every test gets a fresh project on disk, since planning depends on which files exist and on what
// the Markdown pages hold. The tool lies outside the project, in a build folder of its own.
class CaseWatchPlan : public testing::Test {
  protected:
    CaseWatchPlan() {
        lay(cases / "fork" / "copies.toml", "args = []\n");
        lay(cases / "fork" / "copies.stdout", "");
        lay(cases / "fork" / "golden_cases.toml", "env = { A = 'b' }\n");
        lay(cases / "fork" / "copies.in" / "a" / "b.txt", "");
        // Has the extension of a case file but lies in a case's output tree, so a plan must lead
        // back to copies.toml and never run this file.
        lay(cases / "fork" / "copies.out" / "made.toml", "args = []\n");
        lay(cases / "notes.md", "```console\n$ vantle live list\n```\n");
        lay(root / "README.md", "```console\n$ vantle live list\n```\n");
        lay(root / "docs" / "guide.md", "```console\n$ vantle live list\n```\n");
        lay(root / "docs" / "plain.md", "No console block.\n");
        lay(root / "docs" / "deeper" / "nested.md", "```console\n$ vantle live list\n```\n");
        lay(root / "tests" / "golden" / "live" / "list_empty.stdout", "");
        lay(tool, "");
    }

    // What a burst of one change runs, in words: "everything", the paths, or "nothing".
    std::string plan_of(const WatchScope& scope, const fs::path& path, bool removed = false) {
        // The flag after the list of changes says whether changes were lost. It stays false here,
        // so the plan rests on the one path alone.
        const RoundPlan plan = plan_round(scope, {{{path, removed}}, false});
        // Asked first, since a plan for everything need not list any paths and would otherwise
        // read as nothing.
        if (plan.everything) return "everything";
        std::string out;
        for (const std::string& run : plan.paths) out += (out.empty() ? "" : " ") + run;
        return out.empty() ? "nothing" : out;
    }

    // The sandbox has to be declared before the paths: members are initialised in order of
    // declaration, and each path is built from one above it.
    const SandboxHome sandbox;
    const fs::path root = sandbox.path() / "project";
    const fs::path cases = root / "tests" / "cases";
    const fs::path tool = sandbox.path() / "build" / "vantle";
};

TEST_F(CaseWatchPlan, AChangeRunsWhatItTouchesInTheProject) {
    // With no paths named, the scope is the whole project: the cases, the README, the pages
    // directly in docs, the golden files and the tool.
    const WatchScope scope = watch_scope({}, cases, root, path_text(tool));
    const std::string c = path_text(cases) + "/";
    const std::string docs = path_text(root / "docs") + "/";
    // A changed sibling leads to its case, so copies.stdout gives copies.toml, while orphan.stdout
    // has no case beside it and gives nothing. A removed sibling still reruns its case, as the
    // expectation has changed, but a removed case leaves nothing to run.
    const struct {
        fs::path changed;
        bool removed;
        std::string runs;
    } rows[] = {
        {cases / "fork" / "copies.toml", false, c + "fork/copies.toml"},
        {cases / "fork" / "copies.toml", true, "nothing"},
        {cases / "fork" / "copies.stdout", false, c + "fork/copies.toml"},
        {cases / "fork" / "copies.stderr", true, c + "fork/copies.toml"},
        {cases / "fork" / "orphan.stdout", false, "nothing"},
        // Anything under a case's trees touches that case, a case file there too.
        {cases / "fork" / "copies.in" / "a" / "b.txt", false, c + "fork/copies.toml"},
        {cases / "fork" / "copies.in" / "a", true, c + "fork/copies.toml"},
        {cases / "fork" / "copies.out" / "made.toml", false, c + "fork/copies.toml"},
        {cases / "fork" / "orphan.in" / "x", false, "nothing"},
        {cases / "fork" / "new.toml", false, c + "fork/new.toml"},
        {cases / "notes.md", false, c + "notes.md"},
        // A folder's defaults touch every case under the folder, written or removed.
        {cases / "fork" / "golden_cases.toml", false, c + "fork"},
        {cases / "fork" / "golden_cases.toml", true, c + "fork"},
        {cases / "golden_cases.toml", false, path_text(cases)},
        {root / "README.md", false, path_text(root / "README.md")},
        {root / "CMakeLists.txt", false, "nothing"},
        {root / "docs" / "guide.md", false, docs + "guide.md"},
        {root / "docs" / "plain.md", false, "nothing"},
        {root / "docs" / "deeper" / "nested.md", false, "nothing"},
        {root / "tests" / "golden" / "live" / "list_empty.stdout", false, "nothing"},
        {tool, false, "everything"},
        {tool, true, "nothing"},
        {tool.parent_path() / "vantle.o", false, "nothing"},
    };
    // The rows change nothing on disk; they only report a change. That is why new.toml, which was
    // never written, still gives a run, and why the files reported as removed are there for the
    // next row.
    for (const auto& row : rows)
        EXPECT_EQ(plan_of(scope, row.changed, row.removed), row.runs)
            << path_text(row.changed) << (row.removed ? " removed" : "");
}

TEST_F(CaseWatchPlan, NamedPathsKeepTheirSpellingAndOnlyTheirFiles) {
    const std::string folder = path_text(cases / "fork") + "/";  // a trailing slash as typed
    const std::string file = path_text(root / "docs" / "guide.md");
    const WatchScope scope = watch_scope({folder, file}, cases, root, path_text(tool));
    // The folder was typed with a slash at its end, and the path to run must still have a single
    // one before copies.toml.
    EXPECT_EQ(plan_of(scope, cases / "fork" / "copies.stdout"),
              path_text(cases / "fork") + "/copies.toml");
    // A file named directly comes back just as it was typed, so the rerun gets the same argument
    // as the first run.
    EXPECT_EQ(plan_of(scope, root / "docs" / "guide.md"), file);
    EXPECT_EQ(plan_of(scope, root / "docs" / "plain.md"), "nothing");
    // This page and the README would run in a scope of the whole project. Here they are outside
    // the two named paths, even if a watched folder reports them.
    EXPECT_EQ(plan_of(scope, cases / "notes.md"), "nothing");
    EXPECT_EQ(plan_of(scope, root / "README.md"), "nothing");
    // Every case of the named folder depends on its defaults, so the folder itself is run, without
    // the slash it was typed with.
    EXPECT_EQ(plan_of(scope, cases / "fork" / "golden_cases.toml"), path_text(cases / "fork"));
    // A case named alone reruns when its own folder's defaults change.
    const std::string alone = path_text(cases / "fork" / "copies.toml");
    // With a single file named, a change of the folder's defaults runs that file and not the
    // folder, or cases nobody asked for would run too.
    const WatchScope one = watch_scope({alone}, cases, root, path_text(tool));
    EXPECT_EQ(plan_of(one, cases / "fork" / "golden_cases.toml"), alone);
    EXPECT_EQ(plan_of(one, cases / "golden_cases.toml"), "nothing");
    // Its trees are watched whole for it.
    EXPECT_EQ(plan_of(one, cases / "fork" / "copies.in" / "a" / "b.txt"), alone);
    EXPECT_EQ(plan_of(one, cases / "fork" / "copies.out" / "made.toml"), alone);
}

TEST_F(CaseWatchPlan, OneBurstRunsEachFileOnceAndSaysWhyOfWhatRunsNothing) {
    const WatchScope scope = watch_scope({}, cases, root, path_text(tool));
    // Three changes in one burst: two belong to the same case, and the third is a golden file that
    // no case or transcript runs for.
    const RoundPlan plan =
        plan_round(scope, {{{cases / "fork" / "copies.stdout", false},
                            {cases / "fork" / "copies.toml", false},
                            {root / "tests" / "golden" / "live" / "list_empty.stdout", false}},
                           false});
    // The expectation file and the case file both lead to copies.toml, which must be listed once
    // or it would run twice in the round.
    EXPECT_EQ(plan.paths, std::vector<std::string>{path_text(cases) + "/fork/copies.toml"});
    // Counts the changes that led to a run, not the runs: two here for one path. The golden file
    // is told in the notes instead.
    EXPECT_EQ(plan.changed.size(), 2U);
    ASSERT_EQ(plan.notes.size(), 1U);
    EXPECT_NE(plan.notes[0].find("list_empty.stdout changed: a golden file"), std::string::npos)
        << plan.notes[0];

    // When changes were lost, nobody can tell which files they touched, so the plan has to be
    // everything even though the list is empty.
    const RoundPlan lost = plan_round(scope, {{}, true});
    EXPECT_TRUE(lost.everything);
    // A missing tool cannot be run, so its removal plans no run and leaves a note. at(0) throws if
    // there is no note, where [0] would read past the end.
    EXPECT_TRUE(plan_round(scope, {{{tool, true}}, false}).notes.at(0).find("is gone") !=
                std::string::npos);
}

TEST_F(CaseWatchPlan, WatchesEachFolderOnceAndOnlyThoseThatExist) {
    // Removed before the scope is made, so docs has to be missing from the list below.
    fs::remove_all(root / "docs");
    const WatchScope scope = watch_scope({}, cases, root, path_text(tool));
    std::vector<std::string> folders;
    // Both sides are made canonical before they are compared, because the temporary folder may
    // itself be reached through a link, and the relative path would then climb out with dots.
    for (const WatchedFolder& folder : scope.folders())
        folders.push_back(path_text(fs::weakly_canonical(folder.path)
                                        .lexically_relative(fs::weakly_canonical(sandbox.path()))
                                        .generic_string()) +
                          (folder.recursive ? " (recursive)" : ""));
    // The cases are watched with all that is under them, but the project folder only by itself,
    // for the README; watching it whole would report the cases a second time. The last one is the
    // folder that holds the tool.
    EXPECT_EQ(folders,
              (std::vector<std::string>{"project/tests/cases (recursive)", "project",
                                        "project/tests/golden/live (recursive)", "build"}));
}

}  // namespace
}  // namespace golden_live

// scripts/bless-goldens --review on a pseudo-terminal, against copies of golden files, case files
// and a transcript that differ from the tool: each key's answer leaves exactly the accepted
// changes, byte for byte, and the terminal as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "fixture_files.h"
#include "platform.h"
#include "pseudo_terminal.h"
#include "suite_report.h"

namespace {

namespace fs = std::filesystem;
using faults::run_on_terminal;
using faults::TerminalRun;

constexpr std::string_view prompt = "[q]uit? ";

// A golden file, a case file or a transcript as the fixture writes it, and its differences from
// the tool in the order golden_bless finds them: each a piece of the file, found once in it, and
// what blessing makes of it.
struct FixtureFile {
    std::string path;  ///< relative to the fixture's folder
    std::string text;
    std::vector<std::pair<std::string, std::string>> differences;
};

const std::vector<FixtureFile>& fixture_files() {
    static const std::vector<FixtureFile> files{
        {"live/psyche_download_none.exitcode", "0\n", {{"0\n", "1\n"}}},
        {"live/pulse_wait_too_short.exitcode", "1\n", {{"1\n", "2\n"}}},
        {"live/list_empty.stdout", "junk\n", {{"junk\n", ""}}},
        {"cases/both.toml",
         "# Both streams wrong, on purpose.\n"
         "args = [\"live\", \"psyche-download\", \"nobody\"]\n"
         "[expect]\n"
         "status = 1\n"
         "stdout = 'old out'   # a literal string stays one\n"
         "stderr = \"\"\"\n"
         "NO-CONTEXT:somebody\n"
         "\"\"\"\n",
         {{"'old out'", "''"}, {"NO-CONTEXT:somebody", "NO-CONTEXT:nobody"}}},
        {"cases/sibling.toml", "args = [\"live\", \"clear-psyche\", \"doyle\"]\n", {}},
        {"cases/sibling.stderr",
         "[..] no saved context [..]\nan extra line\n",
         {{"an extra line\n", ""}}},
        {"cases/doc.md",
         "A transcript whose commands print something else now.\n\n"
         "```console\n"
         "$ vantle live list\n"
         "No agents.\n"
         "$ vantle live pulse doyle\n"
         "beat\n"
         "$ vantle live list\n"
         "doyle\t[..] ago\n"
         "later\n"
         "```\n",
         {{"No agents.\n", "No live agents.\n"}, {"beat\n", ""}, {"later\n", ""}}},
    };
    return files;
}

// The fixture in a folder of its own: the project's golden files with three changed, and the
// case files and the transcript above.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "bless-review-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        root_ = pattern;
        fs::copy(GOLDEN_DIR, root_ / "live");
        fs::create_directory(root_ / "cases");
        for (const FixtureFile& file : fixture_files())
            golden_live::write_file_or_stop(root_ / file.path, file.text);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    ~Fixture() { (void)golden_live::remove_tree(root_); }

    // The arguments that bless all of it, in the order of fixture_files().
    [[nodiscard]] std::vector<std::string> arguments(std::string_view mode) const {
        return {std::string(mode),         "--golden-dir",
                (root_ / "live").string(), "psyche_download_none",
                "pulse_wait_too_short",    "list_empty",
                path("cases/both.toml"),   path("cases/sibling.toml"),
                path("cases/doc.md")};
    }
    [[nodiscard]] std::string path(std::string_view relative) const {
        return (root_ / relative).string();
    }

  private:
    fs::path root_;
};

std::map<std::string, std::string> bless_environment() {
    return {{"VANTLE_BINARY", VANTLE_TOOL}, {"CI", ""}, {"GOLDEN_BLESS", GOLDEN_BLESS}};
}

// Each row's keys answer the nine differences in order; `verdicts` says what became of each
// (a accepted, r rejected, s skipped, - left), and every file must hold exactly the accepted ones.
struct Row {
    const char* name;
    std::string_view keys;
    std::string_view verdicts;
    std::string_view summary;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BlessReview : public ::testing::TestWithParam<Row> {};

TEST_P(BlessReview, WritesExactlyTheAcceptedDifferences) {
    const Row& row = GetParam();
    const Fixture fixture;
    faults::announce_step("running scripts/bless-goldens --review on a pseudo-terminal");
    const TerminalRun run = run_on_terminal(BLESS_SCRIPT, fixture.arguments("--review"),
                                            bless_environment(), row.keys, prompt);
    ASSERT_FALSE(run.timed_out) << run.shown;
    const bool all_accepted = row.verdicts.find_first_not_of('a') == std::string_view::npos;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.shown;
    EXPECT_EQ(WEXITSTATUS(run.status), all_accepted ? 0 : 1) << run.shown;
    EXPECT_NE(run.shown.find("golden_bless: " + std::string(row.summary) + "\r\n"),
              std::string::npos)
        << run.shown;
    EXPECT_NE(run.after.c_lflag & ICANON, 0U) << "the terminal is left as it was";
    EXPECT_NE(run.after.c_lflag & ECHO, 0U) << "the terminal is left as it was";

    std::size_t index = 0;
    for (const FixtureFile& file : fixture_files()) {
        std::string wanted = file.text;
        for (const auto& [from, to] : file.differences) {
            if (row.verdicts.at(index++) != 'a') continue;
            wanted.replace(wanted.find(from), from.size(), to);
        }
        EXPECT_EQ(golden_live::read_file(fixture.path(file.path)).bytes, wanted) << file.path;
    }
    EXPECT_EQ(index, row.verdicts.size());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BlessReview,
    ::testing::Values(
        // An unknown key asks again; `A` accepts the one asked and every one after it; a case
        // file and a transcript get only their accepted differences.
        Row{"EveryAnswer", "arsrxasaA", "arsrasaaa", "5 accepted, 2 rejected, 2 skipped"},
        Row{"QuitLeavesTheRest", "saq", "sa-------", "1 accepted, 0 rejected, 1 skipped, 7 left"},
        Row{"EndOfInputQuits", "ra\x04", "ra-------", "1 accepted, 1 rejected, 0 skipped, 7 left"}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Accepting everything at the first question writes what --write writes, byte for byte.
TEST(BlessReviewTerminal, AcceptingEveryDifferenceWritesWhatWriteWrites) {
    const Fixture reviewed;
    const Fixture written;
    const TerminalRun run = run_on_terminal(BLESS_SCRIPT, reviewed.arguments("--review"),
                                            bless_environment(), "A", prompt);
    ASSERT_FALSE(run.timed_out) << run.shown;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.shown;
    EXPECT_NE(run.shown.find("golden_bless: 9 accepted, 0 rejected, 0 skipped\r\n"),
              std::string::npos)
        << run.shown;
    const TerminalRun write =
        run_on_terminal(BLESS_SCRIPT, written.arguments("--write"), bless_environment(), "");
    ASSERT_FALSE(write.timed_out) << write.shown;
    EXPECT_TRUE(WIFEXITED(write.status) && WEXITSTATUS(write.status) == 0) << write.shown;
    for (const FixtureFile& file : fixture_files()) {
        if (!file.differences.empty()) {
            EXPECT_NE(golden_live::read_file(written.path(file.path)).bytes, file.text)
                << file.path;
        }
        EXPECT_EQ(golden_live::read_file(reviewed.path(file.path)).bytes,
                  golden_live::read_file(written.path(file.path)).bytes)
            << file.path;
    }
}

// Ctrl-C ends the review at once: nothing is written, and the terminal is as it was.
TEST(BlessReviewTerminal, InterruptWritesNothing) {
    const Fixture fixture;
    const TerminalRun run = run_on_terminal(BLESS_SCRIPT, fixture.arguments("--review"),
                                            bless_environment(), "a\x03", prompt);
    ASSERT_FALSE(run.timed_out) << run.shown;
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.shown;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_NE(run.after.c_lflag & ICANON, 0U);
    for (const FixtureFile& file : fixture_files())
        EXPECT_EQ(golden_live::read_file(fixture.path(file.path)).bytes, file.text) << file.path;
}

}  // namespace

// scripts/bless-goldens: finds no difference between our tool and our golden files and changes
// nothing; shows and, with --write, stores a difference; refuses --write when CI=true, and
// --review without a terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "fixture_files.h"
#include "sandbox_home.h"
#include "suite_report.h"

namespace {

namespace fs = std::filesystem;

using Contents = std::map<std::string, std::string>;

// Keys are bare file names, one folder level deep, so comparing two of these maps catches a file
// that was added, removed or changed by a single byte.
Contents contents_of(const fs::path& dir) {
    Contents contents;
    for (const auto& entry : fs::directory_iterator(dir)) {
        contents[entry.path().filename().string()] = golden_live::read_file(entry.path()).bytes;
    }
    return contents;
}

// The caller always states `ci`, even as "", so each test spells out whether the script is to see
// CI=true. A failing script is not an error here: the exit code and both streams come back for the
// test to judge.
golden_live::RunResult bless(std::vector<std::string> arguments, const std::string& ci) {
    golden_live::Command command;
    command.program = BLESS_SCRIPT;
    command.arguments = std::move(arguments);
    command.environment = {
        {"VANTLE_BINARY", VANTLE_TOOL}, {"CI", ci}, {"GOLDEN_BLESS", GOLDEN_BLESS}};
    faults::announce_step(
        "running " + faults::command_line(command.program, command.environment, command.arguments));
    return golden_live::run_process(command);
}

std::string err(const golden_live::RunResult& result) {
    return std::string(result.stderr_bytes.view());
}
std::string out(const golden_live::RunResult& result) {
    return std::string(result.stdout_bytes.view());
}

// A copy of the project's golden files in a directory of its own.
class GoldenCopy {
  public:
    GoldenCopy() {
        std::string pattern = (fs::temp_directory_path() / "bless-goldens-test-XXXXXX").string();
        // mkdtemp creates the folder and overwrites the six X's in `pattern` with the name it
        // chose, so it needs a writable buffer, and `pattern` is the real path only after the call
        // succeeds.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        root_ = pattern;
        // "live" does not exist yet, so fs::copy creates it. Without the recursive option it takes
        // only the files directly in GOLDEN_DIR, the same level contents_of reads.
        fs::copy(GOLDEN_DIR, dir());
    }
    // Each object owns its folder: with a copy, the first destructor to run would delete the files
    // the other still uses.
    GoldenCopy(const GoldenCopy&) = delete;
    GoldenCopy& operator=(const GoldenCopy&) = delete;
    // The result of the removal is dropped, so a folder that cannot be deleted does not fail the
    // test.
    ~GoldenCopy() { (void)golden_live::remove_tree(root_); }
    [[nodiscard]] fs::path dir() const { return root_ / "live"; }

  private:
    fs::path root_;
};

TEST(BlessGoldens, FindsNoDifferenceAndChangesNothing) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    // It blesses the case files and transcripts too.
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    // No --golden-dir is given below, so this run works on the project's own golden files; the
    // snapshot taken first shows that a run without --write leaves them alone.
    const Contents before = contents_of(GOLDEN_DIR);
    const auto result = bless({}, "");
    EXPECT_EQ(result.exit_code, 0) << err(result);
    EXPECT_NE(out(result).find("no differences"), std::string::npos) << out(result);
    EXPECT_EQ(contents_of(GOLDEN_DIR), before);
}

TEST(BlessGoldens, ShowsADifferenceAndStoresItOnlyWhenAsked) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    SKIP_UNLESS_THE_TOOL_PASSES_THE_CASES(GOLDEN_CASES, VANTLE_TOOL);
    const GoldenCopy copy;
    // The tool ends this case with exit code 1, so a golden file holding 0 gives exactly one
    // difference, shown as "-0" and "+1".
    golden_live::write_file_or_stop(copy.dir() / "psyche_download_none.exitcode", "0\n");
    // Taken after the edit: the two later comparisons with it show that neither the plain run nor
    // the refused --write touched the copy.
    const Contents altered = contents_of(copy.dir());

    // Exit code 1 means differences were found and left unstored; a refusal gives 2, and a run
    // that stored them gives 0.
    const auto shown = bless({"--golden-dir", copy.dir().string()}, "");
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_NE(out(shown).find("-0\n+1"), std::string::npos) << out(shown);
    // Run as its check runs it, with what the tool wrote to stderr shown.
    EXPECT_NE(
        out(shown).find("psyche_download_none: exit code 1\n  stderr: \"NO-CONTEXT:testid\\n\""),
        std::string::npos)
        << out(shown);
    EXPECT_NE(err(shown).find("1 file(s) differ: psyche_download_none.exitcode"), std::string::npos)
        << err(shown);
    EXPECT_EQ(contents_of(copy.dir()), altered);

    // The same arguments as the successful write below; only CI differs, so the refusal can come
    // from nothing else.
    const auto refused = bless({"--write", "--golden-dir", copy.dir().string()}, "true");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(err(refused).find("refusing --write when CI=true"), std::string::npos)
        << err(refused);
    EXPECT_EQ(contents_of(copy.dir()), altered);

    const auto written = bless({"--write", "--golden-dir", copy.dir().string()}, "");
    EXPECT_EQ(written.exit_code, 0) << err(written);
    // Comparing whole folders shows that the write put "1" back and neither changed nor added any
    // other file.
    EXPECT_EQ(contents_of(copy.dir()), contents_of(GOLDEN_DIR));
}

TEST(BlessGoldens, HelpIsTheScriptsOwnDescription) {
    const auto help = bless({"--help"}, "");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(out(help).starts_with("Re-derives the golden files")) << out(help);
    // The help must hold the description alone, with none of the script's shell lines, such as one
    // starting "set -", after it.
    EXPECT_EQ(out(help).find("set -"), std::string::npos) << out(help);
}

TEST(BlessGoldens, RunsOnlyTheCasesNamedAndRefusesUnknownOnes) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const auto one = bless({"psyche_download_exists"}, "");
    EXPECT_EQ(one.exit_code, 0) << err(one);
    EXPECT_NE(out(one).find("psyche_download_exists: exit code 0"), std::string::npos) << out(one);
    // A case that ran is reported as its name and a colon, so the missing "list_empty:" shows that
    // the other cases were left out.
    EXPECT_EQ(out(one).find("list_empty:"), std::string::npos) << out(one);

    const auto unknown = bless({"list_full"}, "");
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(err(unknown).find("'list_full' is no golden case"), std::string::npos)
        << err(unknown);
}

// --review asks on a terminal, so without one it refuses before it runs anything; with --write
// it is a usage error, and under CI=true it is refused as --write is. Each says so in one line.
TEST(BlessGoldens, ReviewIsRefusedAtOnceWhereItCannotAsk) {
    const struct {
        std::vector<std::string> arguments;
        std::string ci;
        std::string line;
    } cases[] = {
        {{"--review"},
         "",
         "golden_bless: --review asks on a terminal, and stdin is not one; run it from a "
         "terminal, or use --write to store every difference unasked\n"},
        {{"--review", "psyche_download_none"},
         "true",
         "golden_bless: refusing --review when CI=true; golden files are blessed by hand\n"},
        {{"--write", "--review"},
         "",
         "golden_bless: --review and --write go apart: --review writes what is accepted, "
         "--write all\n"},
    };
    for (const auto& c : cases) {
        const auto refused = bless(c.arguments, c.ci);  // stdin: an empty pipe
        EXPECT_EQ(refused.exit_code, 2);
        // Only the start is compared, since more text may follow the line; the check after the
        // loop demands an exact match for the first row.
        EXPECT_TRUE(err(refused).starts_with(c.line)) << err(refused);
        EXPECT_EQ(out(refused), "") << "nothing ran";
    }
    // Alone, the refusal without a terminal is that one line.
    EXPECT_EQ(err(bless({"--review"}, "")), cases[0].line);
}

TEST(BlessGoldens, RewritesACaseFilesStreamInPlaceOnlyWhenAsked) {
    SKIP_UNLESS_THE_TOOL_PASSES(GOLDEN_LIVE_SUITE, VANTLE_TOOL);
    const GoldenCopy dir;
    // A case file is passed by its path. This one shares its base name with the golden case
    // list_empty, which must not run because of it.
    const fs::path file = dir.dir() / "list_empty.toml";
    // Only the stderr text differs from what the tool prints ("No psyche agents."). The comment
    // after it must reappear on the new line of the diff, so the value is replaced within its
    // line.
    const std::string before =
        "# Nothing saved: the tool says so on stderr.\n"
        "args = [\"live\", \"list-psyches\"]\n"
        "[expect]\n"
        "stderr = \"No agents.\\n\"  # reworded on purpose\n";
    golden_live::write_file_or_stop(file, before);

    const auto shown = bless({file.string()}, "");
    EXPECT_EQ(shown.exit_code, 1) << err(shown);
    // The diff shows the file's lines as they are: its quotes and its TOML escapes as written.
    EXPECT_NE(out(shown).find(R"(-stderr = "No agents.\n"  # reworded on purpose)"
                              "\n"
                              R"(+stderr = "No psyche agents.\n"  # reworded on purpose)"),
              std::string::npos)
        << out(shown);
    EXPECT_EQ(out(shown).find("list_empty:"), std::string::npos) << "no golden case was named";
    EXPECT_EQ(golden_live::read_file(file).bytes, before);

    const auto written = bless({"--write", file.string()}, "");
    EXPECT_EQ(written.exit_code, 0) << err(written);
    // A second run without --write judges the stored file against the tool again: exit code 0
    // shows that what was written is what the tool prints.
    const auto again = bless({file.string()}, "");
    EXPECT_EQ(again.exit_code, 0) << err(again) << out(again);
    EXPECT_NE(out(again).find("no differences"), std::string::npos) << out(again);
}

}  // namespace

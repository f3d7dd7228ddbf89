// Blessing case files and transcripts: the unmet output expectations are rewritten in place,
// comments, layout and still-matching elisions kept; what cannot be rewritten is reported and
// left as it is. The probe child stands in for the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "build_settings.h"
#include "case_file.h"
#include "case_format.h"
#include "golden_bless.h"
#include "platform.h"
#include "sandbox_home.h"
#include "transcript.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

// Blesses small case files and transcripts in a sandbox folder and compares the proposals with the
// exact text expected. The first tests check what a rewrite in place rests on: finding a line and
// column, finding where a TOML string ends, and writing a new value in the old string's form. The
// rest call bless_case_file or bless_transcript_file, which return proposed texts in rewrites and
// messages in refused; text_with then builds the text for a chosen subset of a file's changes. A
// test that needs the new text on disk writes it itself.
std::string contents(const fs::path& path) {
    std::string text;
    EXPECT_EQ(read_whole_file(path, text), "");
    return text;
}

bool any_holds(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST(CaseBless, OffsetsCountCodePointsAsTheTomlReaderDoes) {
    const std::string_view text = "a = 1\n\"é\" = 'x'\n";
    EXPECT_EQ(offset_of(text, 1, 1), 0U);
    EXPECT_EQ(offset_of(text, 2, 1), 6U);
    EXPECT_EQ(offset_of(text, 2, 7), 13U);  // the é is two bytes, one column
    EXPECT_EQ(text.substr(*offset_of(text, 2, 7), 1), "'");
    // A column past the end of its line or a line past the end of the text gives no offset, not
    // the nearest one.
    EXPECT_EQ(offset_of(text, 2, 40), std::nullopt);
    EXPECT_EQ(offset_of(text, 9, 1), std::nullopt);
}

// The end is the offset just past the closing quote, so the first literal, six characters long,
// gives 6. In a literal string a backslash escapes nothing, so the second case ends at its second
// apostrophe, at 4. Of the five apostrophes after the x in the fourth, two are content and three
// close: 3 + 1 + 5 = 9. A line break before the closing quote leaves a one-line string without an
// end.
TEST(CaseBless, StringLiteralsEndWhereTomlEndsThem) {
    const struct {
        std::string_view text;
        std::optional<std::size_t> end;
    } cases[] = {
        {R"("a\"b" # c)", 6},
        {"'a\\' x", 4},
        {"\"\"\"a\n\"\"b\"\"\"\" rest", 12},  // a quote before the closing three is content
        {"'''x''''' y", 9},
        {"\"open\n\"", std::nullopt},
        {"'''never", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toml_string_end(c.text, 0), c.end) << c.text;
}

// A one-line literal string can hold neither an apostrophe nor a line break, so such a value moves
// to a basic string with escapes. A multi-line literal whose value ends in an apostrophe moves to
// the multi-line basic form, where it cannot run into the closing quotes. The line break after the
// opening quotes is kept, and TOML does not count it as part of the value.
TEST(CaseBless, EachFormHoldsItsValueOrGivesWayToABasicString) {
    const struct {
        std::string_view original;
        std::string_view value;
        std::string_view rendered;
    } cases[] = {
        {R"("old")", "a \"b\"\n", R"("a \"b\"\n")"},
        {"'old'", "plain", "'plain'"},
        {"'old'", "it's\n", R"("it's\n")"},
        {"'''\nold\n'''", "one\ntwo\n", "'''\none\ntwo\n'''"},
        {"'''\nold\n'''", "ends with '", "\"\"\"\nends with '\"\"\""},
        {"\"\"\"\nold\n\"\"\"", "q\"\"\nbell\x07\n", "\"\"\"\nq\\\"\"\nbell\\u0007\n\"\"\""},
        {"\"\"\"\nold\n\"\"\"", "q\"\"\nbell\x07\n", "\"\"\"\nq\\\"\"\nbell\\u0007\n\"\"\""},
    };
    for (const auto& c : cases) {
        const std::string rendered = toml_string_like(c.original, c.value);
        EXPECT_EQ(rendered, c.rendered) << c.original;
        // Read back by the case reader, the value is the one given.
        const std::string text = "args = [\"x\"]\n[expect]\nstdout = " + rendered + "\n";
        const auto parsed = parse_case(text, "c.toml");
        // The message, with its std::get<FormatError>, is evaluated only when the assertion fails,
        // so it does not throw for a case that parsed.
        ASSERT_TRUE(std::holds_alternative<CaseFile>(parsed))
            << text << std::get<FormatError>(parsed).text();
        EXPECT_EQ(std::get<CaseFile>(parsed).stdout_text->text, c.value) << text;
    }
}

TEST(CaseBless, RewritesTheUnmetStreamsInPlaceAndReportsTheRest) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "case.toml";
    const std::string before =
        "# What the probe prints: keep this comment.\n"
        "args = [\"env\", \"TZ\", \"cwd\", \"exit\", \"3\"]  # and this one\n"
        "env = { TZ = \"UTC\" }\n"
        "[expect]\n"
        "status = 0\n"
        "stdout = '''\n"
        "TZ=[..]\n"
        "old line\n"
        "'''\n"
        "stderr = 'x'   # the probe writes nothing here\n";
    ASSERT_EQ(write_whole_file(file, before), "");

    const BlessOutcome first = bless_file(file);
    ASSERT_EQ(first.rewrites.size(), 1U);
    EXPECT_EQ(first.rewrites[0].stored, before);
    EXPECT_EQ(first.rewrites[0].wanted,
              "# What the probe prints: keep this comment.\n"
              "args = [\"env\", \"TZ\", \"cwd\", \"exit\", \"3\"]  # and this one\n"
              "env = { TZ = \"UTC\" }\n"
              "[expect]\n"
              "status = 3\n"
              "stdout = '''\n"
              "TZ=[..]\n"
              "[HOME]\n"
              "'''\n"
              "stderr = ''   # the probe writes nothing here\n");
    EXPECT_TRUE(first.refused.empty()) << testing::PrintToString(first.refused);
    EXPECT_EQ(contents(file), before) << "blessing only proposes; golden_bless writes";

    ASSERT_EQ(write_whole_file(file, first.rewrites[0].wanted), "");
    const BlessOutcome again = bless_file(file);
    EXPECT_TRUE(again.rewrites.empty());
    EXPECT_TRUE(again.refused.empty()) << testing::PrintToString(again.refused);
}

// A status is written from the run in the case's own form: its value replaced where the case
// gives it ("success" becoming the exit code), a line opening [expect] where it leaves it out,
// an [expect] table made where there is none, a death by a signal by its name; the blessed case
// then passes. One the file cannot take (an inline expect) is listed, untouched.
TEST(CaseBless, WritesTheStatusTheRunEndedWith) {
    struct Row {
        const char* before;
        const char* wanted;  ///< nullptr: listed, not written
        bool posix = false;
    };
    const Row rows[] = {
        {"args = ['exit', '4']\n[expect]\nstatus = \"success\" # kept\n",
         "args = ['exit', '4']\n[expect]\nstatus = 4 # kept\n"},
        {"args = ['exit', '0']\n[expect]\nstatus = 7\nstderr = ''\n",
         "args = ['exit', '0']\n[expect]\nstatus = 0\nstderr = ''\n"},
        {"args = ['exit', '2']\n\n[expect]\nstderr = ''\n",
         "args = ['exit', '2']\n\n[expect]\nstatus = 2\nstderr = ''\n"},
        {"args = ['exit', '5']\n", "args = ['exit', '5']\n\n[expect]\nstatus = 5\n"},
        {"args = ['kill', '1']\n[expect]\nstatus = 0\n",
         "args = ['kill', '1']\n[expect]\nstatus = \"SIGHUP\"\n", true},
        {"args = ['exit', '6']\nexpect = { stderr = '' }\n", nullptr},
    };
    const SandboxHome dir;
    const fs::path file = dir.path() / "case.toml";
    for (const Row& row : rows) {
        if (row.posix && !is_posix_platform()) continue;
        ASSERT_EQ(write_whole_file(file, row.before), "");
        const BlessOutcome outcome = bless_file(file);
        if (row.wanted == nullptr) {
            EXPECT_TRUE(outcome.rewrites.empty()) << row.before;
            ASSERT_EQ(outcome.refused.size(), 1U) << row.before;
            EXPECT_NE(outcome.refused[0].find("would not read back the same"), std::string::npos)
                << outcome.refused[0];
            continue;
        }
        ASSERT_EQ(outcome.rewrites.size(), 1U) << row.before;
        EXPECT_EQ(outcome.rewrites[0].wanted, row.wanted);
        EXPECT_TRUE(outcome.refused.empty()) << testing::PrintToString(outcome.refused);
        ASSERT_EQ(write_whole_file(file, outcome.rewrites[0].wanted), "");
        const BlessOutcome again = bless_file(file);
        EXPECT_TRUE(again.rewrites.empty() && again.refused.empty()) << row.wanted;
    }
}

// Output that changes from run to run: blessed from an empty expectation, it is written with the
// tokens of the folder of cases ([AGE]), of the case ([STAMP]) and the suite's own ([ROOT]), and
// the blessed case holds for other values of them.
TEST(CaseBless, WritesTokensWhereTheOutputHoldsTheirValues) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "case.toml";
    const auto case_text = [](std::string_view when, std::string_view at, std::string_view out) {
        return "args = [\"env\", \"WHEN\", \"env\", \"AT\", \"env\", \"WHERE\"]\n"
               "env = { WHEN = \"" +
               std::string(when) + "\", AT = \"" + std::string(at) + "\", WHERE = \"" +
               std::string(build_settings::project_root()) +
               "/docs\" }\n"
               "[redactions]\n"
               "STAMP = { pattern = '\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ' }\n"
               "[expect]\nstdout = '''\n" +
               std::string(out) + "'''\nstderr = ''\n";
    };
    ASSERT_EQ(write_whole_file(file, case_text("3 seconds ago", "2027-01-04T02:00:00Z", "")), "");
    const BlessOutcome first = bless_file(file);
    ASSERT_EQ(first.rewrites.size(), 1U) << testing::PrintToString(first.refused);
    EXPECT_EQ(first.rewrites[0].wanted, case_text("3 seconds ago", "2027-01-04T02:00:00Z",
                                                  "WHEN=[AGE]\nAT=[STAMP]\nWHERE=[ROOT]/docs\n"));
    EXPECT_TRUE(first.refused.empty()) << testing::PrintToString(first.refused);

    // A minute, or two days, later.
    ASSERT_EQ(write_whole_file(file, case_text("2 days ago", "2027-01-06T09:30:12Z",
                                               "WHEN=[AGE]\nAT=[STAMP]\nWHERE=[ROOT]/docs\n")),
              "");
    const BlessOutcome later = bless_file(file);
    EXPECT_TRUE(later.rewrites.empty()) << later.rewrites.at(0).wanted;
    EXPECT_TRUE(later.refused.empty()) << testing::PrintToString(later.refused);
}

// A transcript takes the folder's tokens too: "doyle\t3 seconds ago" is blessed as [AGE].
TEST(CaseBless, ATranscriptsOutputIsWrittenWithTheFoldersTokens) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "doc.md";
    // The probe's `raw` writes these bytes: "doyle\t3 seconds ago\n".
    ASSERT_EQ(write_whole_file(file,
                               "```console\n$ vantle raw 646F796C650933207365636F6E64732061676F0A\n"
                               "doyle\tnow\n```\n"),
              "");
    const BlessOutcome outcome = bless_file(file);
    EXPECT_TRUE(outcome.refused.empty()) << testing::PrintToString(outcome.refused);
    ASSERT_EQ(outcome.rewrites.size(), 1U);
    EXPECT_EQ(outcome.rewrites[0].wanted,
              "```console\n$ vantle raw 646F796C650933207365636F6E64732061676F0A\n"
              "doyle\t[AGE]\n```\n");
}

// expect.files' contents and expect.directories' names are written from the home after the
// run: a content in its string's own form (a literal that cannot hold a line end becomes basic),
// a folder's array written anew, one name a string. A file missing stays listed.
TEST(CaseBless, WritesExpectedFilesAndFoldersFromTheHome) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "tree.toml";
    const std::string before =
        "args = ['mkdir', 'd', 'write', 'd/a', 'write', 'd/b']\n"
        "[files]\n'kept.txt' = \"new text\\n\"\n"
        "[expect]\n"
        "files = { 'kept.txt' = 'old', 'd/a' = '', 'gone.txt' = 'x' }\n"
        "directories = { 'd' = [\n  'c',  # the probe makes a and b\n] }\n";
    ASSERT_EQ(write_whole_file(file, before), "");
    const BlessOutcome outcome = bless_file(file);
    ASSERT_EQ(outcome.rewrites.size(), 1U) << testing::PrintToString(outcome.refused);
    EXPECT_EQ(outcome.rewrites[0].wanted,
              "args = ['mkdir', 'd', 'write', 'd/a', 'write', 'd/b']\n"
              "[files]\n'kept.txt' = \"new text\\n\"\n"
              "[expect]\n"
              "files = { 'kept.txt' = \"new text\\n\", 'd/a' = '', 'gone.txt' = 'x' }\n"
              "directories = { 'd' = [\"a\", \"b\"] }\n");
    ASSERT_EQ(outcome.rewrites[0].changes.size(), 2U);
    ASSERT_EQ(outcome.refused.size(), 1U) << testing::PrintToString(outcome.refused);
    EXPECT_NE(outcome.refused[0].find("gone.txt should exist, but does not"), std::string::npos)
        << outcome.refused[0];
}

// A tree: the probe changes one file of what <case>.in/ lays, makes one and removes one. The
// <case>.out/ of what it leaves passes; one that still holds the tree laid fails once, naming
// all three with the changed file's diff; blessing writes the tree (keeping an elision that
// still matches), and the case then passes.
TEST(CaseBless, ATreeIsJudgedInOneFailureAndWrittenWhole) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "tree.toml";
    const fs::path in = dir.path() / "tree.in";
    const fs::path out = dir.path() / "tree.out";
    const auto lay = [](const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(write_whole_file(path, text), "");
    };
    lay(file,
        "args = ['put', 'changed.txt', \"new\\n\", 'put', 'sub/added.txt', 'a', "
        "'remove', 'gone.txt']\n");
    lay(in / "changed.txt", "old\n");
    lay(in / "gone.txt", "x");
    lay(in / "sub" / "kept.txt", "kept 123\n");
    const auto run = [&] {
        const CaseRead read = format_of(file)->read(file, nullptr);
        EXPECT_TRUE(read.read) << read.error;
        return read.read ? read.read->run(true) : Outcome{};
    };
    lay(out / "changed.txt", "new\n");
    lay(out / "sub" / "added.txt", "a");
    lay(out / "sub" / "kept.txt", "kept [..]\n");
    EXPECT_TRUE(run().passed());

    fs::remove_all(out);
    lay(out / "changed.txt", "old\n");
    lay(out / "gone.txt", "x");
    lay(out / "sub" / "kept.txt", "kept [..]\n");
    const Outcome missed = run();
    EXPECT_FALSE(missed.passed());
    std::vector<const ExpectationVerdict*> failed;
    for (const ExpectationVerdict& verdict : missed.verdicts)
        if (verdict.failure) failed.push_back(&verdict);
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0]->expectation, "tree");
    const std::string& problem = failed[0]->problem;
    for (const std::string_view part :
         {"(1 missing, 1 extra, 1 changed)", "\nmissing: gone.txt", "\nextra: sub/added.txt",
          "\nchanged: changed.txt", "\n-old\n+new"})
        EXPECT_NE(problem.find(part), std::string::npos) << part << " in\n" << problem;
    EXPECT_EQ(problem.find("kept.txt"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("settings.json"), std::string::npos) << problem;

    const BlessOutcome blessed = bless_file(file);
    EXPECT_TRUE(blessed.refused.empty()) << testing::PrintToString(blessed.refused);
    ASSERT_EQ(blessed.rewrites.size(), 3U);
    for (const RewrittenFile& rewrite : blessed.rewrites)
        ASSERT_EQ(store_blessed(rewrite.path, rewrite.wanted, rewrite.removes), "");
    EXPECT_EQ(contents(out / "changed.txt"), "new\n");
    EXPECT_EQ(contents(out / "sub" / "added.txt"), "a");
    EXPECT_EQ(contents(out / "sub" / "kept.txt"), "kept [..]\n");
    EXPECT_FALSE(fs::exists(out / "gone.txt"));
    EXPECT_TRUE(run().passed());
    EXPECT_TRUE(bless_file(file).rewrites.empty());
}

// A transcript command's status is written from its run: a `? N` line added, replaced or
// removed (for 0), beside its new output in one command; the blessed file then passes.
TEST(CaseBless, ATranscriptsStatusLineIsWrittenFromItsRun) {
    const struct {
        const char* before;
        const char* wanted;
    } rows[] = {
        {"```console\n$ vantle exit 3\n```\n", "```console\n$ vantle exit 3\n? 3\n```\n"},
        {"```console\n$ vantle exit 0\n? 2\n```\n", "```console\n$ vantle exit 0\n```\n"},
        {"```console\n$ vantle exit 4\n? 1\n```\n", "```console\n$ vantle exit 4\n? 4\n```\n"},
        {"```console\n$ vantle raw 6F6B0A exit 3\nnot ok\n```\n\n```console\n$ vantle exit 0\n"
         "```\n",
         "```console\n$ vantle raw 6F6B0A exit 3\n? 3\nok\n```\n\n```console\n$ vantle exit 0\n"
         "```\n"},
    };
    const SandboxHome dir;
    const fs::path file = dir.path() / "doc.md";
    for (const auto& row : rows) {
        ASSERT_EQ(write_whole_file(file, row.before), "");
        const BlessOutcome outcome = bless_file(file);
        EXPECT_TRUE(outcome.refused.empty()) << testing::PrintToString(outcome.refused);
        ASSERT_EQ(outcome.rewrites.size(), 1U) << row.before;
        EXPECT_EQ(outcome.rewrites[0].wanted, row.wanted);
        ASSERT_EQ(write_whole_file(file, outcome.rewrites[0].wanted), "");
        const BlessOutcome again = bless_file(file);
        EXPECT_TRUE(again.rewrites.empty() && again.refused.empty()) << row.wanted;
    }
}

TEST(CaseBless, ASiblingFileIsRewrittenWholeAndJsonAndFilesAreOnlyReported) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "sib.toml";
    ASSERT_EQ(write_whole_file(file,
                               "args = [\"raw\", \"7b7d0a\"]\n[expect]\njson = '{\"a\": 1}'\n"
                               "files = { \"gone\" = \"x\" }\n"),
              "");
    ASSERT_EQ(write_whole_file(dir.path() / "sib.stdout", "[..]\nmore\n"), "");
    const BlessOutcome outcome = bless_file(file);
    ASSERT_EQ(outcome.rewrites.size(), 1U);
    EXPECT_EQ(outcome.rewrites[0].path, dir.path() / "sib.stdout");
    EXPECT_EQ(outcome.rewrites[0].wanted, "[..]\n");
    EXPECT_TRUE(any_holds(outcome.refused, "sib.toml: expect.json: /a: "));
    EXPECT_TRUE(any_holds(outcome.refused, "sib.toml: expect.files: gone should exist"));
}

// Lines in any order are left to a person, and so is what a known bug keeps failing.
TEST(CaseBless, UnorderedLinesAndAKnownBugsExpectationStayAsWritten) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "kept.toml";
    const std::string text =
        "args = [\"raw\", \"620a610a\", \"exit\", \"3\"]\n"
        "expected_failure = { expect = \"status\", reason = \"issue 5\" }\n"
        "[expect]\nunordered = [\"stdout\"]\nstdout = \"a\\nb\\nc\\n\"\n";
    ASSERT_EQ(write_whole_file(file, text), "");
    const BlessOutcome outcome = bless_file(file);
    EXPECT_TRUE(outcome.rewrites.empty());
    ASSERT_EQ(outcome.refused.size(), 1U);
    EXPECT_NE(outcome.refused[0].find("kept.toml: expect.stdout: its lines come in any order; not "
                                      "rewritten, change it by hand"),
              std::string::npos)
        << outcome.refused[0];
}

// In a transcript too: the part of a command its block knows to fail stays as written and is not
// reported; the other commands are blessed as usual.
TEST(CaseBless, ATranscriptsKnownBugStaysAsWritten) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "doc.md";
    const std::string before =
        "```console expected_failure=1:output reason=\"issue 7\"\n"
        "$ vantle out 2\n"
        "x\n"
        "$ vantle out 1\n"
        "y\n"
        "```\n"
        "```console expected_failure=1:status reason=\"issue 8\"\n"
        "$ vantle exit 3\n"
        "```\n";
    ASSERT_EQ(write_whole_file(file, before), "");
    const BlessOutcome outcome = bless_file(file);
    EXPECT_TRUE(outcome.refused.empty()) << outcome.refused.front();
    ASSERT_EQ(outcome.rewrites.size(), 1U);
    EXPECT_EQ(outcome.rewrites[0].wanted,
              "```console expected_failure=1:output reason=\"issue 7\"\n"
              "$ vantle out 2\n"
              "x\n"
              "$ vantle out 1\n"
              "o\n"
              "\\ No newline at end of output\n"
              "```\n"
              "```console expected_failure=1:status reason=\"issue 8\"\n"
              "$ vantle exit 3\n"
              "```\n");
}

TEST(CaseBless, TranscriptOutputLinesAreRewrittenAndUnsayableOutputIsReported) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "doc.md";
    const std::string before =
        "Intro.\n\n```console\n"
        "$ vantle out 2\n"
        "x\n"
        "$ vantle cwd exit 1\n"
        "? 1\n"
        "[HOME]\n"
        "$ vantle raw 2420780a\n"
        "```\n\nAfter.\n";
    ASSERT_EQ(write_whole_file(file, before), "");
    const BlessOutcome outcome = bless_file(file);
    ASSERT_EQ(outcome.rewrites.size(), 1U);
    EXPECT_EQ(outcome.rewrites[0].wanted,
              "Intro.\n\n```console\n"
              "$ vantle out 2\n"
              "oo\n"
              "\\ No newline at end of output\n"
              "$ vantle cwd exit 1\n"
              "? 1\n"
              "[HOME]\n"
              "$ vantle raw 2420780a\n"
              "```\n\nAfter.\n");
    ASSERT_EQ(outcome.refused.size(), 1U);
    EXPECT_NE(outcome.refused[0].find("doc.md:9: $ vantle raw 2420780a: output: "),
              std::string::npos)
        << outcome.refused[0];

    // The rewritten transcript reads back with the tool's output as its expectation.
    const auto reread = parse_transcript(outcome.rewrites[0].wanted, "doc.md");
    ASSERT_TRUE(std::holds_alternative<Transcript>(reread));
    EXPECT_EQ(std::get<Transcript>(reread).commands[0].output, "oo");
}

// A review may accept any of a file's changes: each reads back alone, and a file's place among
// the rewrites is where its first change was found.
TEST(CaseBless, EachChangeOfAFileStandsAloneInTheOrderTheyAreJudged) {
    const SandboxHome dir;
    const fs::path both = dir.path() / "both.toml";
    ASSERT_EQ(write_whole_file(both,
                               "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\n"
                               "stdout = 'x'  # out\nstderr = \"\"\"\ny\n\"\"\"\n"),
              "");
    const BlessOutcome outcome = bless_file(both);
    ASSERT_EQ(outcome.rewrites.size(), 1U);
    const RewrittenFile& file = outcome.rewrites[0];
    ASSERT_EQ(file.changes.size(), 2U);
    EXPECT_EQ(file.changes[0].where, path_text(both) + ":3: expect.stdout");
    EXPECT_EQ(file.changes[1].where, path_text(both) + ":4: expect.stderr");
    const struct {
        std::vector<bool> chosen;
        std::string_view text;
    } choices[] = {
        {{true, false},
         "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\n"
         "stdout = 'o'  # out\nstderr = \"\"\"\ny\n\"\"\"\n"},
        {{false, true},
         "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\n"
         "stdout = 'x'  # out\nstderr = \"\"\"\nee\"\"\"\n"},
        {{true, true},
         "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\n"
         "stdout = 'o'  # out\nstderr = \"\"\"\nee\"\"\"\n"},
        {{false, false},
         "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\n"
         "stdout = 'x'  # out\nstderr = \"\"\"\ny\n\"\"\"\n"},
    };
    for (const auto& choice : choices)
        EXPECT_EQ(text_with(file, choice.chosen), choice.text)
            << choice.chosen[0] << choice.chosen[1];
    EXPECT_EQ(text_with(file, {true, true}), file.wanted);

    // An inline stdout and a sibling stderr: the case file first, as its stdout is judged first.
    const fs::path split = dir.path() / "split.toml";
    ASSERT_EQ(write_whole_file(split,
                               "args = [\"out\", \"1\", \"err\", \"2\"]\n[expect]\nstdout = 'x'\n"),
              "");
    ASSERT_EQ(write_whole_file(dir.path() / "split.stderr", "y\n"), "");
    const BlessOutcome two = bless_file(split);
    ASSERT_EQ(two.rewrites.size(), 2U);
    EXPECT_EQ(two.rewrites[0].path, split);
    EXPECT_EQ(two.rewrites[1].path, dir.path() / "split.stderr");
    ASSERT_EQ(two.rewrites[1].changes.size(), 1U);
    EXPECT_EQ(two.rewrites[1].changes[0].where,
              path_text(dir.path() / "split.stderr") + ": expect.stderr of " + path_text(split));
    EXPECT_EQ(text_with(two.rewrites[1], {true}), "ee");

    // A transcript's commands: each command's output lines alone.
    const fs::path doc = dir.path() / "doc.md";
    const std::string before = "```console\n$ vantle out 1\nx\n$ vantle out 2\ny\n```\n";
    ASSERT_EQ(write_whole_file(doc, before), "");
    const BlessOutcome transcript = bless_file(doc);
    ASSERT_EQ(transcript.rewrites.size(), 1U);
    ASSERT_EQ(transcript.rewrites[0].changes.size(), 2U);
    EXPECT_EQ(transcript.rewrites[0].changes[1].where, path_text(doc) + ":4: $ vantle out 2");
    const std::string no_end = "\\ No newline at end of output\n";
    EXPECT_EQ(text_with(transcript.rewrites[0], {false, true}),
              "```console\n$ vantle out 1\nx\n$ vantle out 2\noo\n" + no_end + "```\n");
    EXPECT_EQ(text_with(transcript.rewrites[0], {true, false}),
              "```console\n$ vantle out 1\no\n" + no_end + "$ vantle out 2\ny\n```\n");
}

TEST(CaseBless, ACaseThatDoesNotReadIsReportedNotRun) {
    const SandboxHome dir;
    const fs::path file = dir.path() / "bad.toml";
    ASSERT_EQ(write_whole_file(file, "args = [\"x\"]\nunknown = 1\n"), "");
    const BlessOutcome outcome = bless_file(file);
    EXPECT_TRUE(outcome.rewrites.empty());
    ASSERT_EQ(outcome.refused.size(), 1U);
    EXPECT_NE(outcome.refused[0].find("bad.toml:2:1: unknown key 'unknown'"), std::string::npos)
        << outcome.refused[0];
}

}  // namespace
}  // namespace golden_live

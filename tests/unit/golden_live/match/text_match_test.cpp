// Tests of expected text with elisions: the matcher and the alignment a failed match shows.
#include "text_match.h"

#include <gtest/gtest.h>

#include <string>

namespace golden_live {
namespace {

const MatchSubstitutions with{"/tmp/home-x", ".exe"};

TEST(TextMatch, TableOfElisions) {
    const struct {
        const char* expected;
        const char* actual;
        bool matched;
    } cases[] = {
        {"", "", true},
        {"", "x\n", false},
        {"a\n", "a\n", true},
        // The final line end is part of the text.
        {"a\n", "a", false},
        {"a", "a\n", false},
        {"a\nb\n", "a\nb\nc\n", false},
        // [..] is any text within one line, never a line end.
        {"id [..] ago\n", "id 3 seconds ago\n", true},
        {"id [..] ago\n", "id 3\nseconds ago\n", false},
        {"[..]\n", "\n", true},
        {"[..]\n", "x\ny\n", false},
        {"a[..]b[..]c\n", "abc\n", true},
        {"a[..]b[..]c\n", "a-c-b\n", false},
        {"ab[..]ba\n", "aba\n", false},  // the two pieces may not overlap
        {"[..]x[..]x\n", "xx\n", true},
        // The text after a line's last [..] ends the line: found earlier in it, it is not enough.
        {"a[..]b", "axb", true},
        {"a[..]b", "axc", false},
        {"a[..]b", "axbc", false},
        {"a[..]b", "axbxb", true},
        {"a[..]b\n", "abxb\n", true},
        {"a[..]b\nc\n", "axbc\nc\n", false},
        // `...` is any number of lines, never a line the expectation names after it.
        {"...\n", "", true},
        {"...\n", "a\nb", true},
        {"a\n...\n", "a\nb\nc\n", true},
        {"...\nc\n", "a\nb\nc\n", true},
        {"...\nc\n", "a\nc\nb\n", false},
        {"a\n...\nc\n", "a\nc\n", true},
        {"a\n...\nd\n", "a\nb\nc\n", false},
        {"...\nb\n...\n", "a\nb\nc\n", true},
        {"...\nx\n...\n", "a\nb\nc\n", false},
        {"...\nlast\n", "last", false},  // a missing last line end is not hidden
        {"a\n...\nb\n", "b\n", false},
        // Placeholders and escapes.
        {"[HOME]/.qel\n", "/tmp/home-x/.qel\n", true},
        {"[HOME]/.qel\n", "/tmp/home-y/.qel\n", false},
        {"vantle[EXE]\n", "vantle.exe\n", true},
        {"[[..]]\n", "[..]\n", true},
        {"[[..]]\n", "anything\n", false},
        {"[...]\n", "...\n", true},
        {"[...]\n", "a\nb\n", false},
        {"[HOME\n", "[HOME\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_text(c.expected, c.actual, with).matched, c.matched)
            << "expected " << testing::PrintToString(std::string(c.expected)) << " against "
            << testing::PrintToString(std::string(c.actual));
    }
}

TEST(TextMatch, AlignmentShowsElidedLinesAsMatched) {
    const TextMatch match =
        match_text("first [..]\n...\nlast\nwanted\n", "first line\nx\ny\nlast\ngot\n", with);
    EXPECT_FALSE(match.matched);
    EXPECT_EQ(match.aligned, "first line\n...\nlast\nwanted\n");

    const TextMatch middle = match_text("head\n...\nnot there\n...\n", "head\na\nb\n", with);
    EXPECT_FALSE(middle.matched);
    EXPECT_EQ(middle.aligned, "head\n...\nnot there\nb\n");

    const TextMatch passed = match_text("a [..]\n...\n", "a b\nc\n", with);
    EXPECT_TRUE(passed.matched);
    EXPECT_EQ(passed.aligned, "a b\nc\n");
}

TEST(TextMatch, AFloodIsJudgedInLinearTime) {
    // A million lines against an expectation whose only block never occurs: each position is
    // tried once, so this ends at once instead of after a quadratic search.
    std::string flood;
    for (int k = 0; k < 1'000'000; ++k) flood += "line\n";
    EXPECT_FALSE(match_text("...\nline\nmissing\n...\n", flood, with).matched);
    EXPECT_TRUE(match_text("line\n...\nline\n", flood, with).matched);
    const std::string long_line(4'000'000, 'a');
    EXPECT_FALSE(match_text("[..]b[..]\n", long_line + "\n", with).matched);
}

TEST(BlessText, KeepsTheElisionsThatStillMatchAndWritesOutTheRest) {
    const struct {
        const char* expected;
        const char* actual;
        const char* blessed;
    } cases[] = {
        // A changed line is replaced; the lines around it keep their elisions.
        {"id [..] ago\nold\n", "id 3 s ago\nnew\n", "id [..] ago\nnew\n"},
        // An expected line that matches nothing is dropped; a new line is added in its place.
        {"a\nb\nc\n", "a\nc\nd\n", "a\nc\nd\n"},
        // `...` keeps standing for the lines nothing else names.
        {"head\n...\ntail\n", "head\nx\ny\nTAIL\n", "head\n...\nTAIL\n"},
        // ... but never takes a last (or first) line the expectation anchored.
        {"a\n...\nz\n", "a\nb\n", "a\n...\nb\n"},
        {"a\n...\nz\n", "b\nz\n", "b\n...\nz\n"},
        {"...\n", "x\n", "...\n"},
        // Text the format would read as an elision is escaped; the home becomes [HOME].
        {"", "list [..] and\n...\n/tmp/home-x/.qel\n", "list [[..]] and\n[...]\n[HOME]/.qel\n"},
        // A missing final line end is the tool's, kept as it is.
        {"done\n", "done", "done"},
        {"x\n", "", ""},
    };
    for (const auto& c : cases) {
        const BlessedText blessed = bless_text(c.expected, c.actual, with);
        ASSERT_TRUE(blessed.text) << c.expected << ": " << blessed.why_not;
        EXPECT_EQ(*blessed.text, c.blessed) << "expected " << testing::PrintToString(c.expected)
                                            << " against " << testing::PrintToString(c.actual);
        EXPECT_TRUE(match_text(*blessed.text, c.actual, with).matched);
    }
}

TEST(BlessText, RefusesWhatTheFormatCannotSayAndAFloodBeyondItsBound) {
    EXPECT_FALSE(bless_text("x\n", "[...]\n", with).text);
    std::string flood;
    for (int k = 0; k < 1'000'000; ++k) flood += "line\n";
    const BlessedText refused = bless_text("a\nb\nc\nd\ne\n", flood, with);
    EXPECT_FALSE(refused.text);
    EXPECT_NE(refused.why_not.find("1000000 output lines"), std::string::npos) << refused.why_not;
}

// A case's tokens beside the suite's own: a value, and patterns for what changes from run to run.
const MatchSubstitutions tokens{"/tmp/home-x",
                                ".exe",
                                {{"TOOL", "/opt/build/vantle", false},
                                 {"AGE", R"(\d+ (second|minute|hour|day)s? ago)", true},
                                 {"STAMP", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)", true}}};

TEST(TextMatch, TableOfPatternsAndTokens) {
    const struct {
        const char* expected;
        const char* actual;
        bool matched;
    } cases[] = {
        {"{{\\d+}} seconds ago\n", "3 seconds ago\n", true},
        {"{{\\d+}} seconds ago\n", "x seconds ago\n", false},
        {"{{\\d+}}\n", "3\n4\n", false},      // a pattern never spans a line end
        {"{{a|b}}c\n", "bc\n", true},         // a pattern is a group of its own
        {"x{{[^/]+}}/y\n", "xab/y\n", true},  // brackets inside a pattern are its own
        {"a[..]{{b+}}\n", "axxbbb\n", true},
        {"{{x{3}}}\n", "xxx\n", true},    // a run of braces ends the pattern at its last two
        {"{{x{3}}}}\n", "xxx}\n", true},  // all but the last two are the pattern's: `x{3}}`
        {"a[..]{{b+}}\n", "axxbbbc\n", false},
        {"a.c{{}}\n", "abc\n", false},  // text around a pattern is text, dots too
        {"{{.}}x\n", "\xffx\n", true},  // an ill-formed byte is one character, U+FFFD
        {"{{(a}}\n", "(a\n", false},    // a pattern that does not compile matches nothing
        {"holmes\t[AGE]\n", "holmes\t3 seconds ago\n", true},
        {"holmes\t[AGE]\n", "holmes\t59 minutes ago\n", true},
        {"holmes\t[AGE]\n", "holmes\tnow\n", false},
        {"at [STAMP] by [TOOL][EXE]\n", "at 2026-01-02T03:04:05Z by /opt/build/vantle.exe\n", true},
        {"[TOOL]\n", "/opt/build/other\n", false},
        // A bracketed word that names no token is text; escapes say a token or `{{` as text.
        {"Usage: vantle [OPTIONS]\n", "Usage: vantle [OPTIONS]\n", true},
        {"[[AGE]] [[HOME]]\n", "[AGE] [HOME]\n", true},
        {"[[AGE]]\n", "3 seconds ago\n", false},
        {"[{{]x}}\n", "{{x}}\n", true},
        {"[[OPTIONS]]\n", "[[OPTIONS]]\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_text(c.expected, c.actual, tokens).matched, c.matched)
            << "expected " << testing::PrintToString(std::string(c.expected)) << " against "
            << testing::PrintToString(std::string(c.actual));
    }
    // A hostile pattern against a long line: judged by an automaton, without backtracking.
    const std::string long_line(100'000, 'a');
    EXPECT_FALSE(match_text("{{(a+)+b}}\n", long_line + "\n", tokens).matched);
    EXPECT_TRUE(match_text("{{(a+)+}}\n", long_line + "\n", tokens).matched);
}

TEST(TextMatch, AFaultyPatternIsFoundWhereItStands) {
    EXPECT_FALSE(check_expected_text("a\n{{\\d+}} [..] [AGE]\n", tokens));
    const auto unclosed = check_expected_text("a\nb {{\\d+\n", tokens);
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->line, 2U);
    EXPECT_EQ(unclosed->column, 3U);
    EXPECT_NE(unclosed->what.find("without its `}}`"), std::string::npos) << unclosed->what;
    const auto bad = check_expected_text("ok {{x}} then {{(a}}\n", tokens);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->line, 1U);
    EXPECT_EQ(bad->column, 15U);
    EXPECT_NE(bad->what.find("missing )"), std::string::npos) << bad->what;
    // `[{{]` and a bracket pair of no token are text, no fault.
    EXPECT_FALSE(check_expected_text("[{{] [OPTIONS]\n", tokens));
}

TEST(TextMatch, ARedactionIsCheckedBeforeUse) {
    const struct {
        Redaction redaction;
        const char* fault;  ///< part of the reason, or empty for none
    } cases[] = {
        {{"AGE", "\\d+ s", true}, ""},
        {{"VERSION_2", "1.2.3", false}, ""},
        {{"age", "x", false}, "no token name"},
        {{"2X", "x", false}, "no token name"},
        {{"HOME", "x", false}, "the suite's own"},
        {{"EMPTY", "", false}, "empty text"},
        {{"LINES", "a\nb", false}, "line end"},
        {{"BAD", "(a", true}, "does not compile"},
        {{"NOTHING", "a*", true}, "matches empty text"},
    };
    for (const auto& c : cases) {
        const auto fault = check_redaction(c.redaction);
        if (std::string(c.fault).empty()) {
            EXPECT_FALSE(fault) << c.redaction.name << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.redaction.name;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
        }
    }
}

TEST(BlessText, WritesTokensWhereTheOutputHoldsTheirValues) {
    const std::string output =
        "holmes\t3 seconds ago\nbuilt 2026-01-02T03:04:05Z by /opt/build/vantle\n"
        "in /tmp/home-x/repo\nliterally [AGE], [..] and {{x}}\n";
    const BlessedText blessed = bless_text("", output, tokens);
    ASSERT_TRUE(blessed.text) << blessed.why_not;
    EXPECT_EQ(*blessed.text,
              "holmes\t[AGE]\nbuilt [STAMP] by [TOOL]\nin [HOME]/repo\n"
              "literally [[AGE]], [[..]] and [{{]x}}\n");
    // Written once, it holds for the next run's values.
    EXPECT_TRUE(match_text(*blessed.text,
                           "holmes\t2 hours ago\nbuilt 2027-12-31T23:59:59Z by /opt/build/vantle\n"
                           "in /tmp/home-x/repo\nliterally [AGE], [..] and {{x}}\n",
                           tokens)
                    .matched);
    // A pattern line that still matches is kept as written.
    const BlessedText kept =
        bless_text("holmes\t{{\\d+}} [..]\nold\n", "holmes\t3 s\nnew\n", tokens);
    ASSERT_TRUE(kept.text) << kept.why_not;
    EXPECT_EQ(*kept.text, "holmes\t{{\\d+}} [..]\nnew\n");
}

}  // namespace
}  // namespace golden_live

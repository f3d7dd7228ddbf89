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
    EXPECT_FALSE(bless_text("x\n", "a [HOME] b\n", with).text);
    EXPECT_FALSE(bless_text("x\n", "vantle[EXE]\n", with).text);
    EXPECT_FALSE(bless_text("x\n", "[...]\n", with).text);
    std::string flood;
    for (int k = 0; k < 1'000'000; ++k) flood += "line\n";
    const BlessedText refused = bless_text("a\nb\nc\nd\ne\n", flood, with);
    EXPECT_FALSE(refused.text);
    EXPECT_NE(refused.why_not.find("1000000 output lines"), std::string::npos) << refused.why_not;
}

}  // namespace
}  // namespace golden_live

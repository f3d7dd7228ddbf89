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

}  // namespace
}  // namespace golden_live

// Tests of matching expected lines in any order: a maximum matching where a greedy pairing
// fails, each expected line taking its own output line, line ends kept, `...` for lines left
// over, and what a miss shows.
#include "unordered_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace golden_live {
namespace {

const MatchSubstitutions home_x{"/home/x", ""};

TEST(UnorderedLines, MatchesOrNotAsTheLinesAllow) {
    const struct {
        const char* name;
        std::string expected;
        std::string actual;
        bool matched;
    } rows[] = {
        {"any order", "b\na\nc\n", "a\nb\nc\n", true},
        {"a greedy pairing takes the line the second needs", "a[..]\nab\n", "ab\nac\n", true},
        {"the wide line last", "ab\na[..]\n", "ac\nab\n", true},
        {"[HOME] and escapes", "[HOME]/f\n[...]\n[[..]]\n", "[..]\n...\n/home/x/f\n", true},
        {"a line missing", "a\nb\n", "a\n", false},
        {"a line left over", "a\n", "b\na\n", false},
        {"... takes the lines left over", "a\n...\n", "b\na\nc\n", true},
        {"... still needs every expected line", "...\nz\n", "a\nb\n", false},
        {"each expected line its own", "x\nx\n", "x\n", false},
        {"twice expected, twice given", "x\nx\n", "x\nx\n", true},
        {"line ends are kept", "a\nb", "b\na", false},
        {"the last line without its end", "b\nc\na", "c\nb\na", true},
        {"nothing for nothing", "", "", true},
        {"nothing expected", "", "x\n", false},
        {"[..] never spans lines", "a[..]b\n", "a\nb\n", false},
    };
    for (const auto& row : rows) {
        const UnorderedMatch match = match_unordered_lines(row.expected, row.actual, home_x);
        EXPECT_EQ(match.matched, row.matched) << row.name;
        EXPECT_TRUE(match.refused.empty()) << row.name;
    }
}

TEST(UnorderedLines, AMissShowsTheUnpairedLinesOfEachSide) {
    const UnorderedMatch match =
        match_unordered_lines("one\ntwo\nthree\nfour", "three\nfive\none\nsix", home_x);
    ASSERT_FALSE(match.matched);
    EXPECT_EQ(describe_unordered_miss(match),
              "expected lines that no line of the output is left for:\n"
              "-two\n"
              "-four\n"
              "\\ No newline at end\n"
              "output lines that no expected line takes:\n"
              "+five\n"
              "+six\n"
              "\\ No newline at end");
}

TEST(UnorderedLines, TooManyPairsAreRefusedNotWeighed) {
    std::string expected;
    for (int k = 0; k < 5000; ++k) expected += "line " + std::to_string(k) + "\n";
    const std::string actual(4000, '\n');
    const UnorderedMatch match = match_unordered_lines(expected, actual, home_x);
    EXPECT_FALSE(match.matched);
    EXPECT_NE(match.refused.find("5000 expected lines by 4000 output lines"), std::string::npos)
        << match.refused;
}

TEST(UnorderedLines, APairingThatMovesEveryLineAlongIsFound) {
    // Expected line i matches output lines i and i+1 ("<i+1><i>"), the last only its own; the
    // output comes in reverse. Pairing each expected line with the first output line it
    // matches leaves the last with none; the one pairing that fits moves every pair along.
    constexpr int lines = 2000;
    std::string expected;
    std::string actual;
    for (int k = 0; k < lines; ++k) expected += "[..]<" + std::to_string(k) + ">[..]\n";
    for (int k = lines - 1; k > 0; --k)
        actual += "<" + std::to_string(k) + "><" + std::to_string(k - 1) + ">\n";
    actual += "<0>\n";
    EXPECT_TRUE(match_unordered_lines(expected, actual, home_x).matched);
    // Without the last output line, exactly one expected line goes unpaired.
    const UnorderedMatch short_one =
        match_unordered_lines(expected, actual.substr(0, actual.size() - 4), home_x);
    EXPECT_FALSE(short_one.matched);
    EXPECT_EQ(short_one.unmatched_expected.size(), 1U);
}

}  // namespace
}  // namespace golden_live

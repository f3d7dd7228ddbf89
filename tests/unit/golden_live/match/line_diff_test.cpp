// Tests of the unified line diff that failure messages show.
#include "line_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace golden_live {
namespace {

TEST(UnifiedDiff, ShowsEachKindOfLineDifference) {
    // The note that follows an escaped line, here the diff's last line (which has no line end).
    const std::string escaped(escaped_line_note.substr(0, escaped_line_note.size() - 1));
    const struct {
        std::string expected;
        std::string actual;
        std::string diff;  // after the two header lines
    } cases[] = {
        // A side with no line in the hunk starts at the line before it: 0 for an empty text.
        {"", "No live agents.\n", "@@ -0,0 +1,1 @@\n+No live agents."},
        {"saved\n", "", "@@ -1,1 +0,0 @@\n-saved"},
        {"", "a", "@@ -0,0 +1,1 @@\n+a\n\\ No newline at end of file"},
        {"a\nb\n", "a\nc\n", "@@ -1,2 +1,2 @@\n a\n-b\n+c"},
        {"1\n2\n3\n4\n5\n", "1\n2\n3\n4\n", "@@ -2,4 +2,3 @@\n 2\n 3\n 4\n-5"},
        // A missing final line end and a CR are differences a reader must see.
        {"a\n", "a", "@@ -1,1 +1,1 @@\n-a\n+a\n\\ No newline at end of file"},
        {"a\n", "a\r\n", "@@ -1,1 +1,1 @@\n-a\n+a\\r\n" + escaped},
        // Control characters (C0, C1) and bytes that are not UTF-8 make a line escaped, its
        // backslashes doubled so that an escape is never ambiguous.
        {"x\n", "\x1B[1mx\xFF\n", "@@ -1,1 +1,1 @@\n-x\n+\\x1B[1mx\\xFF\n" + escaped},
        {"x\n", "a\\b\tc\n", "@@ -1,1 +1,1 @@\n-x\n+a\\\\b\\tc\n" + escaped},
        {"x\n",
         "\xC2\x9B"
         "2J \xC3\xA9\n",
         "@@ -1,1 +1,1 @@\n-x\n+\\xC2\\x9B2J \xC3\xA9\n" + escaped},
        // Any other line stands as it is, so a diff of a file reads as the file: quotes,
        // backslashes and characters beyond ASCII.
        {"s = \"a\"\n", "s = \"\\\"b\\n\" # \xC3\xA9\n",
         "@@ -1,1 +1,1 @@\n-s = \"a\"\n+s = \"\\\"b\\n\" # \xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unified_diff(c.expected, c.actual, "want", "got"), "--- want\n+++ got\n" + c.diff)
            << c.expected << " / " << c.actual;
    }
    EXPECT_EQ(unified_diff("same\n", "same\n", "want", "got"), "");
}

TEST(UnifiedDiff, LeavesTextsTooLargeToCompareLineByLineUncompared) {
    const std::string many(max_diff_lines + 1, '\n');
    EXPECT_EQ(unified_diff(many, "x\n", "want", "got"),
              "--- want\n+++ got\n(not compared line by line: " +
                  std::to_string(max_diff_lines + 1) + " lines against 1)");
    const std::string wide(max_diff_bytes, 'a');
    EXPECT_NE(unified_diff(wide, "b", "want", "got").find("not compared"), std::string::npos);
}

}  // namespace
}  // namespace golden_live

// Tests of the unified line diff that failure messages show.
#include "line_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace golden_live {
namespace {

TEST(UnifiedDiff, ShowsEachKindOfLineDifference) {
    const struct {
        const char* expected;
        const char* actual;
        const char* diff;  // after the two header lines
    } cases[] = {
        {"", "No live agents.\n", "@@ -1,0 +1,1 @@\n+No live agents."},
        {"a\nb\n", "a\nc\n", "@@ -1,2 +1,2 @@\n a\n-b\n+c"},
        // A missing final line end and a CR are differences a reader must see.
        {"a\n", "a", "@@ -1,1 +1,1 @@\n-a\n+a\n\\ No newline at end of file"},
        {"a\n", "a\r\n", "@@ -1,1 +1,1 @@\n-a\n+a\\r"},
        {"x\n", "\x1B[1mx\xFF\n", "@@ -1,1 +1,1 @@\n-x\n+\\x1B[1mx\\xFF"},
        // Quotes stand as they are; a backslash is escaped, so an escape is never ambiguous.
        {"s = \"a\"\n", "s = \"\\\"b\\n\"\n", "@@ -1,1 +1,1 @@\n-s = \"a\"\n+s = \"\\\\\"b\\\\n\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unified_diff(c.expected, c.actual, "want", "got"),
                  std::string("--- want\n+++ got\n") + c.diff)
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

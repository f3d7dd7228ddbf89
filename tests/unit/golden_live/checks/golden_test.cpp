// Tests of the golden readers against a fixture project whose golden files are well and badly
// formed.
#include "golden.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "platform.h"
#include "test_support.h"
#include "text.h"

namespace golden_live {
namespace {

using testing_support::failure_of;

// Runs the golden readers on fixture files, then checks how a mismatch is printed and explained.
// The readers take a case name and find its .exitcode or .stdout file under golden_dir(), which
// hangs off the project root in the build settings, so that root must hold the fixtures. A reader
// reports trouble by stopping; failure_of turns that into text, or nullopt on success. Values read
// inside its lambda therefore come out through captured references.
TEST(GoldenDir, JoinsTheProjectRootWithTheGoldenPath) {
    EXPECT_EQ(golden_dir(),
              std::filesystem::path(build_settings::project_root()) / "tests" / "golden" / "live");
    EXPECT_TRUE(golden_dir().is_absolute());
}

TEST(ReadGoldenExitcode, TrimsWhiteSpaceAndParsesASigned32BitInteger) {
    // The lowest value is written as a subtraction because the minus sign applies after the
    // literal is read, and 2147483648 alone does not fit a 32-bit int.
    const struct {
        const char* case_name;
        std::int32_t value;
    } cases[] = {
        {"zero_lf", 0},       {"minus_three_crlf", -3},     {"plus_seven", 7},
        {"leading_zeros", 7}, {"int_min", -2147483647 - 1}, {"unicode_space", 5},
    };
    for (const auto& c : cases) {
        // Reset for each case so that a failed read cannot pass on the previous value. For zero_lf
        // the start value equals the expected one, so there the nullopt check is what proves the
        // read succeeded.
        std::int32_t value = 0;
        EXPECT_EQ(failure_of([&] { value = read_golden_exitcode(c.case_name); }), std::nullopt)
            << c.case_name;
        EXPECT_EQ(value, c.value) << c.case_name;
    }
}

TEST(ReadGoldenExitcode, StopsWithTheKindOfParseError) {
    // Trimming comes before parsing, so a file of white space alone counts as empty. A byte order
    // mark is not trimmed and fails as a digit, and so does a minus sign with nothing after it.
    const struct {
        const char* case_name;
        const char* kind;
    } cases[] = {
        {"empty", "empty"},
        {"white_space_only", "empty"},
        {"inner_space", "invalid digit"},
        {"byte_order_mark", "invalid digit"},
        {"lone_minus", "invalid digit"},
        {"too_large", "too large"},
        {"too_small", "too small"},
    };
    for (const auto& c : cases) {
        const auto failure = failure_of([&] { (void)read_golden_exitcode(c.case_name); });
        ASSERT_TRUE(failure.has_value()) << c.case_name;
        EXPECT_TRUE(failure->ends_with(std::string("does not parse: ") + c.kind)) << *failure;
        // A file that was read but does not parse must not be reported as unreadable; the two
        // kinds of message stay distinct.
        EXPECT_EQ(failure->find("Failed to read"), std::string::npos) << *failure;
    }
}

TEST(ReadGolden, UnreadableFilesStopWithFailedToReadAndTheFullPath) {
    const std::string dir = golden_dir().string();
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"missing.exitcode",
         "Failed to read " + dir + "/missing.exitcode: No such file or directory"},
        {"missing.stdout", "Failed to read " + dir + "/missing.stdout: No such file or directory"},
        {"directory.exitcode", "Failed to read " + dir + "/directory.exitcode: Is a directory"},
        {"directory.stdout", "Failed to read " + dir + "/directory.stdout: Is a directory"},
        {"not_utf8.exitcode",
         "Failed to read " + dir + "/not_utf8.exitcode: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        // The readers add the extension themselves, so "missing.stdout" is passed as "missing" and
        // its suffix only picks which reader to call.
        const std::string stem = name.substr(0, name.find('.'));
        const auto failure = failure_of([&] {
            if (name.ends_with(".stdout")) {
                (void)read_golden_stdout(stem);
            } else {
                (void)read_golden_exitcode(stem);
            }
        });
        EXPECT_EQ(failure, c.expected);
    }
}

TEST(ReadGoldenStdout, ReturnsTheBytesUnchanged) {
    std::string raw;
    // Starts as a non-empty marker, so the final comparison with "" can hold only if the reader
    // really returned an empty text.
    std::string empty = "not read";
    EXPECT_EQ(failure_of([&] {
                  raw = read_golden_stdout("raw");
                  empty = read_golden_stdout("empty");
              }),
              std::nullopt);
    // The CR, the missing final line end and the 0xFF byte would each be lost or refused if stdout
    // were trimmed, translated or required to be UTF-8, as the exit code file is.
    EXPECT_EQ(raw, "line\r\nend\xFF");
    EXPECT_EQ(empty, "");
}

TEST(ByteString, ComparesBytesExactlyAndListsTheFirst32ByteValues) {
    EXPECT_EQ((ByteString{"a\n"}), (ByteString{"a\n"}));
    EXPECT_NE((ByteString{"a\n"}), (ByteString{"a"}));
    EXPECT_NE((ByteString{"a\r\n"}), (ByteString{"a\n"}));
    EXPECT_EQ(::testing::PrintToString(ByteString{"A\r\n"}), "3 bytes { 0x41, 0x0D, 0x0A }");
    EXPECT_EQ(::testing::PrintToString(ByteString{""}), "0 bytes {}");
    // Exactly 32 bytes is the edge: all are listed and no "more" note follows.
    const std::string listed = ::testing::PrintToString(ByteString{std::string(32, 'A')});
    EXPECT_TRUE(listed.ends_with(", 0x41 }")) << listed;
    // Of 34 bytes the first 32 are listed and 2 are counted as left out, so the final B never
    // shows.
    EXPECT_EQ(
        ::testing::PrintToString(ByteString{std::string(33, 'A') + "B"}), "34 bytes { 0x41" + [] {
            std::string rest;
            // Starts at 1 because the first 0x41 already stands in the literal before it.
            for (int i = 1; i < 32; ++i) rest += ", 0x41";
            return rest;
        }() + ", ... 2 more }");
}

TEST(DescribeDifference, ShowsTheFirstDifferingOffsetAndBothSidesQuotedWhole) {
    EXPECT_EQ(describe_difference("same", "same"), "");
    // Both sides are 4 bytes long, so only the content can tell them apart: byte 0 is `a` on each,
    // and byte 1 is CR against LF.
    EXPECT_EQ(describe_difference("a\r\nb", "a\nb\n"),
              "stdout differs from the golden file at byte 1 (tool: 4 bytes, golden: 4 bytes)\n"
              "tool's stdout (4 bytes):\n"
              "  \"a\\r\\n\"\n"
              "  \"b\"\n"
              "golden stdout (4 bytes):\n"
              "  \"a\\n\"\n"
              "  \"b\\n\"");
    // With one side empty there is no common byte, so the difference is at offset 0, where the
    // shorter text ends.
    EXPECT_NE(describe_difference("", "x").find("at byte 0"), std::string::npos);
}

TEST(DescribeDifference, QuotesASideWholeUpToTheStreamBoundElseItsHeadAndTail) {
    // Far beyond any excerpt around the difference: the whole side up to the bound.
    const std::string bounded(trace_stream_limit, 'x');
    // One byte past the bound is enough to switch this side to the shortened form, while the other
    // side sits exactly on it.
    const std::string over = bounded + "y";
    const std::string shown = describe_difference(bounded, over);
    EXPECT_NE(shown.find("tool's stdout (4096 bytes):\n  " + quoted_text(bounded) + "\n"),
              std::string::npos)
        << shown;
    // The 4097 bytes split into a head of 2048, 1 left out, and a tail of 2048 made of 2047 x and
    // the closing y. The y is the only difference, so the tail must be kept for it to be seen.
    EXPECT_NE(shown.find("golden stdout (4097 bytes):\n  \"" + std::string(2048, 'x') +
                         "\"\n  [... 1 bytes left out ...]\n  \"" + std::string(2047, 'x') + "y\""),
              std::string::npos)
        << shown;
}

TEST(GoldenStdoutDetails, QuoteBothSidesThenDiffNamingTheFileThenTheAcceptCommand) {
    const FailureDetails details = golden_stdout_details("raw", "No live agents.\n", "");
    EXPECT_TRUE(details.shows_stdout);
    const std::string golden_path = path_text(golden_dir() / "raw.stdout");
    // The whole text is compared, so the order of its parts is fixed too. The golden side is
    // empty, which gives the hunk start -0,0, and the paths are built from the project root so
    // that the test holds in any checkout.
    EXPECT_EQ(details.lead,
              "stdout differs from the golden file at byte 0 (tool: 16 bytes, golden: 0 bytes)\n"
              "tool's stdout: \"No live agents.\\n\"\n"
              "golden stdout: empty\n"
              "--- golden " +
                  golden_path +
                  "\n"
                  "+++ tool's stdout\n"
                  "@@ -0,0 +1,1 @@\n"
                  "+No live agents.\n"
                  "accept the tool's stdout as golden: " +
                  std::string(build_settings::project_root()) +
                  "/scripts/bless-goldens --write raw");
}

}  // namespace
}  // namespace golden_live

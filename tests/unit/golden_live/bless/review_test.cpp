// golden_bless --review's questions: each key's verdict, an unknown key asked again, the end of
// input as a quit, and the files written with exactly the accepted changes.
#include "review.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live {
namespace {

// Four differences, each the change of a file of its own.
std::vector<Difference> four_differences() {
    std::vector<Difference> differences;
    for (std::size_t k = 0; k < 4; ++k)
        differences.push_back({k, 0, "file" + std::to_string(k) + ":1: expect.stdout", "diff"});
    return differences;
}

// The verdicts as letters: a accepted, r rejected, s skipped, - left.
std::string letters(const std::vector<Verdict>& verdicts) {
    std::string out;
    for (const Verdict verdict : verdicts) {
        out += verdict == Verdict::accepted   ? 'a'
               : verdict == Verdict::rejected ? 'r'
               : verdict == Verdict::skipped  ? 's'
                                              : '-';
    }
    return out;
}

TEST(Review, EachKeyGivesItsVerdictAndAnUnknownKeyAsksAgain) {
    const struct {
        std::string_view keys;  ///< then the end of input
        std::string_view verdicts;
        std::string_view summary;
        std::size_t keys_read;  ///< none is read past a quit or an `A`
    } cases[] = {
        {"arsa", "arsa", "2 accepted, 1 rejected, 1 skipped", 4},
        {"sAqq", "saaa", "3 accepted, 0 rejected, 1 skipped", 2},
        {"aqaa", "a---", "1 accepted, 0 rejected, 0 skipped, 3 left", 2},
        {"r", "r---", "0 accepted, 1 rejected, 0 skipped, 3 left", 2},  // the end counts as q
        {"", "----", "0 accepted, 0 rejected, 0 skipped, 4 left", 1},
        {"x\x1bR as", "as--", "1 accepted, 0 rejected, 1 skipped, 2 left", 7},
        {"\na\r\nr", "ar--", "1 accepted, 1 rejected, 0 skipped, 2 left", 6},  // Enter passed over
    };
    for (const auto& c : cases) {
        std::size_t read = 0;
        const KeySource keys{[] {},
                             [&]() -> std::optional<char> {
                                 if (read++ >= c.keys.size()) return std::nullopt;
                                 return c.keys[read - 1];
                             }};
        std::ostringstream out;
        const std::vector<Verdict> verdicts = review_differences(four_differences(), keys, out);
        EXPECT_EQ(letters(verdicts), c.verdicts) << c.keys;
        EXPECT_EQ(review_summary(verdicts), c.summary) << c.keys;
        EXPECT_EQ(read, c.keys_read) << c.keys;
    }
}

TEST(Review, ShowsWhereEachDifferenceIsAndWhatAKeyThatIsNoAnswerWas) {
    // Each question drops what was typed before it shows: here, a "(dropped)" mark.
    std::string_view typed = "x\x1B\x61";  // x, Escape, a
    std::ostringstream out;
    const KeySource keys{[&] { out << "(dropped)"; },
                         [&]() -> std::optional<char> {
                             if (typed.empty()) return std::nullopt;
                             const char key = typed.front();
                             typed.remove_prefix(1);
                             return key;
                         }};
    (void)review_differences(four_differences(), keys, out);
    const std::string ask =
        "(dropped)[1/4] [a]ccept, [r]eject, [s]kip, [A]ccept all left, [q]uit? ";
    const std::string choices =
        " is no answer: a accept, r reject (keep what is written), s skip, A accept this and "
        "every one left, q quit (write what was accepted, leave the rest)\n";
    EXPECT_EQ(out.str(), "\n[1/4] file0:1: expect.stdout\ndiff\n" + ask + "'x'" + choices + ask +
                             "byte 0x1B" + choices + ask + "accept\n" +
                             "\n[2/4] file1:1: expect.stdout\ndiff\n(dropped)[2/4] [a]ccept, "
                             "[r]eject, [s]kip, [A]ccept all left, [q]uit? quit (end of input)\n");
}

TEST(Review, AFileGetsExactlyItsAcceptedChanges) {
    // Two changes of one file and a third file's only one.
    const std::vector<RewrittenFile> files{
        {"a.toml",
         "out = 'x'\nerr = 'y'\n",
         "out = 'X'\nerr = 'Y'\n",
         {{"a.toml:1: expect.stdout", 7, 8, "X"}, {"a.toml:2: expect.stderr", 17, 18, "Y"}}},
        {"b.stdout", "old\n", "new\n", {{"b.stdout: expect.stdout of b.toml", 0, 4, "new\n"}}},
    };
    const std::vector<Difference> differences{{0, 0, "", ""}, {0, 1, "", ""}, {1, 0, "", ""}};
    const Verdict a = Verdict::accepted;
    const Verdict r = Verdict::rejected;
    const Verdict s = Verdict::skipped;
    const Verdict left = Verdict::left;
    using Texts = std::vector<std::pair<std::filesystem::path, std::string>>;
    const struct {
        std::vector<Verdict> verdicts;
        Texts texts;
    } cases[] = {
        {{a, a, a}, {{"a.toml", "out = 'X'\nerr = 'Y'\n"}, {"b.stdout", "new\n"}}},
        {{r, a, s}, {{"a.toml", "out = 'x'\nerr = 'Y'\n"}}},
        {{a, s, left}, {{"a.toml", "out = 'X'\nerr = 'y'\n"}}},
        {{s, r, a}, {{"b.stdout", "new\n"}}},
        {{left, left, left}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted_texts(files, differences, c.verdicts), c.texts) << letters(c.verdicts);
}

}  // namespace
}  // namespace golden_live

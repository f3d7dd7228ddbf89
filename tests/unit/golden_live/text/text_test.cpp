// Tests of the text services: lenient UTF-8 decoding, White_Space trimming, i32 parsing.
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_buffer.h"

namespace golden_live {
namespace {

// Each test feeds fixed byte strings to a text function and compares the result with bytes written
// out by hand or with a second way to compute them. One table of broken and valid UTF-8 serves
// both the decoder and the piecewise validator, whose verdict must equal that of the one-shot
// check. The capture, message and sink tests also check where the text lives, how much of it is
// kept and that cuts fall between characters. This constant is U+FFFD in UTF-8, the three bytes
// that stand for an ill-formed part.
constexpr const char* fffd = "\xEF\xBF\xBD";

std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A row whose expected text equals its bytes declares the input valid, since the decode test
// derives the wanted verdict from that equality.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// The table is built on the first call and then shared by reference, so both tests that loop over
// it see the same rows.
const std::vector<DecodeCase>& decode_cases() {
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x80b"
    // would be read as one escape. In the standard example F1 80 80, E1 80 and C2 are three
    // cut-off sequences, hence three replacements before the b.
    static const std::vector<DecodeCase> cases = {
        {"ascii", "plain", "plain"},
        {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // The Unicode Standard's example: a F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"standard example",
         "a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         std::string("a") + repeat(fffd, 3) + "b" + fffd + "c" + repeat(fffd, 2) + "d"},
        {"overlong two-byte", "\xC0\xAF", repeat(fffd, 2)},
        {"overlong three-byte", "\xE0\x80\xAF", repeat(fffd, 3)},
        {"surrogate", "\xED\xA0\x80", repeat(fffd, 3)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", repeat(fffd, 4)},
        {"truncated at end", "x\xE2\x82", std::string("x") + fffd},
        {"lone continuation", "\x80", fffd},
        {"invalid lead",
         "\xFF"
         "a",
         std::string(fffd) + "a"},
        {"wanted text survives", "\xFFNo live agents.\xFE",
         std::string(fffd) + "No live agents." + fffd},
    };
    return cases;
}

// A prefix that could still have become a character counts once, so E2 82 at the end gives one
// replacement. In E0 80 AF the 80 may not follow E0, so each of the three bytes is replaced by
// itself.
TEST(DecodeUtf8Lossy, OneReplacementPerMaximalIllFormedSubpart) {
    for (const auto& c : decode_cases()) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.name;
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes))) << c.name;
        // This works in both directions: valid input must come back unchanged, and input that
        // comes back changed must have been reported invalid.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected) << c.name;
    }
}

// Long ASCII runs are skipped many bytes at a time: a stray byte is found at any offset, in the
// first, a middle or the last block and in the few bytes after the last whole block.
TEST(DecodeUtf8Lossy, FindsAStrayByteAtAnyOffsetInALongAsciiRun) {
    for (std::size_t at = 0; at < 300; ++at) {
        std::string bytes(300, 'x');
        bytes[at] = '\xFF';
        std::string expected = bytes;
        // One byte gives way to three, so the expected text grows from 300 to 302 bytes and the
        // x's on both sides must survive.
        expected.replace(at, 1, fffd);
        EXPECT_FALSE(is_valid_utf8(bytes)) << "at " << at;
        EXPECT_EQ(decode_utf8_lossy(bytes), expected) << "at " << at;
        bytes.replace(at, 1, "\u00E9");  // a valid two-byte character there passes
        EXPECT_TRUE(is_valid_utf8(bytes)) << "at " << at;
    }
}

// A capture checks its bytes piece by piece as they arrive, so a character may be cut anywhere,
// even more than once; the verdict must be the one on the whole.
TEST(Utf8Validator, AgreesWithTheWholeHoweverTheBytesAreCut) {
    // These add the empty text, a valid mix of character lengths, two texts that end inside a
    // character, and a four-byte sequence whose last byte is an ASCII letter.
    std::vector<std::string> inputs = {"", "x\xF0\x9F\x98\x80y\xE2\x82\xAC\xC3\xA9", "\xE2\x82",
                                       "\xE2\x82\xAC\xE2", "\xF0\x9F\x98\x41"};
    for (const auto& c : decode_cases()) inputs.push_back(c.bytes);
    for (const auto& bytes : inputs) {
        const bool whole = is_valid_utf8(bytes);
        Utf8Validator one_byte_at_a_time;
        // The view points at the loop variable, so the validator has to carry an unfinished
        // character in its own state and not in a pointer to earlier bytes.
        for (const char b : bytes) one_byte_at_a_time.feed(std::string_view(&b, 1));
        EXPECT_EQ(one_byte_at_a_time.valid(), whole) << visible_bytes(bytes);
        // Both cuts run from 0 to the size, with second never before first, so empty pieces occur
        // too. The two bytes E2 82 give six pairs: 0-0, 0-1, 0-2, 1-1, 1-2 and 2-2.
        for (std::size_t first = 0; first <= bytes.size(); ++first) {
            for (std::size_t second = first; second <= bytes.size(); ++second) {
                // A new validator for each pair of cuts, because fed bytes change its state and
                // would leak into the next verdict.
                Utf8Validator validator;
                const std::string_view view(bytes);
                validator.feed(view.substr(0, first));
                validator.feed(view.substr(first, second - first));
                validator.feed(view.substr(second));
                EXPECT_EQ(validator.valid(), whole)
                    << visible_bytes(bytes) << " cut at " << first << " and " << second;
            }
        }
    }
}

TEST(LenientText, IsTheCapturedBytesThemselvesUnlessTheyNeedRepair) {
    const std::string valid = "caf\u00E9 \u2713\n";
    // Comparing the data() pointers compares addresses, not text, which is what shows that the
    // view aliases the input. The string must therefore outlive the view.
    EXPECT_EQ(LenientText(valid).view().data(), valid.data());  // nothing copied
    const std::string broken = "caf\xC3 \xFF";
    const LenientText repaired(broken);
    EXPECT_NE(repaired.view().data(), broken.data());
    EXPECT_EQ(repaired.view(), "caf\uFFFD \uFFFD");

    // A capture knows its validity from the pieces it was given.
    ByteBuffer captured;
    captured.append("caf\xC3");
    // The A9 completes the C3 that ended the first piece, while E2 9C opens a character that still
    // lacks its last byte.
    captured.append("\xA9 \xE2\x9C");
    EXPECT_FALSE(captured.is_valid_utf8());  // ends inside a character
    EXPECT_EQ(lenient_text(captured).view(), "caf\u00E9 \uFFFD");
    // Viewing the repaired text has not altered the capture: the 93 still joins the stored E2 9C
    // to form U+2713, and the view goes back to the captured bytes.
    captured.append("\x93\n");
    EXPECT_TRUE(captured.is_valid_utf8());
    EXPECT_EQ(lenient_text(captured).view().data(), captured.view().data());
    captured.clear();
    captured.append("\xFF");
    EXPECT_FALSE(captured.is_valid_utf8());
    EXPECT_EQ(lenient_text(captured).view(), "\uFFFD");
}

TEST(MessageText, CarriesTheWholeTextUpToTheLimitAndShowsNul) {
    // The explicit length 5 is needed because the NUL would otherwise end the text after the a.
    // Only the NUL is replaced; the line end and the escape byte stay.
    EXPECT_EQ(message_text(std::string_view("a\0b\n\x1B", 5)), "a\u2400b\n\x1B");
    const std::string at_limit(message_text_limit, 'x');
    EXPECT_EQ(message_text(at_limit), at_limit);
}

// The head before the first check mark is 4 + limit/2 - 5 bytes, one short of half the limit, and
// the tail mirrors it. With a limit of 100 that is 49 bytes, so a cut at 50 would fall inside the
// mark.
TEST(MessageText, KeepsHeadAndTailOfALongerTextAndSaysHowMuchWasLeftOut) {
    // A three-byte character straddles both cuts; it goes with the left-out part.
    std::string text = "HEAD" + std::string(message_text_limit / 2 - 5, 'h') + "\u2713" +
                       std::string(message_text_limit, 'm') + "\u2713" +
                       std::string(message_text_limit / 2 - 5, 't') + "TAIL";
    const std::string shown = message_text(text);
    EXPECT_TRUE(shown.starts_with("HEAD"));
    EXPECT_TRUE(shown.ends_with("TAIL"));
    EXPECT_TRUE(is_valid_utf8(shown));
    // Left out are the middle run and both three-byte marks, which makes limit + 6.
    const std::string note =
        "\n[... " + std::to_string(message_text_limit + 6) + " bytes left out ...]\n";
    // On failure just 80 bytes from around the head cut are printed, not the whole text.
    EXPECT_NE(shown.find(note), std::string::npos) << shown.substr(message_text_limit / 2 - 8, 80);
    EXPECT_EQ(shown.size() + message_text_limit + 6, text.size() + note.size());
}

// The same pieces go to the sink and to a plain string, and message_text of that string is the
// reference. The sizes lie below, around and far above the limit.
TEST(MessageTextSink, KeepsExactlyWhatMessageTextShowsOfTheWhole) {
    for (const std::size_t size : {std::size_t{10}, message_text_limit, message_text_limit + 1,
                                   3 * message_text_limit + 12345}) {
        std::string whole;
        MessageTextSink sink;
        for (std::size_t i = 0; whole.size() < size; ++i) {
            std::string piece = std::to_string(i) + (i % 7 == 0 ? "\u00E9," : ",");
            // The last piece is cut to what is still missing. For size 10 the pieces are 4, 2, 2
            // and 2 bytes long, the first being 0, a two-byte letter and a comma.
            piece.resize(std::min(piece.size(), size - whole.size()));
            // The cut may split the two-byte letter; dots of the same length keep the input valid
            // without changing its size.
            if (!is_valid_utf8(piece)) piece = std::string(piece.size(), '.');
            // These letters come after the trim, so the whole may grow past size. The comparison
            // uses the whole itself, so that does no harm to it.
            if (i % 1000 == 999) piece += std::string(70000, 'z');  // pieces larger than the ring
            whole += piece;
            sink.append(piece);
        }
        EXPECT_EQ(sink.finish(), message_text(whole)) << size;
    }
}

// A multi-byte space has to go as a unit, and text made up of white space alone becomes empty.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"0\n", "0"},
        {"  -3\r\n", "-3"},
        {"\t\v\f 7 \xC2\x85", "7"},  // U+0085 NEXT LINE
        {"\xC2\xA0"
         "1"
         "\xE3\x80\x80",
         "1"},  // U+00A0, U+3000
        {"\xE2\x80\xA8"
         "1"
         "\xE2\x80\xAF\xE2\x81\x9F",
         "1"},           // U+2028, U+202F, U+205F
        {"1 2", "1 2"},  // inner white space stays
        {"\xEF\xBB\xBF"
         "1",
         "\xEF\xBB\xBF"
         "1"},  // U+FEFF is not White_Space
        {"\xE2\x80\x8B"
         "1",
         "\xE2\x80\x8B"
         "1"},  // nor is U+200B
        {" \n\r\n ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
}

TEST(ParseI32, AcceptsSignedDecimalsInRange) {
    const struct {
        const char* text;
        // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit a
        // 32-bit int, and the minus sign is not part of a literal.
        std::int32_t value;
    } cases[] = {{"0", 0},
                 {"+7", 7},
                 {"007", 7},
                 {"-3", -3},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1},
                 {"-0", 0}};
    for (const auto& c : cases) {
        const auto parsed = parse_i32(c.text);
        // std::get throws on the wrong alternative, so a row that fails here ends the test before
        // the value is read.
        ASSERT_TRUE(std::holds_alternative<std::int32_t>(parsed)) << c.text;
        EXPECT_EQ(std::get<std::int32_t>(parsed), c.value) << c.text;
    }
}

// A lone sign is an invalid digit, not empty. The range rows lie one step outside i32, and the
// long run of nines exceeds 64 bits too, so a wider accumulator alone would not be enough.
TEST(ParseI32, NamesTheKindOfError) {
    const struct {
        const char* text;
        IntParseError error;
    } cases[] = {
        {"", IntParseError::empty},
        {"+", IntParseError::invalid_digit},
        {"-", IntParseError::invalid_digit},
        {"1 2", IntParseError::invalid_digit},
        {"--1", IntParseError::invalid_digit},
        {"1.0", IntParseError::invalid_digit},
        {"0x1", IntParseError::invalid_digit},
        {"\xD9\xA1", IntParseError::invalid_digit},  // ARABIC-INDIC DIGIT ONE
        {"2147483648", IntParseError::too_large},
        {"99999999999999999999999", IntParseError::too_large},
        {"-2147483649", IntParseError::too_small},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_i32(c.text);
        ASSERT_TRUE(std::holds_alternative<IntParseError>(parsed)) << c.text;
        EXPECT_EQ(std::get<IntParseError>(parsed), c.error) << c.text;
    }
    EXPECT_EQ(to_string(IntParseError::invalid_digit), "invalid digit");
    EXPECT_EQ(to_string(IntParseError::too_large), "too large");
}

TEST(VisibleBytes, ShowsLineEndsAndNonPrintables) {
    // The backslash is doubled so that a real line end and a backslash followed by n cannot look
    // the same.
    EXPECT_EQ(visible_bytes("a\r\n\tb\\\x01\xFF"), "a\\r\\n\\tb\\\\\\x01\\xFF");
}

// Valid multi-byte characters stand as they are, while broken ones are escaped byte by byte. The
// cut E2 9C thus shows both its bytes, where lossy decoding would leave one replacement.
TEST(QuotedText, EscapesWhatDoesNotShowAndKeepsEveryCharacter) {
    const struct {
        std::string_view bytes;
        std::string_view quoted;
    } cases[] = {
        {"No live agents.\n", R"("No live agents.\n")"},
        {"", R"("")"},
        {"say \"hi\"\\\r\t", R"("say \"hi\"\\\r\t")"},
        {std::string_view("\0\x1B\x7F", 3), R"("\x00\x1B\x7F")"},
        {"\u2713 caf\u00E9", "\"\u2713 caf\u00E9\""},  // valid UTF-8 stands
        {"a\xFF\xE2\x9C", R"("a\xFF\xE2\x9C")"},       // a stray byte, a cut character
        {"\xED\xA0\x80", R"("\xED\xA0\x80")"},         // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_text(c.bytes), c.quoted) << c.quoted;
}

// A line end closes its line and opens no empty one after it, so "a\n" is one line and the empty
// text has none.
TEST(LinesWithEnds, EachLineKeepsItsEndAndALastLineWithoutOneStaysALine) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(lines_with_ends(""), Lines{});
    EXPECT_EQ(lines_with_ends("a"), Lines{"a"});
    EXPECT_EQ(lines_with_ends("a\n"), Lines{"a\n"});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(lines_with_ends("a\r\nb"), (Lines{"a\r\n", "b"}));
    EXPECT_EQ(lines_with_ends("\n\n"), (Lines{"\n", "\n"}));
}

}  // namespace
}  // namespace golden_live

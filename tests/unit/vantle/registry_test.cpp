// Registry validation, pick-spec answers and their ordering, and the relative-time wording.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "agent_id.h"
#include "agent_registry.h"
#include "pick_spec.h"
#include "relative_time.h"
#include "temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Pins both sides of the unit changes: 59 is still seconds and 60 is a minute, 3599 is 59 minutes
// and 3600 an hour, 86399 is 23 hours and 86400 a day. A unit is floored, never rounded, so 119
// seconds stay "1 minute ago" and 172799 stay "1 day ago". Only a count of exactly one drops the
// plural s, which leaves zero as "0 seconds ago". A negative age, however large, gets one fixed
// wording without a number, since the clock that wrote the time may run ahead of the one reading
// it.
TEST(RelativeTime, WordsAgesWithFloorUnitsAndPlurals) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 seconds ago"},     {1, "1 second ago"},   {59, "59 seconds ago"},
        {60, "1 minute ago"},     {119, "1 minute ago"}, {120, "2 minutes ago"},
        {3599, "59 minutes ago"}, {3600, "1 hour ago"},  {7199, "1 hour ago"},
        {86399, "23 hours ago"},  {86400, "1 day ago"},  {172799, "1 day ago"},
        {172800, "2 days ago"},   {-1, "in the future"}, {-86400, "in the future"},
    };
    for (const auto& [age, words] : cases) {
        EXPECT_EQ(describe_age(age), words) << age;
    }
}

// The result is seconds since 1970-01-01T00:00:00Z in an optional, so the epoch itself gives a
// present 0. Callers must therefore test for presence and not for a non-zero number.
TEST(RelativeTime, ParsesOnlyRealUtcTimestampsInTheExactForm) {
    EXPECT_EQ(parse_utc_timestamp("1970-01-01T00:00:00Z"), 0);
    // 2026-05-10 is day 20583 after the epoch: 20583 * 86400 = 1778371200, and 14 hours add 50400,
    // which gives 1778421600. The registry tests below reuse this pair of text and number.
    EXPECT_EQ(parse_utc_timestamp("2026-05-10T14:00:00Z"), 1778421600);
    // The last second of a leap day shows that February has 29 days in 2024, while the first dated
    // row of the list below shows that the same day is refused in 2023.
    EXPECT_EQ(parse_utc_timestamp("2024-02-29T23:59:59Z"), 1709251199);
    // Most rows break the form or a range in a single place, so that a failure points at one
    // check. "+026" has the right length but carries a sign, and "1x" starts with a digit, so a
    // number reader that accepts signs or stops at the first odd character would let them through.
    // Hour 24 and second 60 are refused as well, which rules out end-of-day midnight and leap
    // seconds.
    const std::vector<std::string> bad = {
        "",
        "2023-02-29T00:00:00Z",  // not a leap year
        "2026-13-01T00:00:00Z",
        "2026-04-31T00:00:00Z",
        "2026-05-10T24:00:00Z",
        "2026-05-10T14:60:00Z",
        "2026-05-10T14:00:60Z",
        "2026-05-10 14:00:00Z",
        "2026-05-10T14:00:00",
        "2026-05-10T14:00:00+00:00",
        "2026-05-10T14:00:00.5Z",
        "2026-5-10T14:00:00Z",
        "+026-05-10T14:00:00Z",
        "2026-05-1xT14:00:00Z",
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(parse_utc_timestamp(text).has_value()) << text;
    }
}

// Covers the smallest and a fuller valid registry. Agents keep their order in the file, times
// arrive already converted to seconds, and the unknown member "extra" is skipped. The line break
// inside the raw string is part of the text and counts as JSON white space.
TEST(Registry, ParsesAWellFormedRegistry) {
    auto reg = parse_registry(
        R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"},
            {"id":"b_2","last_active":"1970-01-01T00:00:00Z","extra":true}],"last_used":"doyle"})",
        "reg.json");
    // An ASSERT and not an EXPECT, because the lines below read value(), which is meaningful only
    // after a successful parse. The size check next to it guards the indexing in the same way.
    ASSERT_TRUE(reg) << reg.error();
    ASSERT_EQ(reg.value().agents.size(), 2U);
    EXPECT_EQ(reg.value().agents[0].id, "doyle");
    EXPECT_EQ(reg.value().agents[0].last_active, 1778421600);
    EXPECT_EQ(reg.value().agents[1].id, "b_2");
    EXPECT_EQ(reg.value().last_used, "doyle");

    // "last_used" may be left out, which gives an empty optional and not an empty string. An empty
    // "ids" array is valid too, whereas leaving "ids" out is a fault, as the row IdsMissing
    // further down shows.
    auto empty = parse_registry(R"({"version":2,"ids":[]})", "reg.json");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty.value().agents.empty());
    EXPECT_FALSE(empty.value().last_used.has_value());
}

// A reader that handles members as they come can go wrong in two ways, and there is one text for
// each. In the first, an "id" nested in "meta" stands before the real one and must not be taken
// for it. In the second, "version" comes after "ids" and "last_active" before "id", so nothing may
// depend on the order of members.
TEST(Registry, ReadsMembersItDoesNotKnowWhereverTheyStand) {
    const std::vector<std::string> texts = {
        R"({"note":{"a":[1,{"b":null}]},"version":2,"x":[[],{}],"ids":[)"
        R"({"meta":{"id":"ignored"},"id":"doyle","tags":["a",{"c":1}],)"
        R"("last_active":"2026-05-10T14:00:00Z","n":1.5}],"last_used":"doyle","z":true})",
        R"({"last_used":"doyle","ids":[{"last_active":"2026-05-10T14:00:00Z","id":"doyle"}],)"
        R"("version":2})",
    };
    for (const auto& text : texts) {
        auto reg = parse_registry(text, "reg.json");
        ASSERT_TRUE(reg) << text << "\n" << reg.error();
        ASSERT_EQ(reg.value().agents.size(), 1U) << text;
        EXPECT_EQ(reg.value().agents[0].id, "doyle");
        EXPECT_EQ(reg.value().agents[0].last_active, 1778421600);
        EXPECT_EQ(reg.value().last_used, "doyle");
    }
}

// One row of the table of refused texts. A row needs no code of its own: it becomes a separate
// test through the parameterized suite below the table.
struct MalformedRegistry {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores. GoogleTest refuses other names when it registers the tests.
    const char* name;
    // A std::string and not a C string, because some rows hold a NUL byte in the middle. Those
    // rows need the s suffix on their literal; without it the text would end at the NUL and the
    // row would test something else.
    std::string text;
    // Compared for equality, so wording, spacing and escapes all count. Where a message quotes a
    // value from the registry, a backslash or a byte outside printable ASCII is expected as \x and
    // two hex digits: the id a\b shows as 'a\x5cb' and a NUL as '\x00'. Syntax errors differ, as
    // they carry an ill-formed byte as it is.
    std::string error;  ///< the whole message after "reg.json: "
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as a dump of the object's raw bytes instead
// of its short name.
void PrintTo(const MalformedRegistry& row, std::ostream* out) { *out << row.name; }

// The tail shared by the messages about invalid ids. It must be defined before the table: both are
// set up at run time in order of definition within this file, and the rows append this string
// while they are being built. Moved below the table, it would be read before it exists.
const std::string id_rule =
    " (an agent id is 1-64 characters of A-Z a-z 0-9 _ - that does not start with '-' and is no "
    "Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9))";

// The messages users have been shown all along, byte for byte. Where a registry has several
// faults, the one reported is the first in this order: not JSON or nested too deeply, the top,
// "version", "ids", the entries in file order (within one: the id, a repeated id, the time),
// "last_used". A repeated member name counts with its last value.
const MalformedRegistry malformed_registries[] = {
    // syntax
    {"Empty", "",
     "not valid JSON (parse error at line 1, column 1: syntax error while parsing value - "
     "unexpected end of input; expected '[', '{', or a literal)"},
    {"WhiteSpaceOnly", " \n\t",
     "not valid JSON (parse error at line 2, column 2: syntax error while parsing value - "
     "unexpected end of input; expected '[', '{', or a literal)"},
    {"NotJson", "version=2",
     "not valid JSON (parse error at line 1, column 1: syntax error while parsing value - invalid "
     "literal; last read: 'v')"},
    {"Truncated", R"({"version":2,)",
     "not valid JSON (parse error at line 1, column 14: syntax error while parsing object key - "
     "unexpected end of input; expected string literal)"},
    {"TruncatedInIds", R"({"version":2,"ids":[)",
     "not valid JSON (parse error at line 1, column 21: syntax error while parsing value - "
     "unexpected end of input; expected '[', '{', or a literal)"},
    {"TrailingComma", R"({"version":2,"ids":[],})",
     "not valid JSON (parse error at line 1, column 23: syntax error while parsing object key - "
     "unexpected '}'; expected string literal)"},
    {"TrailingGarbage", R"({"version":2,"ids":[]} x)",
     "not valid JSON (parse error at line 1, column 24: syntax error while parsing value - invalid "
     "literal; last read: '\"ids\":[]} x'; expected end of input)"},
    {"TwoDocuments", R"({"version":2,"ids":[]}{})",
     "not valid JSON (parse error at line 1, column 23: syntax error while parsing value - "
     "unexpected '{'; expected end of input)"},
    {"SingleQuotes", R"({'version':2,'ids':[]})",
     "not valid JSON (parse error at line 1, column 2: syntax error while parsing object key - "
     "invalid literal; last read: '{''; expected string literal)"},
    {"Comment", R"(/* c */{"version":2,"ids":[]})",
     "not valid JSON (parse error at line 1, column 1: syntax error while parsing value - invalid "
     "literal; last read: '/')"},
    {"UnterminatedString", R"({"version":2,"ids":[],"last_used":"abc)",
     "not valid JSON (parse error at line 1, column 39: syntax error while parsing value - invalid "
     "string: missing closing quote; last read: '\"abc')"},
    {"RawTabInString", "{\"version\":2,\"ids\":[],\"last_used\":\"a\tb\"}",
     "not valid JSON (parse error at line 1, column 37: syntax error while parsing value - invalid "
     "string: control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: "
     "'\"a<U+0009>')"},
    {"BadEscape", R"({"version":2,"ids":[],"last_used":"\q"})",
     "not valid JSON (parse error at line 1, column 37: syntax error while parsing value - invalid "
     "string: forbidden character after backslash; last read: '\"\\q')"},
    {"LoneSurrogate", R"({"version":2,"ids":[],"last_used":"\ud800"})",
     "not valid JSON (parse error at line 1, column 42: syntax error while parsing value - invalid "
     "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
     "'\"\\ud800\"')"},
    {"InvalidUtf8InString", "{\"version\":2,\"ids\":[],\"last_used\":\"\xff\"}",
     "not valid JSON (parse error at line 1, column 36: syntax error while parsing value - invalid "
     "string: ill-formed UTF-8 byte; last read: '\"\377')"},
    {"InvalidUtf8InKey", "{\"version\":2,\"ids\":[],\"\xc3\x28\":1}",
     "not valid JSON (parse error at line 1, column 25: syntax error while parsing object key - "
     "invalid string: ill-formed UTF-8 byte; last read: '\"\303('; expected string literal)"},
    {"OverlongUtf8", "{\"version\":2,\"ids\":[],\"last_used\":\"\xc0\xaf\"}",
     "not valid JSON (parse error at line 1, column 36: syntax error while parsing value - invalid "
     "string: ill-formed UTF-8 byte; last read: '\"\300')"},
    // The reader stops at a NUL byte as at the end of the text.
    {"RawNulInText", "{\"version\":2,\0\"ids\":[]}"s,
     "not valid JSON (parse error at line 1, column 14: syntax error while parsing object key - "
     "unexpected end of input; expected string literal)"},
    {"RawNulInString", "{\"version\":2,\"ids\":[],\"last_used\":\"a\0\"}"s,
     "not valid JSON (parse error at line 1, column 37: syntax error while parsing value - invalid "
     "string: control character U+0000 (NUL) must be escaped to \\u0000; last read: "
     "'\"a<U+0000>')"},
    {"LeadingZero", R"({"version":02,"ids":[]})",
     "not valid JSON (parse error at line 1, column 13: syntax error while parsing object - "
     "unexpected number literal; expected '}')"},
    {"NaNLiteral", R"({"version":NaN,"ids":[]})",
     "not valid JSON (parse error at line 1, column 12: syntax error while parsing value - invalid "
     "literal; last read: '\"version\":N')"},
    {"NumberOutOfRange", R"({"version":1e999,"ids":[]})",
     "not valid JSON (number overflow parsing '1e999')"},
    {"NegativeNumberOutOfRangeInUnknownMember", R"({"version":2,"ids":[],"x":-1e999})",
     "not valid JSON (number overflow parsing '-1e999')"},
    {"NumberOutOfRangeInEntry",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z","n":1e400}]})",
     "not valid JSON (number overflow parsing '1e400')"},
    {"OutOfRangeAfterSemanticFault", R"({"version":3,"ids":5,"x":1e999})",
     "not valid JSON (number overflow parsing '1e999')"},
    {"SyntaxErrorAfterSemanticFault", R"({"version":3,"ids":5,)",
     "not valid JSON (parse error at line 1, column 22: syntax error while parsing object key - "
     "unexpected end of input; expected string literal)"},
    // depth: 32 levels at most
    {"OpenBracketsOnly", std::string(200'000, '['),
     "nested deeper than 32 levels; not a registry file"},
    {"DeeplyNestedVersion",
     R"({"version":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
     "nested deeper than 32 levels; not a registry file"},
    {"DeeplyNestedEntry",
     R"({"version":2,"ids":[)" + std::string(100'000, '[') + std::string(100'000, ']') + "]}",
     "nested deeper than 32 levels; not a registry file"},
    {"ThirtyThreeEmptyArrays", std::string(33, '[') + std::string(33, ']'),
     "nested deeper than 32 levels; not a registry file"},
    {"ThirtyTwoEmptyArrays", std::string(32, '[') + std::string(32, ']'),
     "expected a JSON object at the top, found array"},
    // The cap holds wherever the nesting stands, inside members nobody reads too.
    {"ScalarAtLevelThirtyTwo",
     R"({"version":2,"ids":[],"x":)" + std::string(31, '[') + "1" + std::string(31, ']') + "}",
     "nested deeper than 32 levels; not a registry file"},
    {"EmptyArrayAtLevelThirtyTwo",
     R"({"version":3,"ids":[],"x":)" + std::string(31, '[') + std::string(31, ']') + "}",
     "\"version\" must be the number 2, found 3"},
    {"KeyAtLevelThirtyTwo",
     R"({"version":2,"ids":[],"x":)" + std::string(30, '[') + R"({"k":1})" + std::string(30, ']') +
         "}",
     "nested deeper than 32 levels; not a registry file"},
    {"EmptyObjectAtLevelThirtyTwo",
     R"({"version":3,"ids":[],"x":)" + std::string(30, '[') + "{}" + std::string(30, ']') + "}",
     "\"version\" must be the number 2, found 3"},
    {"SyntaxErrorBeforeTooDeep", std::string(10, '[') + "x" + std::string(40, '['),
     "not valid JSON (parse error at line 1, column 11: syntax error while parsing value - invalid "
     "literal; last read: '[[[[[[[[[[x')"},
    {"TooDeepBeforeSyntaxError", std::string(40, '[') + "x",
     "nested deeper than 32 levels; not a registry file"},
    {"TooDeepAfterSemanticFault",
     R"({"version":3,"x":)" + std::string(40, '[') + std::string(40, ']') + "}",
     "nested deeper than 32 levels; not a registry file"},
    // the top
    {"TopArray", "[]", "expected a JSON object at the top, found array"},
    {"TopNull", "null", "expected a JSON object at the top, found null"},
    {"TopNumber", "2", "expected a JSON object at the top, found number"},
    {"TopString", "\"registry\"", "expected a JSON object at the top, found string"},
    {"TopBoolean", "true", "expected a JSON object at the top, found boolean"},
    {"TopFloat", "1.5", "expected a JSON object at the top, found number"},
    {"TopArrayOfRegistry", R"([{"version":2,"ids":[]}])",
     "expected a JSON object at the top, found array"},
    // version
    {"VersionMissing", R"({"ids":[]})", "missing \"version\" (expected 2)"},
    {"EmptyObject", "{}", "missing \"version\" (expected 2)"},
    {"VersionMissingBeforeEntryFault", R"({"last_used":1,"ids":[{"id":"-x"}]})",
     "missing \"version\" (expected 2)"},
    {"VersionString", R"({"version":"2","ids":[]})",
     "\"version\" must be the number 2, found \"2\""},
    {"VersionOne", R"({"version":1,"ids":[]})", "\"version\" must be the number 2, found 1"},
    {"VersionNegative", R"({"version":-2,"ids":[]})", "\"version\" must be the number 2, found -2"},
    {"VersionMinusZero", R"({"version":-0,"ids":[]})", "\"version\" must be the number 2, found 0"},
    {"VersionFloatTwo", R"({"version":2.0,"ids":[]})",
     "\"version\" must be the number 2, found 2.0"},
    {"VersionFloat", R"({"version":2.5,"ids":[]})", "\"version\" must be the number 2, found 2.5"},
    {"VersionExponent", R"({"version":1e2,"ids":[]})",
     "\"version\" must be the number 2, found 100.0"},
    {"VersionHuge", R"({"version":18446744073709551615,"ids":[]})",
     "\"version\" must be the number 2, found 18446744073709551615"},
    {"VersionBeyondIntegers", R"({"version":100000000000000000000,"ids":[]})",
     "\"version\" must be the number 2, found 1e+20"},
    {"VersionNull", R"({"version":null,"ids":[]})", "\"version\" must be the number 2, found null"},
    {"VersionBoolean", R"({"version":true,"ids":[]})",
     "\"version\" must be the number 2, found true"},
    {"VersionArray", R"({"version":[2],"ids":[]})", "\"version\" must be the number 2, found [2]"},
    {"VersionObject", R"({"version":{ "b" : [1, 2.50, {}], "a":null, "a":"x" },"ids":[]})",
     "\"version\" must be the number 2, found {\"a\":\"x\",\"b\":[1,2.5,{}]}"},
    {"VersionEscapes", R"({"version":"\u00e9\u0001\"\\\/\t","ids":[]})",
     "\"version\" must be the number 2, found \"\\xc3\\xa9\\x5cu0001\\x5c\"\\x5c\\x5c/\\x5ct\""},
    {"VersionLongString", R"({"version":")" + std::string(100'000, 'x') + "\"}",
     "\"version\" must be the number 2, found "
     "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100002 "
     "bytes)"},
    {"VersionLongArray",
     R"({"version":[)" +
         [] {
             // Builds "0,1,2,...,4999", starting with "0" so that the loop can put a comma before
             // each further number. The numbers take 10 + 180 + 2700 + 16000 = 18890 digits, the
             // commas 4999 bytes and the brackets 2, which is the 23891 in the message. The quoted
             // part stops after 80 bytes, just behind "29": 1 for the bracket, 20 for "0," to "9,"
             // and 59 for the rest.
             std::string s = "0";
             // Changing the bound changes the total in the expected message, but not the excerpt
             // as long as the list runs past 29.
             for (int i = 1; i < 5000; ++i) s.append(",").append(std::to_string(i));
             return s;
         }() +
         "]}",
     "\"version\" must be the number 2, found "
     "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29... (23891 "
     "bytes)"},
    {"VersionRepeatedLastWrong", R"({"version":2,"version":3,"ids":[]})",
     "\"version\" must be the number 2, found 3"},
    {"VersionBeforeIdsWhateverTheOrder", R"({"ids":5,"version":3})",
     "\"version\" must be the number 2, found 3"},
    {"VersionKeyEscaped", R"({"\u0076ersion":3,"ids":[]})",
     "\"version\" must be the number 2, found 3"},
    // ids
    {"IdsMissing", R"({"version":2})", "missing \"ids\" (expected an array)"},
    {"IdsMissingLastUsedWrong", R"({"version":2,"last_used":5})",
     "missing \"ids\" (expected an array)"},
    {"IdsObject", R"({"version":2,"ids":{}})", "\"ids\" must be an array, found object"},
    {"IdsNull", R"({"version":2,"ids":null})", "\"ids\" must be an array, found null"},
    {"IdsString", R"({"version":2,"ids":"doyle"})", "\"ids\" must be an array, found string"},
    {"IdsNumber", R"({"version":2,"ids":1})", "\"ids\" must be an array, found number"},
    {"IdsBoolean", R"({"version":2,"ids":false})", "\"ids\" must be an array, found boolean"},
    {"IdsRepeatedLastWrong", R"({"version":2,"ids":[],"ids":{"a":[1]}})",
     "\"ids\" must be an array, found object"},
    {"IdsRepeatedLastHasFault", R"({"version":2,"ids":[5],"ids":[{"id":7}]})",
     "ids[0]: \"id\" must be a string, found number"},
    // entries
    {"EntryString", R"({"version":2,"ids":["doyle"]})", "ids[0] must be an object, found string"},
    {"EntryNumber", R"({"version":2,"ids":[1]})", "ids[0] must be an object, found number"},
    {"EntryNull", R"({"version":2,"ids":[null]})", "ids[0] must be an object, found null"},
    {"EntryArray", R"({"version":2,"ids":[[{"id":"a","last_active":"2026-05-10T14:00:00Z"}]]})",
     "ids[0] must be an object, found array"},
    {"EntryBoolean", R"({"version":2,"ids":[true]})", "ids[0] must be an object, found boolean"},
    {"SecondEntryNumber",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"},2.5]})",
     "ids[1] must be an object, found number"},
    {"IdMissing", R"({"version":2,"ids":[{"last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: \"id\" must be a string (missing)"},
    {"IdOnlyNested",
     R"({"version":2,"ids":[{"meta":{"id":"a","last_active":"2026-05-10T14:00:00Z"}}]})",
     "ids[0]: \"id\" must be a string (missing)"},
    {"IdNumber", R"({"version":2,"ids":[{"id":7,"last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: \"id\" must be a string, found number"},
    {"IdNull", R"({"version":2,"ids":[{"id":null}]})",
     "ids[0]: \"id\" must be a string, found null"},
    {"IdBoolean", R"({"version":2,"ids":[{"id":false}]})",
     "ids[0]: \"id\" must be a string, found boolean"},
    {"IdArray", R"({"version":2,"ids":[{"id":["a"]}]})",
     "ids[0]: \"id\" must be a string, found array"},
    {"IdObject", R"({"version":2,"ids":[{"id":{"id":"a"}}]})",
     "ids[0]: \"id\" must be a string, found object"},
    {"IdRepeatedLastWrong",
     R"({"version":2,"ids":[{"id":"a","id":5,"last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: \"id\" must be a string, found number"},
    {"IdPath",
     R"({"version":2,"ids":[{"id":"../etc/passwd","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id '../etc/passwd'" + id_rule},
    {"IdEmpty", R"({"version":2,"ids":[{"id":"","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id ''" + id_rule},
    {"IdDash", R"({"version":2,"ids":[{"id":"-rf","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id '-rf'" + id_rule},
    {"IdSpace", R"({"version":2,"ids":[{"id":"a b","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id 'a b'" + id_rule},
    {"IdBackslash", R"({"version":2,"ids":[{"id":"a\\b","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id 'a\\x5cb'" + id_rule},
    {"IdNonAscii",
     R"({"version":2,"ids":[{"id":"d\u00f6yle","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id 'd\\xc3\\xb6yle'" + id_rule},
    {"IdNul", R"({"version":2,"ids":[{"id":"a\u0000b","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id 'a\\x00b'" + id_rule},
    {"IdOnlyNul", R"({"version":2,"ids":[{"id":"\u0000","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id '\\x00'" + id_rule},
    {"Id65Characters",
     R"({"version":2,"ids":[{"id":")" + std::string(65, 'a') +
         R"(","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id "
     "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'" +
         id_rule},
    {"IdLong",
     R"({"version":2,"ids":[{"id":")" + std::string(200, 'a') +
         R"(","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: invalid agent id "
     "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa... (200 "
     "bytes)'" +
         id_rule},
    {"IdCheckedBeforeTime", R"({"version":2,"ids":[{"last_active":5,"id":"-x"}]})",
     "ids[0]: invalid agent id '-x'" + id_rule},
    {"IdDuplicate",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"},{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[1]: duplicate agent id 'doyle'"},
    {"IdDuplicateBeforeTime",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"},{"id":"b","last_active":"2026-05-10T14:00:00Z"},{"id":"a","last_active":"bad"}]})",
     "ids[2]: duplicate agent id 'a'"},
    {"IdDuplicateBeforeLaterFault",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"},{"id":"a","last_active":"2026-05-10T14:00:00Z"},{"id":"-"}]})",
     "ids[1]: duplicate agent id 'a'"},
    {"EarlierFaultBeforeDuplicate",
     R"({"version":2,"ids":[{"id":"a","last_active":"bad"},{"id":"a","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[0]: \"last_active\" 'bad' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ"},
    {"InvalidIdBeforeDuplicate",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"},{"id":"a b"},{"id":"a","last_active":"2026-05-10T14:00:00Z"}]})",
     "ids[1]: invalid agent id 'a b'" + id_rule},
    {"FirstEntryFaultCounts",
     R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"},{"id":"b"},{"id":5}]})",
     "ids[1]: \"last_active\" must be a string (missing)"},
    {"TimeMissing", R"({"version":2,"ids":[{"id":"doyle"}]})",
     "ids[0]: \"last_active\" must be a string (missing)"},
    {"TimeNumber", R"({"version":2,"ids":[{"id":"doyle","last_active":5}]})",
     "ids[0]: \"last_active\" must be a string, found number"},
    {"TimeNull", R"({"version":2,"ids":[{"id":"doyle","last_active":null}]})",
     "ids[0]: \"last_active\" must be a string, found null"},
    {"TimeObject", R"({"version":2,"ids":[{"id":"doyle","last_active":{}}]})",
     "ids[0]: \"last_active\" must be a string, found object"},
    {"TimeArray", R"({"version":2,"ids":[{"id":"doyle","last_active":["2026-05-10T14:00:00Z"]}]})",
     "ids[0]: \"last_active\" must be a string, found array"},
    {"TimeBoolean", R"({"version":2,"ids":[{"id":"doyle","last_active":true}]})",
     "ids[0]: \"last_active\" must be a string, found boolean"},
    {"TimeWords", R"({"version":2,"ids":[{"id":"doyle","last_active":"yesterday"}]})",
     "ids[0]: \"last_active\" 'yesterday' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeNoSuchDay",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-02-30T00:00:00Z"}]})",
     "ids[0]: \"last_active\" '2026-02-30T00:00:00Z' is not a UTC time of the form "
     "YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeWithoutZone",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00"}]})",
     "ids[0]: \"last_active\" '2026-05-10T14:00:00' is not a UTC time of the form "
     "YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeWithOffset",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00+00:00"}]})",
     "ids[0]: \"last_active\" '2026-05-10T14:00:00+00:00' is not a UTC time of the form "
     "YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeDateOnly", R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10"}]})",
     "ids[0]: \"last_active\" '2026-05-10' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeWithNul",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z\u0000"}]})",
     "ids[0]: \"last_active\" '2026-05-10T14:00:00Z\\x00' is not a UTC time of the form "
     "YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeNonAscii",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00\u017d"}]})",
     "ids[0]: \"last_active\" '2026-05-10T14:00:00\\xc5\\xbd' is not a UTC time of the form "
     "YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeLong",
     R"({"version":2,"ids":[{"id":"doyle","last_active":")" + std::string(200, '9') + R"("}]})",
     "ids[0]: \"last_active\" "
     "'99999999999999999999999999999999999999999999999999999999999999999999999999999999... (200 "
     "bytes)' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ"},
    {"TimeRepeatedLastWrong",
     R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z","last_active":"2026"}]})",
     "ids[0]: \"last_active\" '2026' is not a UTC time of the form YYYY-MM-DDTHH:MM:SSZ"},
    // last_used
    {"LastUsedNumber", R"({"version":2,"ids":[],"last_used":1})",
     "\"last_used\" must be a string, found number"},
    {"LastUsedNull", R"({"version":2,"ids":[],"last_used":null})",
     "\"last_used\" must be a string, found null"},
    {"LastUsedArray", R"({"version":2,"ids":[],"last_used":["doyle"]})",
     "\"last_used\" must be a string, found array"},
    {"LastUsedObject", R"({"version":2,"ids":[],"last_used":{"id":"doyle"}})",
     "\"last_used\" must be a string, found object"},
    {"LastUsedBoolean", R"({"version":2,"ids":[],"last_used":false})",
     "\"last_used\" must be a string, found boolean"},
    {"LastUsedRepeatedLastWrong", R"({"version":2,"last_used":"a","ids":[],"last_used":0})",
     "\"last_used\" must be a string, found number"},
    {"EntryFaultBeforeLastUsed", R"({"last_used":5,"version":2,"ids":[5]})",
     "ids[0] must be an object, found number"},
};

// Carries no state of its own; it exists to give the rows a suite to run in. As a row is a test by
// itself, one that fails does not keep the others from running, and a single row can be picked
// with a filter.
class RefusesMalformedRegistry : public testing::TestWithParam<MalformedRegistry> {};

// Shows that faults in the text win over faults in its meaning, wherever they stand. In
// SyntaxErrorAfterSemanticFault the version is 3 and "ids" is 5, yet the message names column 22,
// where the text breaks off, so a wrong version must not end the reading early. Between bad syntax
// and too much nesting, the one met first counts: ten brackets and an x give a syntax error at
// column 11, while forty brackets and an x give the depth message.
TEST_P(RefusesMalformedRegistry, NamingFileAndFault) {
    const auto reg = parse_registry(GetParam().text, "reg.json");
    // error() is read on the next line, so an accepted text has to end the test here.
    ASSERT_FALSE(reg) << "accepted";
    // The prefix is the second argument of parse_registry followed by a colon and a space. The
    // parser adds it itself, so callers can show the message as it is without naming the file
    // again.
    EXPECT_EQ(reg.error(), "reg.json: " + GetParam().error);
}

// ValuesIn copies the rows, and the tests are then listed as
// Registry/RefusesMalformedRegistry.NamingFileAndFault/ followed by the row's name.
INSTANTIATE_TEST_SUITE_P(Registry, RefusesMalformedRegistry,
                         testing::ValuesIn(malformed_registries),
                         [](const testing::TestParamInfo<MalformedRegistry>& row) {
                             // Without this function the tests would be numbered, and adding a row
                             // in the middle would shift the names of those after it.
                             return std::string(row.param.name);
                         });

// The counterpart of the table above: texts that look doubtful but must be accepted. Several are
// mirror images of refused rows, with the faulty value first and the good one last. So
// {"version":3,"version":2} passes, and the bad entries of a first "ids" array must not be
// reported once a second array replaces it. A reader that judges values on sight would fail here.
TEST(Registry, AcceptsWhatAnyJsonReaderWould) {
    // The depth cases sit exactly on the limit. In the first, the top object is level 1 and 31
    // arrays fill levels 2 to 32. In the second, the top object, the "ids" array and the entry
    // take three levels, 28 arrays reach level 31 and the empty object is level 32. A value inside
    // that innermost container would count as level 33 and be refused, as the row
    // ScalarAtLevelThirtyTwo shows.
    const struct {
        const char* name;
        // May start with a byte-order mark, the three bytes EF BB BF, which the parser has to skip
        // before the first brace.
        std::string text;
        // Expected ids and times in file order; empty braces mean that no agents are expected.
        std::vector<std::pair<std::string, std::int64_t>> agents;
        // Empty braces mean that the member is expected to be absent. A present value may be any
        // string: it need not follow the rules for agent ids, and "zed" passes although "ids" is
        // empty. Code that uses last_used therefore has to check it first.
        std::optional<std::string> last_used;
    } cases[] = {
        {"byte-order mark", "\xef\xbb\xbf{\"version\":2,\"ids\":[]}", {}, {}},
        {"white space", " \n{\"version\" : 2 ,\"ids\" : [ ] }\r\n\t", {}, {}},
        {"repeated version, last is 2", R"({"version":3,"version":2,"ids":[]})", {}, {}},
        {"repeated ids, last is valid",
         R"({"version":2,"ids":[5,{"id":7}],"ids":[{"id":"b","last_active":"1970-01-01T00:00:05Z"}]})",
         {{"b", 5}},
         {}},
        {"repeated id and time, last are valid",
         R"({"version":2,"ids":[{"id":"-bad","last_active":"x","id":"a",)"
         R"("last_active":"1970-01-01T00:00:07Z"}]})",
         {{"a", 7}},
         {}},
        {"repeated last_used, last is a string",
         R"({"version":2,"ids":[],"last_used":5,"last_used":"zed"})",
         {},
         "zed"},
        {"last_used any string",
         R"({"version":2,"ids":[],"last_used":"not an id \u0000"})",
         {},
         "not an id \0"s},
        {"escaped member name", R"({"\u0076ersion":2,"ids":[]})", {}, {}},
        {"32 levels of arrays",
         R"({"version":2,"ids":[],"x":)" + std::string(31, '[') + std::string(31, ']') + "}",
         {},
         {}},
        {"32 levels in an entry",
         R"({"version":2,"ids":[{"id":"a","last_active":"1970-01-01T00:00:01Z","m":)" +
             std::string(28, '[') + "{}" + std::string(28, ']') + "}]}",
         {{"a", 1}},
         {}},
        {"64-character id",
         R"({"version":2,"ids":[{"id":")" + std::string(64, 'z') +
             R"(","last_active":"1970-01-01T00:00:01Z"}]})",
         {{std::string(64, 'z'), 1}},
         {}},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures inside the loop, which otherwise would all point at the
        // same lines.
        SCOPED_TRACE(c.name);
        const auto reg = parse_registry(c.text, "reg.json");
        // A refused case leaves the whole test, since value() is needed below; the cases after it
        // do not run until it passes.
        ASSERT_TRUE(reg) << reg.error();
        // Copied into pairs so that one comparison checks number, order, ids and times, and a
        // failure prints both lists.
        std::vector<std::pair<std::string, std::int64_t>> agents;
        for (const auto& agent : reg.value().agents)
            agents.emplace_back(agent.id, agent.last_active);
        EXPECT_EQ(agents, c.agents);
        EXPECT_EQ(reg.value().last_used, c.last_used);
    }
}

// Tries the size limit from both sides: 16777216 bytes must load and 16777217 must not. The
// padding stands in front, so a reader that cut the text off at the limit instead of refusing it
// would lose the closing brace.
TEST(Registry, LoadRefusesAFileBeyondSixteenMebibytes) {
    test::TempDir tmp;
    const std::string registry = R"({"version":2,"ids":[]})";
    // 16 << 20 is 16777216. The registry text is 22 bytes long, so 16777194 spaces bring the file
    // to exactly this size.
    const std::size_t cap = 16u << 20;
    // Only the parent folder is made here; the last part of the path is the registry file itself.
    fs::create_directories((tmp.path() / registry_relative_path).parent_path());
    // White space keeps the text a valid registry, so only its size decides.
    test::spit(tmp.path() / registry_relative_path,
               std::string(cap - registry.size(), ' ') + registry);
    const auto at_cap = load_registry(tmp.path());
    ASSERT_TRUE(at_cap) << at_cap.error();
    // Success has two layers: the outer result says whether loading went well, the inner optional
    // whether there was a registry at all. A file that was wrongly treated as missing would pass
    // the check above and fail here.
    EXPECT_TRUE(at_cap.value().has_value());

    // One space more than before and the same registry, so nothing but the size can explain a
    // different answer.
    test::spit(tmp.path() / registry_relative_path,
               std::string(cap + 1 - registry.size(), ' ') + registry);
    const auto beyond = load_registry(tmp.path());
    ASSERT_FALSE(beyond);
    // The message gives the path relative to the root folder, so it does not depend on where the
    // temporary folder lies.
    EXPECT_EQ(beyond.error(),
              ".claude/LIVE_AGENT_IDS.json: larger than 16 MiB; not a registry file");
}

// Takes one path through four states in turn: nothing there, a folder, a symbolic link and a
// regular file. The steps share the temporary folder and have to stay in this order, because a
// later state is set up by removing the one before it.
TEST(Registry, LoadDistinguishesMissingUnreadableAndPresent) {
    test::TempDir tmp;
    // Not even the parent folder exists yet. That is no error but a success holding an empty
    // optional, the same value that pick_spec and resolve_spec accept for "no registry".
    auto missing = load_registry(tmp.path());
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    // Makes the registry path itself a folder, and its parent along the way. The parent stays in
    // place for the remaining steps, which is why they do not create it again.
    fs::create_directories(tmp.path() / registry_relative_path);
    auto dir = load_registry(tmp.path());
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().find(".claude/LIVE_AGENT_IDS.json: is a directory"), std::string::npos);

    fs::remove(tmp.path() / registry_relative_path);
    // The link's target is never created. A loader that followed the link would find nothing and
    // could report a missing registry; the test demands an error that names the link instead.
    fs::create_symlink(tmp.path() / "elsewhere.json", tmp.path() / registry_relative_path);
    auto link = load_registry(tmp.path());
    ASSERT_FALSE(link);
    EXPECT_NE(link.error().find("is a symbolic link"), std::string::npos) << link.error();

    // Removes the link and not its target. If the link stayed, writing to this path could go
    // through it and create elsewhere.json, and the registry path would still be a link.
    fs::remove(tmp.path() / registry_relative_path);
    const std::string text =
        R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"}]})";
    test::spit(tmp.path() / registry_relative_path, text);
    auto present = load_registry(tmp.path());
    ASSERT_TRUE(present) << present.error();
    ASSERT_TRUE(present.value().has_value());
    EXPECT_EQ(present.value()->agents.size(), 1U);
    // Loading must leave the file as it was, byte for byte, with no reformatting or rewriting.
    EXPECT_EQ(test::slurp(tmp.path() / registry_relative_path), text);
}

// Builds a registry directly, without parse_registry, so neither ids nor times are checked. The
// tests below rely on that to pass in an id the parser would refuse. Nothing is recorded as last
// used.
Registry registry_of(std::vector<RegistryAgent> agents) { return Registry{std::move(agents), {}}; }

// A missing registry and one without agents must lead to the same answer, so a caller need not
// tell them apart.
TEST(PickSpec, NoAgentsPromptsForANewOneWithThreeStarters) {
    // The second element needs the inner Registry{} spelled out; with empty braces alone it would
    // be another empty optional and the case of a present but empty registry would go untested.
    for (const auto& reg : {std::optional<Registry>{}, std::optional<Registry>{Registry{}}}) {
        auto spec = pick_spec(reg, 0);
        EXPECT_EQ(spec["kind"], "prompt-new");
        ASSERT_EQ(spec["options"].size(), 3U);
        EXPECT_EQ(spec["options"][0]["label"], "repo-bug-handler");
        // Only the first label is fixed above; for the others it is enough that they have a label
        // and some description, so their wording can change freely.
        for (const auto& option : spec["options"]) {
            EXPECT_TRUE(option["label"].is_string());
            EXPECT_FALSE(option["description"].get<std::string>().empty());
        }
    }
}

// With one agent there is nothing to choose, so the answer carries just its id, with no options
// and no age. The whole line is compared, which fixes the order of members, "kind" before "id",
// and the newline at the end.
TEST(PickSpec, OneAgentIsChosenAutomatically) {
    auto spec = pick_spec(registry_of({{"doyle", 100}}), 200);
    EXPECT_EQ(to_line(spec), "{\"kind\":\"auto\",\"id\":\"doyle\"}\n");
}

// Options are sorted by last_active, largest first, and then by id. "zed" is listed before "amy"
// in the input with the same time, so a sort that looked at the time alone and kept the input
// order would fail. "skewed" lies 30 seconds after now and comes first, because the raw time is
// compared and a future time gets no special place.
TEST(PickSpec, SeveralAgentsAreOfferedNewestFirstTiesById) {
    const std::int64_t now = 1'000'000;
    auto spec = pick_spec(registry_of({{"old", now - 3 * 86400},
                                       {"zed", now - 7200},
                                       {"amy", now - 7200},
                                       {"fresh", now - 59},
                                       {"skewed", now + 30}}),
                          now);
    // "pick" is the third kind of answer, next to "prompt-new" for no agents and "auto" for
    // exactly one.
    EXPECT_EQ(spec["kind"], "pick");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"skewed", "last active in the future"}, {"fresh", "last active 59 seconds ago"},
        {"amy", "last active 2 hours ago"},      {"zed", "last active 2 hours ago"},
        {"old", "last active 3 days ago"},
    };
    // Guards the indexing in the loop, which runs over the expected list and not over the answer.
    ASSERT_EQ(spec["options"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& option = spec["options"][i];
        EXPECT_EQ(option["label"], expected[i].first) << i;
        // Label and id are the same text here, yet both are required: one is there to be shown,
        // the other to be handed back as the choice.
        EXPECT_EQ(option["id"], expected[i].first) << i;
        EXPECT_EQ(option["description"], expected[i].second) << i;
    }
    const std::string line = to_line(spec);
    // The first newline has to be the last character, so a line break anywhere inside the JSON
    // would be noticed. Whoever reads the output can treat one line as one answer.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line";
}

// pick_spec_line produces the text in one go, while pick_spec builds a JSON value that to_line
// then writes. The two ways must agree byte for byte, so a change to the members, their order or
// the wording in one has to be made in the other too. The cases cover no registry, no agents, one
// agent and several, including a tie and a time in the future.
TEST(PickSpec, TheWrittenLineIsTheLibrarysRendering) {
    const std::int64_t now = 1'000'000;
    const std::vector<std::optional<Registry>> cases = {
        std::nullopt,
        registry_of({}),
        registry_of({{"doyle", now - 5}}),
        registry_of({{"old", now - 3 * 86400},
                     {"zed", now - 7200},
                     {"amy", now - 7200},
                     {"skewed", now + 30},
                     {"b-1_X", 0}}),
        registry_of({{"bad\"id\xff", now}, {"ok", now - 1}}),  // not an id: the library escapes it
    };
    for (const auto& registry : cases) {
        EXPECT_EQ(pick_spec_line(registry, now), to_line(pick_spec(registry, now)));
    }
}

// Resolving looks up one given id and never chooses. A failure is not thrown but returned in the
// same shape, with an "error" member, so callers have to look for that member and cannot go by
// "kind".
TEST(PickSpec, ResolveReportsInvalidUnknownAndMissingRegistry) {
    const auto reg = std::optional<Registry>{registry_of({{"doyle", 0}})};
    EXPECT_EQ(to_line(resolve_spec("doyle", reg)), "{\"kind\":\"resolve\",\"id\":\"doyle\"}\n");

    // given is the id as typed, registry the one to search, and error just a fragment of the
    // message, so the rest of the wording stays free.
    struct Case {
        std::string given;
        std::optional<Registry> registry;
        std::string error;
    };
    // "ghost" is well formed but not in the registry, which sets it apart from the ids that break
    // the rules. "doyle" is the id that resolved above, so here only the missing registry can be
    // the cause.
    const std::vector<Case> cases = {
        {"../etc/passwd", reg, "invalid agent id"}, {"", reg, "invalid agent id"},
        {"ghost", reg, "unknown agent id"},         {"doyle", std::nullopt, "no agent registry"},
        {"bad\xff", reg, "invalid agent id"},
    };
    for (const auto& c : cases) {
        auto spec = resolve_spec(c.given, c.registry);
        EXPECT_EQ(spec["kind"], "resolve");
        // Comes before the member is read, because its text is taken from it on the next line.
        // printable is used for the failure message since one of the ids holds a byte that is not
        // valid UTF-8.
        ASSERT_TRUE(spec.contains("error")) << printable(c.given);
        EXPECT_NE(spec["error"].get<std::string>().find(c.error), std::string::npos);
        // JSON text has to be valid UTF-8 and a JSON writer may throw on a byte such as 0xFF. As
        // the id comes from outside, an unusual one must still end in a normal error line and not
        // in an exception.
        EXPECT_NO_THROW((void)to_line(spec)) << "invalid UTF-8 must not break the output";
    }
}

}  // namespace
}  // namespace vantle

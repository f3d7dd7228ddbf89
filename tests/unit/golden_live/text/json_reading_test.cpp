// Tests of the JSON reading rules, parse-error forms and the debug rendering.
#include "json_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text.h"

namespace golden_live {
namespace {

// Gives back a default-constructed error when the text parses after all, so the caller's
// comparisons go on and report instead of std::get throwing.
JsonParseError parse_error_of(std::string_view text) {
    auto parsed = parse_json(text);
    // This has to be an EXPECT, since a fatal ASSERT returns no value and so compiles only in a
    // function returning void.
    EXPECT_TRUE(std::holds_alternative<JsonParseError>(parsed)) << text;
    return std::holds_alternative<JsonParseError>(parsed) ? std::get<JsonParseError>(parsed)
                                                          : JsonParseError{};
}

TEST(ParseJson, AcceptsExactlyOneValue) {
    const auto parsed = parse_json(R"({"kind":"auto","id":"doyle"})");
    ASSERT_TRUE(std::holds_alternative<Json>(parsed));
    EXPECT_EQ(std::get<Json>(parsed)["id"], "doyle");
}

// Lines and columns count from 1, and a line end starts the next line at column 1. In the
// truncated literal the second line holds two spaces, the key in columns 3 to 5, the colon in 6
// and "tru" in 8 to 10, so the reader stops at column 11, on the line end where the "e" was due.
TEST(ParseJson, ReportsLineAndColumnOfTheFailure) {
    const struct {
        const char* text;
        std::size_t line;
        std::size_t column;
    } cases[] = {
        {"", 1, 1},
        {"{\"a\":1}\n{\"b\":2}", 2, 1},  // two documents
        {"log line\n{}", 1, 1},          // a log line before the document
        {"{}\nlog line", 2, 1},          // and after it
        {"{\n  \"a\": tru\n}", 2, 11},
        {"\xEF\xBB\xBF{}", 1, 1},  // a byte-order mark is no part of JSON
    };
    for (const auto& c : cases) {
        const JsonParseError error = parse_error_of(c.text);
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
        EXPECT_FALSE(error.description.empty());
    }
    // The stray brace is the sixth character. Both forms carry the same description and place, but
    // diagnostic() quotes the description as a JSON string.
    const JsonParseError error = parse_error_of("{\"a\":}");
    EXPECT_EQ(error.plain(), error.description + " at line 1 column 6");
    EXPECT_EQ(error.diagnostic(),
              "Error(" + Json(error.description).dump() + ", line: 1, column: 6)");
}

// Lookups can be chained without checking each step: a key asked of a string, an index past the
// end and an index into an object all yield null, and a string has size 0.
TEST(JsonRef, MissingKeysAndNonObjectsReadAsNull) {
    const Json document = Json::parse(R"({"kind":"pick","options":[{"label":5}],"n":null})");
    const JsonRef root(document);
    EXPECT_TRUE(root["absent"].value().is_null());
    EXPECT_TRUE(root["kind"]["deeper"].value().is_null());
    EXPECT_TRUE(root["options"].at(7).value().is_null());
    EXPECT_TRUE(root.at(0).value().is_null());
    EXPECT_EQ(root["options"].size(), 1U);
    EXPECT_EQ(root["kind"].size(), 0U);
}

TEST(JsonRef, OnlyAJsonStringEqualsAText) {
    const Json document = Json::parse(
        R"({"s":"pick","esc":"p\u0069ck","n":5,"five":"5","t":true,"a":["pick"],"o":{},"z":null,"sp":"pick "})");
    const JsonRef root(document);
    EXPECT_TRUE(root["s"] == "pick");
    EXPECT_TRUE(root["esc"] == "pick");
    EXPECT_TRUE(root["five"] == "5");
    for (const char* key : {"n", "t", "a", "o", "z", "sp", "missing"}) {
        EXPECT_FALSE(root[key] == "pick") << key;
    }
    EXPECT_FALSE(root["n"] == "5");
    EXPECT_FALSE(root["s"] == "Pick");
}

// The column is where the reader gave up, not where the bad token began: 1e999 spans columns 21 to
// 25 and is reported at 25, and the lone \xC3 in column 7 at the quote after it. The NUL cases
// pass explicit lengths because a view made from a plain literal would end at the NUL.
TEST(ParseJson, EveryKindOfReaderFailureIsAParseErrorInValidUtf8) {
    const struct {
        std::string_view text;
        std::string_view carries;
        std::size_t column;
    } texts[] = {
        // The reader quotes the byte where it stopped, which may begin a character.
        {"\u2713 {}", "invalid literal; last read: '\uFFFD'", 1},
        {"{} \u00E9", "'; expected end of input", 4},
        {R"({"kind":"auto","id":1e999})", "number overflow parsing '1e999'", 25},
        {"{\"s\":\"\xC3\"}", "invalid string: ill-formed UTF-8 byte", 8},
        // A NUL ends the text for the reader; it must not hide what follows.
        {std::string_view("{}\0log", 6), "NUL byte (U+0000)", 3},
        {std::string_view("{\"a\":\"\0\"}", 9), "NUL byte (U+0000)", 7},
    };
    for (const auto& c : texts) {
        const JsonParseError error = parse_error_of(c.text);
        EXPECT_NE(error.description.find(c.carries), std::string::npos) << error.description;
        EXPECT_EQ(error.column, c.column) << error.description;
        EXPECT_TRUE(is_valid_utf8(error.description)) << error.description;
        // The description is quoted as JSON here, and a strict dump throws on ill-formed UTF-8, so
        // this depends on the replacement of broken bytes checked above.
        EXPECT_NO_THROW((void)error.diagnostic());
    }
}

// Recursion in any of these steps would likely overflow the stack and end the whole test process
// rather than fail one expectation. Freeing is exercised when the parsed value leaves scope.
TEST(ParseJson, DeepNestingParsesRendersAndFreesWithoutRecursion) {
    // Far deeper than a call stack allows a frame per level (the fault table goes to a million).
    constexpr std::size_t depth = 200'000;
    const std::string text = R"({"a":1,"deep":)" + std::string(depth, '[') +
                             std::string(depth, ']') + R"(,"z":{"k":[true]}})";
    auto parsed = parse_json(text);
    ASSERT_TRUE(std::holds_alternative<Json>(parsed));
    const Json& document = std::get<Json>(parsed);
    EXPECT_EQ(JsonRef(document)["z"]["k"].size(), 1U);  // members after the deep one are kept
    const std::string rendering = debug_rendering(document);
    EXPECT_TRUE(rendering.starts_with(R"(Object {"a": Number(1), "deep": Array [Array [)"));
    // The cut is taken from the middle, so both the opening members and those after the deep array
    // stay readable.
    EXPECT_TRUE(rendering.ends_with(R"(]]], "z": Object {"k": Array [Bool(true)]}})"));
    EXPECT_NE(rendering.find("bytes left out ...]"), std::string::npos);
    // The limit is not an exact cap: the result may run up to 64 bytes past it.
    EXPECT_LE(rendering.size(), message_text_limit + 64);
    // Pretty, indents stop growing, so the work stays in the document's size.
    const std::string pretty = pretty_rendering(document, 4096);
    EXPECT_TRUE(pretty.starts_with("{\n  \"a\": 1,\n  \"deep\": [\n    [\n"))
        << pretty.substr(0, 80);
    // Once the deep array closes, indentation must be back at two spaces for the next member.
    EXPECT_TRUE(pretty.ends_with("  \"z\": {\n    \"k\": [\n      true\n    ]\n  }\n}")) << pretty;
    EXPECT_LE(pretty.size(), 4096U + 64);
}

TEST(ParseJson, ARepeatedKeyKeepsItsFirstPlaceAndTakesTheLastValue) {
    const auto parsed = parse_json(R"({"kind":"x","id":"doyle","kind":"auto"})");
    ASSERT_TRUE(std::holds_alternative<Json>(parsed));
    EXPECT_EQ(debug_rendering(std::get<Json>(parsed)),
              R"(Object {"kind": String("auto"), "id": String("doyle")})");
    // The same in an object large enough to be indexed.
    std::string large = R"({"kind":"x")";
    // Adds k0 to k39, which with "kind" makes 41 members; the two repeats appended next replace
    // values without raising that count.
    for (int i = 0; i < 40; ++i) large += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    large += R"(,"kind":"auto","k3":"three"})";
    const auto parsed_large = parse_json(large);
    ASSERT_TRUE(std::holds_alternative<Json>(parsed_large));
    const Json& document = std::get<Json>(parsed_large);
    EXPECT_EQ(document.size(), 41U);
    // Iteration follows insertion order, so the late second "kind" must not move the key to the
    // end.
    EXPECT_EQ(document.begin().key(), "kind");
    EXPECT_TRUE(JsonRef(document)["kind"] == "auto");
    EXPECT_TRUE(JsonRef(document)["k3"] == "three");
    EXPECT_EQ(JsonRef(document)["k39"].value(), 39);
}

TEST(PrettyRendering, IndentsTwoSpacesALevelAndKeepsEmptyContainersOnOneLine) {
    const Json document =
        Json::parse(R"({"kind":"pick","options":[{"label":"doyle"}],"e":[],"o":{}})");
    EXPECT_EQ(
        pretty_rendering(document, 4096),
        "{\n  \"kind\": \"pick\",\n  \"options\": [\n    {\n      \"label\": \"doyle\"\n    }\n  ],"
        "\n  \"e\": [],\n  \"o\": {}\n}");
    // A bare value gets neither indentation nor a closing line end.
    EXPECT_EQ(pretty_rendering(Json("x"), 4096), "\"x\"");
}

TEST(DebugRendering, TagsEveryValueWithItsKind) {
    const Json document =
        Json::parse(R"({"kind":"resolve","error":null,"n":[1,2.5,false],"o":{}})");
    EXPECT_EQ(
        debug_rendering(document),
        R"(Object {"kind": String("resolve"), "error": Null, "n": Array [Number(1), Number(2.5), Bool(false)], "o": Object {}})");
    // googletest prints a JsonRef in this same form when an expectation on one fails.
    EXPECT_EQ(::testing::PrintToString(JsonRef(document)["kind"]), R"(String("resolve"))");
}

}  // namespace
}  // namespace golden_live

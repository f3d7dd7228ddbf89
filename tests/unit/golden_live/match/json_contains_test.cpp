// Tests of JSON containment and JSON Pointer lookup for the case format's expectations.
#include "json_contains.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace golden_live {
namespace {

// Checks that one JSON document contains another and that JSON Pointers resolve. json_difference
// returns nullopt when the expected document is contained, otherwise a text naming the place as a
// pointer with what was wanted and found. json_of builds the inputs; its std::get throws on text
// that does not parse, so the literals must be valid JSON.
Json json_of(std::string_view text) { return std::get<Json>(parse_json(text)); }

TEST(JsonContains, TableOfDocuments) {
    // Objects may carry extra members, but arrays must agree in length. Numbers compare by value,
    // so 1.0 meets 1, while "1" and true do not. In a reported path a slash inside a key becomes
    // ~1 and a tilde ~0.
    const struct {
        const char* actual;
        const char* expected;
        const char* difference;  // nullptr when contained
    } cases[] = {
        {R"({"kind":"pick","options":[{"label":"a","id":"a"},{},{}]})",
         R"({"kind":"pick","options":[{"label":"a"},{},{}]})", nullptr},
        {R"({"kind":"pick","extra":1})", R"({"kind":"pick"})", nullptr},
        {R"({"kind":"auto"})", R"({"kind":"pick"})", "/kind: wanted \"pick\", got \"auto\""},
        {R"({"kind":"auto"})", R"({"id":"x"})", "/id: missing"},
        {R"({"a":[1,2,3]})", R"({"a":[1,2]})", "/a: wanted 2 elements, got 3"},
        {R"({"a":[1,{"b":null}]})", R"({"a":[1,{"b":0}]})", "/a/1/b: wanted 0, got null"},
        {R"({"a":null})", R"({"a":null})", nullptr},
        {R"({"a":1.0})", R"({"a":1})", nullptr},
        {R"({"a":"1"})", R"({"a":1})", "/a: wanted 1, got \"1\""},
        {R"({"a":true})", R"({"a":1})", "/a: wanted 1, got true"},
        {R"({"a/b":{"~":2}})", R"({"a/b":{"~":3}})", "/a~1b/~0: wanted 3, got 2"},
        {R"({"d":"last active 3 hours ago"})", R"({"d":"last active [..] ago"})", nullptr},
        {R"({"d":"x\ny ago"})", R"({"d":"[..] ago"})",
         "/d: wanted \"[..] ago\", got \"x\\ny ago\""},
        {R"([1])", R"({"a":1})", "(the document): wanted an object, got array"},
    };
    // No row uses a placeholder, so these values only fill the parameter; [..] works without them.
    const MatchSubstitutions with{"/home", ""};
    for (const auto& c : cases) {
        const auto difference = json_difference(json_of(c.actual), json_of(c.expected), with);
        if (c.difference == nullptr) {
            EXPECT_EQ(difference, std::nullopt) << c.actual << " / " << c.expected;
        } else {
            // The fallback text makes a row that is wrongly contained fail with a readable message
            // instead of reading an empty optional.
            EXPECT_EQ(difference.value_or("(contained)"), c.difference)
                << c.actual << " / " << c.expected;
        }
    }
}

TEST(JsonContains, ADeepDocumentIsNamedByItsKindNotRendered) {
    // Rendering the tool's document whole would recurse as deep as it nests.
    const std::string deep = R"({"a":)" + std::string(50'000, '[') + std::string(50'000, ']') + "}";
    auto document = parse_json(deep);
    // Tested before std::get so that a parser refusing this depth fails with its own message, not
    // an exception.
    ASSERT_TRUE(std::holds_alternative<Json>(document))
        << std::get<JsonParseError>(document).plain();
    EXPECT_EQ(json_difference(std::get<Json>(document), json_of(R"({"a": 1})"), {"/home", ""}),
              "/a: wanted 1, got an array");
}

TEST(JsonContains, PointersNameWhatExists) {
    const Json document = json_of(R"({"error":null,"a/b":[0,{"~k":1}],"":2})");
    // Presence is what counts: /error exists although its value is null. The empty pointer names
    // the whole document, and "/" names the member whose key is empty.
    for (const char* present : {"", "/error", "/a~1b", "/a~1b/1/~0k", "/a~1b/0", "/"}) {
        EXPECT_TRUE(json_pointer_exists(document, present)) << present;
    }
    // The array has 2 elements, so index 2 is past its end; 01 has a leading zero and - names no
    // existing element. A pointer must start with a slash, ~2 is no escape, and nothing lies below
    // a null or a number.
    for (const char* absent : {"/missing", "/a~1b/2", "/a~1b/01", "/a~1b/-", "/error/x", "error",
                               "/a~2b", "/a~1b/1/~0k/deeper"}) {
        EXPECT_FALSE(json_pointer_exists(document, absent)) << absent;
    }
}

}  // namespace
}  // namespace golden_live

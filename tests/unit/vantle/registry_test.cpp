// Registry validation, pick-spec answers and their ordering, and the relative-time wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_id.h"
#include "agent_registry.h"
#include "pick_spec.h"
#include "relative_time.h"
#include "temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;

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

TEST(RelativeTime, ParsesOnlyRealUtcTimestampsInTheExactForm) {
    EXPECT_EQ(parse_utc_timestamp("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(parse_utc_timestamp("2026-05-10T14:00:00Z"), 1778421600);
    EXPECT_EQ(parse_utc_timestamp("2024-02-29T23:59:59Z"), 1709251199);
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

TEST(Registry, ParsesAWellFormedRegistry) {
    auto reg = parse_registry(
        R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"},
            {"id":"b_2","last_active":"1970-01-01T00:00:00Z","extra":true}],"last_used":"doyle"})",
        "reg.json");
    ASSERT_TRUE(reg) << reg.error();
    ASSERT_EQ(reg.value().agents.size(), 2U);
    EXPECT_EQ(reg.value().agents[0].id, "doyle");
    EXPECT_EQ(reg.value().agents[0].last_active, 1778421600);
    EXPECT_EQ(reg.value().agents[1].id, "b_2");
    EXPECT_EQ(reg.value().last_used, "doyle");

    auto empty = parse_registry(R"({"version":2,"ids":[]})", "reg.json");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty.value().agents.empty());
    EXPECT_FALSE(empty.value().last_used.has_value());
}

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

TEST(Registry, RefusesMalformedRegistriesNamingFileAndFault) {
    const std::string ok_entry = R"({"id":"doyle","last_active":"2026-05-10T14:00:00Z"})";
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Printing or freeing this recursively would overflow the stack.
        {R"({"version":)" + deep + "}", "nested deeper than 32 levels"},
        {std::string(200'000, '['), "nested deeper than 32 levels"},
        {R"({"version":")" + std::string(100'000, 'x') + "\"}", "... (100002 bytes)"},
        {"", "not valid JSON"},
        {"{\"version\":2,", "not valid JSON"},
        {R"({"version":1e999,"ids":[]})", "not valid JSON"},  // number out of range
        {"[]", "expected a JSON object"},
        {R"({"ids":[]})", "missing \"version\""},
        {R"({"version":"2","ids":[]})", "\"version\" must be the number 2"},
        {R"({"version":1,"ids":[]})", "\"version\" must be the number 2"},
        {R"({"version":2.5,"ids":[]})", "\"version\" must be the number 2"},
        {R"({"version":2})", "missing \"ids\""},
        {R"({"version":2,"ids":{}})", "\"ids\" must be an array"},
        {R"({"version":2,"ids":["doyle"]})", "ids[0] must be an object"},
        {R"({"version":2,"ids":[{"last_active":"2026-05-10T14:00:00Z"}]})",
         "ids[0]: \"id\" must be a string (missing)"},
        {R"({"version":2,"ids":[{"id":7,"last_active":"2026-05-10T14:00:00Z"}]})",
         "ids[0]: \"id\" must be a string, found number"},
        {R"({"version":2,"ids":[{"id":"../etc/passwd","last_active":"2026-05-10T14:00:00Z"}]})",
         "ids[0]: invalid agent id '../etc/passwd'"},
        {R"({"version":2,"ids":[)" + ok_entry + "," + ok_entry + "]}",
         "ids[1]: duplicate agent id 'doyle'"},
        {R"({"version":2,"ids":[{"id":"doyle"}]})", "\"last_active\" must be a string (missing)"},
        {R"({"version":2,"ids":[{"id":"doyle","last_active":5}]})",
         "\"last_active\" must be a string, found number"},
        {R"({"version":2,"ids":[{"id":"doyle","last_active":"yesterday"}]})",
         "'yesterday' is not a UTC time"},
        {R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-02-30T00:00:00Z"}]})",
         "is not a UTC time"},
        {R"({"version":2,"ids":[],"last_used":["doyle"]})", "\"last_used\" must be a string"},
    };
    for (const auto& [text, fault] : cases) {
        auto reg = parse_registry(text, "the-file.json");
        ASSERT_FALSE(reg) << text;
        EXPECT_EQ(reg.error().rfind("the-file.json: ", 0), 0U) << reg.error();
        EXPECT_NE(reg.error().find(fault), std::string::npos)
            << "input: " << text << "\nerror: " << reg.error();
    }
}

TEST(Registry, LoadDistinguishesMissingUnreadableAndPresent) {
    test::TempDir tmp;
    auto missing = load_registry(tmp.path());
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    fs::create_directories(tmp.path() / registry_relative_path);
    auto dir = load_registry(tmp.path());
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().find(".claude/LIVE_AGENT_IDS.json: is a directory"), std::string::npos);

    fs::remove(tmp.path() / registry_relative_path);
    fs::create_symlink(tmp.path() / "elsewhere.json", tmp.path() / registry_relative_path);
    auto link = load_registry(tmp.path());
    ASSERT_FALSE(link);
    EXPECT_NE(link.error().find("is a symbolic link"), std::string::npos) << link.error();

    fs::remove(tmp.path() / registry_relative_path);
    const std::string text =
        R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10T14:00:00Z"}]})";
    test::spit(tmp.path() / registry_relative_path, text);
    auto present = load_registry(tmp.path());
    ASSERT_TRUE(present) << present.error();
    ASSERT_TRUE(present.value().has_value());
    EXPECT_EQ(present.value()->agents.size(), 1U);
    EXPECT_EQ(test::slurp(tmp.path() / registry_relative_path), text);
}

Registry registry_of(std::vector<RegistryAgent> agents) { return Registry{std::move(agents), {}}; }

TEST(PickSpec, NoAgentsPromptsForANewOneWithThreeStarters) {
    for (const auto& reg : {std::optional<Registry>{}, std::optional<Registry>{Registry{}}}) {
        auto spec = pick_spec(reg, 0);
        EXPECT_EQ(spec["kind"], "prompt-new");
        ASSERT_EQ(spec["options"].size(), 3U);
        EXPECT_EQ(spec["options"][0]["label"], "repo-bug-handler");
        for (const auto& option : spec["options"]) {
            EXPECT_TRUE(option["label"].is_string());
            EXPECT_FALSE(option["description"].get<std::string>().empty());
        }
    }
}

TEST(PickSpec, OneAgentIsChosenAutomatically) {
    auto spec = pick_spec(registry_of({{"doyle", 100}}), 200);
    EXPECT_EQ(to_line(spec), "{\"kind\":\"auto\",\"id\":\"doyle\"}\n");
}

TEST(PickSpec, SeveralAgentsAreOfferedNewestFirstTiesById) {
    const std::int64_t now = 1'000'000;
    auto spec = pick_spec(registry_of({{"old", now - 3 * 86400},
                                       {"zed", now - 7200},
                                       {"amy", now - 7200},
                                       {"fresh", now - 59},
                                       {"skewed", now + 30}}),
                          now);
    EXPECT_EQ(spec["kind"], "pick");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"skewed", "last active in the future"}, {"fresh", "last active 59 seconds ago"},
        {"amy", "last active 2 hours ago"},      {"zed", "last active 2 hours ago"},
        {"old", "last active 3 days ago"},
    };
    ASSERT_EQ(spec["options"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& option = spec["options"][i];
        EXPECT_EQ(option["label"], expected[i].first) << i;
        EXPECT_EQ(option["id"], expected[i].first) << i;
        EXPECT_EQ(option["description"], expected[i].second) << i;
    }
    const std::string line = to_line(spec);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line";
}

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

TEST(PickSpec, ResolveReportsInvalidUnknownAndMissingRegistry) {
    const auto reg = std::optional<Registry>{registry_of({{"doyle", 0}})};
    EXPECT_EQ(to_line(resolve_spec("doyle", reg)), "{\"kind\":\"resolve\",\"id\":\"doyle\"}\n");

    struct Case {
        std::string given;
        std::optional<Registry> registry;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"../etc/passwd", reg, "invalid agent id"}, {"", reg, "invalid agent id"},
        {"ghost", reg, "unknown agent id"},         {"doyle", std::nullopt, "no agent registry"},
        {"bad\xff", reg, "invalid agent id"},
    };
    for (const auto& c : cases) {
        auto spec = resolve_spec(c.given, c.registry);
        EXPECT_EQ(spec["kind"], "resolve");
        ASSERT_TRUE(spec.contains("error")) << printable(c.given);
        EXPECT_NE(spec["error"].get<std::string>().find(c.error), std::string::npos);
        EXPECT_NO_THROW((void)to_line(spec)) << "invalid UTF-8 must not break the output";
    }
}

}  // namespace
}  // namespace vantle

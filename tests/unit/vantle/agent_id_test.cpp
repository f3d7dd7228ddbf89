// The agent id allowlist: what it accepts and everything it must refuse.
#include "agent_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

TEST(AgentId, AcceptsAllowlistedIds) {
    const std::vector<std::string> good = {
        "a",
        "doyle",
        "repo-bug-handler",
        "A_b-9",
        "_lead",
        "0",
        std::string(64, 'x'),
        // Near the Windows device names, but none of them.
        "CONS",
        "CO",
        "NULL",
        "COM",
        "COM10",
        "LPT",
        "LPTX",
        "AUX_",
        "_PRN",
    };
    for (const auto& id : good) {
        EXPECT_TRUE(is_valid_agent_id(id)) << id;
        auto parsed = AgentId::parse(id);
        ASSERT_TRUE(parsed.has_value()) << id;
        EXPECT_EQ(parsed->str(), id);
    }
}

TEST(AgentId, RefusesAnythingThatCouldFormAPathOrLookAlike) {
    const std::vector<std::string> bad = {
        "",
        ".",
        "..",
        "../etc/passwd",
        "a/b",
        "a\\b",
        "-lead",
        "--help",
        std::string(65, 'x'),
        std::string("a\0b", 3),
        "a b",
        "a.md",
        "doyl\xd0\xb5",  // Cyrillic "e" look-alike
        "caf\xc3\xa9",
        "a\n",
        "~root",
        // Names Windows maps elsewhere: trailing dot or space, and device names in any case.
        "a.",
        "a ",
        "CON",
        "con",
        "Nul",
        "PRN",
        "aux",
        "COM1",
        "com9",
        "COM0",
        "LPT1",
        "lpt9",
        "CON.md",
        "NUL.txt",
    };
    for (const auto& id : bad) {
        EXPECT_FALSE(is_valid_agent_id(id)) << printable(id);
        EXPECT_FALSE(AgentId::parse(id).has_value()) << printable(id);
    }
}

TEST(AgentId, PrintableEscapesControlAndNonAsciiBytes) {
    EXPECT_EQ(printable("ok-id"), "ok-id");
    EXPECT_EQ(printable(std::string("a\0\n\x1b", 4)), "a\\x00\\x0a\\x1b");
    EXPECT_EQ(printable("\xc3\xa9\\"), "\\xc3\\xa9\\x5c");
}

}  // namespace
}  // namespace vantle

// Tests of draining one stream into a capture, fed by scripted reads instead of a pipe: where
// a stream ends, what a failed read leaves, and UTF-8 validity across cut characters.
#include "output_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace golden_live {
namespace {

using Step = std::optional<std::string>;  ///< the bytes of one read; nothing: the read fails

// Reads that hand over `steps` in turn, each cut to the room offered, then the end of the stream.
StreamRead scripted(std::vector<Step> steps) {
    return [steps = std::move(steps), next = std::size_t{0}, offset = std::size_t{0}](
               char* into, std::size_t room) mutable -> std::optional<std::size_t> {
        if (next == steps.size()) return 0;
        if (!steps[next]) return std::nullopt;
        const std::string& step = *steps[next];
        const std::size_t n = std::min(room, step.size() - offset);
        std::memcpy(into, step.data() + offset, n);
        offset += n;
        if (offset == step.size()) {
            ++next;
            offset = 0;
        }
        return n;
    };
}

TEST(DrainStream, KeepsEveryByteUntilTheEndAndKnowsWhetherTheyAreUtf8) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string expected;
        bool valid;
    };
    const std::string big(3 * 1024 * 1024 + 5, 'x');  // more than one read's room
    const Case cases[] = {
        {"nothing at all", {}, "", true},
        {"character cut between reads", {"caf\xC3", "\xA9\n"}, "caf\xC3\xA9\n", true},
        {"stray byte", {"ok", "\xFF", "ok"}, "ok\xFFok", false},
        {"ends inside a character", {"x\xE2\x82"}, "x\xE2\x82", false},
        {"longer than a read", {big, "\xE2\x9C\x93"}, big + "\xE2\x9C\x93", true},
        {"a failed read counts as empty", {"abc", std::nullopt, "def"}, "", true},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer;
        drain_stream(scripted(c.steps), buffer);
        EXPECT_EQ(buffer.view(), c.expected) << c.name;
        EXPECT_EQ(buffer.is_valid_utf8(), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace golden_live

// libFuzzer target for the judge: any exit code and any bytes on stdout and stderr, fed through
// the judging of every check. No input may crash the suite or let an exception escape a check,
// and every failure message must be valid UTF-8 that holds the whole stream it names.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "check_registry.h"
#include "child_process.h"
#include "text.h"
#include "tool_run.h"

namespace {

// Input layout: 4 bytes exit code (little-endian), 4 bytes stdout length, stdout, then stderr.
struct Outcome {
    std::int32_t exit_code = 0;
    std::string_view out;
    std::string_view err;
};

std::uint32_t read_u32(std::string_view& bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && !bytes.empty(); ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.front())) << (8 * i);
        bytes.remove_prefix(1);
    }
    return value;
}

Outcome split(std::string_view bytes) {
    Outcome outcome;
    outcome.exit_code = static_cast<std::int32_t>(read_u32(bytes));
    const std::size_t out_size = std::min<std::size_t>(read_u32(bytes), bytes.size());
    outcome.out = bytes.substr(0, out_size);
    outcome.err = bytes.substr(out_size);
    return outcome;
}

[[noreturn]] void finding(std::string_view check, std::string_view what, std::string_view message) {
    std::fprintf(stderr, "judge finding in %.*s: %.*s\nmessage: %.*s\n",
                 static_cast<int>(check.size()), check.data(), static_cast<int>(what.size()),
                 what.data(), static_cast<int>(message.size()), message.data());
    std::abort();
}

// The stream a failure message carries, told by the check's own words, which open the message
// on a line of their own; empty when it carries none. The stream itself may hold any words.
std::string_view named_stream(std::string_view check, std::string_view message,
                              const Outcome& outcome) {
    if (check == "pick_spec_zero_agents_emits_prompt_new") {
        if (message.starts_with("invalid JSON: ")) return outcome.out;
        // The exit-code equality's report, then the check's message and the stream.
        const std::string_view report = message.substr(0, message.find("stderr="));
        if (message.starts_with("Expected equality") &&
            report.ends_with("\npick-spec should exit 0; ")) {
            return outcome.err;
        }
        return {};
    }
    // The check's words are "<label> stdout should ..., got: " with a label of one word. Another
    // message may quote the stream before its first line end (a JSON error's "last read"), and
    // the stream may hold the same words: only the label's own space counts.
    const std::string_view words = message.substr(0, message.find(", got: "));
    if (words.size() == message.size() || words.find('\n') != std::string_view::npos) return {};
    const std::string_view after_label = words.substr(std::min(words.find(' '), words.size()));
    if (after_label.starts_with(" stdout should")) return outcome.out;
    if (after_label.starts_with(" stderr should")) return outcome.err;
    return {};
}

// A capture as run_process() builds it: a stream arrives in pieces, so a character may be cut
// between reads. Pieces of 1 to 7 bytes in turn cut characters at every place they can be cut.
golden_live::ByteBuffer captured_in_pieces(std::string_view bytes) {
    golden_live::ByteBuffer buffer;
    for (std::size_t piece = 1; !bytes.empty(); piece = piece % 7 + 1) {
        buffer.append(bytes.substr(0, piece));
        bytes.remove_prefix(std::min(piece, bytes.size()));
    }
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    testing::InitGoogleTest(argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Outcome outcome = split({reinterpret_cast<const char*>(data), size});
    const golden_live::ScopedToolRunner tool([&](const golden_live::Command&) {
        golden_live::RunResult result;
        result.exit_code = outcome.exit_code;
        result.stdout_bytes = captured_in_pieces(outcome.out);
        result.stderr_bytes = captured_in_pieces(outcome.err);
        return result;
    });
    for (const golden_live::CheckDescriptor& check : golden_live::check_registry()) {
        testing::TestPartResultArray failures;
        {
            const testing::ScopedFakeTestPartResultReporter capture(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            try {
                golden_live::run_check_body(check);
            } catch (const std::exception& error) {
                finding(check.name, "an exception escaped the check", error.what());
            } catch (...) {
                finding(check.name, "an exception escaped the check", "");
            }
        }
        for (int i = 0; i < failures.size(); ++i) {
            const std::string_view message = failures.GetTestPartResult(i).message();
            if (!golden_live::is_valid_utf8(message)) {
                finding(check.name, "the message is not valid UTF-8", message);
            }
            const std::string_view stream = named_stream(check.name, message, outcome);
            if (stream.empty()) continue;
            const std::string shown =
                golden_live::message_text(golden_live::LenientText(stream).view());
            if (message.find(shown) == std::string_view::npos) {
                finding(check.name, "the message does not hold the whole stream", message);
            }
        }
    }
    return 0;
}

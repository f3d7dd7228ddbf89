// libFuzzer target for expected text: any expected text (elisions, `...`, patterns, tokens and
// their escapes) against any output. No input may crash the matcher or stall it (a pattern is
// matched in time linear in the line), and a rewriting that blessing returns must match the
// output it was made from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text_match.h"

namespace {

// A case's tokens, one a value and one a pattern, beside the suite's own.
const golden_live::MatchSubstitutions with{
    "/tmp/home",
    ".exe",
    {{"TOOL", "/opt/vantle", false}, {"AGE", R"(\d+ (second|minute)s? ago)", true}}};

[[noreturn]] void finding(std::string_view what, std::string_view expected,
                          std::string_view actual) {
    std::fprintf(stderr, "text match finding: %.*s\nexpected: %.*s\nactual: %.*s\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(expected.size()),
                 expected.data(), static_cast<int>(actual.size()), actual.data());
    std::abort();
}

}  // namespace

// Input layout: the expected text, a NUL byte, the output (all of it expected when no NUL).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view expected = input.substr(0, split);
    const std::string_view actual =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    (void)golden_live::check_expected_text(expected, with);
    const golden_live::TextMatch match = golden_live::match_text(expected, actual, with);
    if (match.matched && match.aligned != actual)
        finding("a match whose alignment is not the output", expected, actual);
    const golden_live::BlessedText blessed = golden_live::bless_text(expected, actual, with);
    if (blessed.text && !golden_live::match_text(*blessed.text, actual, with).matched)
        finding("a blessed text that does not match its output", expected, actual);
    return 0;
}

// libFuzzer target for the case reader and the transcript reader. Properties: no input crashes
// either; every case the reader accepts keeps each fixture and expected path inside the home;
// every error names the file and a place within the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "case_file.h"
#include "transcript.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

std::uint32_t line_count(std::string_view text) {
    std::uint32_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

void check_error(const golden_live::FormatError& error, std::string_view text) {
    if (error.file != "fuzz.toml" && error.file != "fuzz.md") fail();
    if (error.line > line_count(text)) fail();
    if (error.text().rfind(error.file, 0) != 0) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    golden_live::CaseSiblings siblings;
    if (size > 0 && data[0] == '#') siblings.stdout_text = "sibling\n";
    auto parsed = golden_live::parse_case(text, "fuzz.toml", siblings);
    if (const auto* error = std::get_if<golden_live::FormatError>(&parsed)) {
        check_error(*error, text);
    } else {
        const auto& case_file = std::get<golden_live::CaseFile>(parsed);
        for (const auto& [path, content] : case_file.files)
            if (!golden_live::is_home_relative(path)) fail();
        for (const auto& path : case_file.directories)
            if (!golden_live::is_home_relative(path)) fail();
        for (const auto& file : case_file.expected_files)
            if (!golden_live::is_home_relative(file.path)) fail();
        if (case_file.cwd && !case_file.cwd->empty() &&
            !golden_live::is_home_relative(*case_file.cwd))
            fail();
    }
    auto transcript = golden_live::parse_transcript(text, "fuzz.md");
    if (const auto* error = std::get_if<golden_live::FormatError>(&transcript))
        check_error(*error, text);
    return 0;
}

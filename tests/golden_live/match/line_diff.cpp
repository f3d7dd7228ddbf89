// A unified line diff of two texts for failure messages.
#include "line_diff.h"

#include <array>
#include <cstdio>
#include <dtl/dtl.hpp>
#include <string>
#include <vector>

#include "text.h"

namespace golden_live {
namespace {

// Each line with its line end, so that a missing final line end or a CR differs.
std::vector<std::string> lines_of(std::string_view text) {
    const std::vector<std::string_view> views = lines_with_ends(text);
    return {views.begin(), views.end()};
}

std::size_t line_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += c == '\n' ? 1 : 0;
    return count + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Whether a line (without its line end) holds a control character (C0, DEL or C1) or bytes
// that are not UTF-8: the only lines the diff escapes.
bool needs_escapes(std::string_view line) {
    if (!is_valid_utf8(line)) return true;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (is_utf8_continuation(line[k])) continue;
        const char32_t c = code_point_at(line, k);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// A line that needs escapes as the diff shows it: quoted_text's escapes without its quotes, a
// double quote alone (no quotes surround the line), and C1 controls as their two bytes.
std::string escaped_line(std::string_view line) {
    const std::string quoted = quoted_text(line);
    std::string out;
    for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
        const char c = quoted[k];
        if (c == '\\' && quoted[k + 1] == '"') continue;  // the quote follows alone
        const char32_t code_point = is_utf8_continuation(c) ? 0 : code_point_at(quoted, k);
        if (code_point >= 0x80 && code_point <= 0x9F) {  // quoted_text keeps C1 as it is
            std::array<char, 9> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X\\x%02X", static_cast<unsigned char>(c),
                          static_cast<unsigned char>(quoted[k + 1]));
            out += hex.data();
            ++k;
            continue;
        }
        out += c;
        if (c == '\\') out += quoted[++k];  // an escape stays whole
    }
    return out;
}

// A line as the diff shows it: its text as it is, without the line end; a line that holds a
// control character or bytes that are not UTF-8 is escaped instead, and a note after it says so.
void append_line(std::string& out, char mark, const std::string& line) {
    const bool whole = !line.empty() && line.back() == '\n';
    const std::string_view text = std::string_view(line).substr(0, line.size() - (whole ? 1 : 0));
    const bool escaped = needs_escapes(text);
    out += mark;
    out += escaped ? escaped_line(text) : std::string(text);
    out += '\n';
    if (escaped) out += escaped_line_note;
    if (!whole) out += "\\ No newline at end of file\n";
}

// The start a hunk header gives a side: dtl's, the number of the hunk's first line there (1 for
// an empty side); a side with no line in the hunk starts at the line before it, 0 at the top.
long long hunk_start(long long first_line, long long count) {
    return count == 0 ? first_line - 1 : first_line;
}

}  // namespace

std::string unified_diff(std::string_view expected, std::string_view actual,
                         std::string_view expected_label, std::string_view actual_label) {
    if (expected == actual) return {};
    std::string out =
        "--- " + std::string(expected_label) + "\n+++ " + std::string(actual_label) + "\n";
    const std::size_t expected_lines = line_count(expected);
    const std::size_t actual_lines = line_count(actual);
    if (expected.size() + actual.size() > max_diff_bytes ||
        expected_lines + actual_lines > max_diff_lines) {
        return out + "(not compared line by line: " + std::to_string(expected_lines) +
               " lines against " + std::to_string(actual_lines) + ")";
    }
    using Lines = std::vector<std::string>;
    dtl::Diff<std::string, Lines> diff(lines_of(expected), lines_of(actual));
    diff.compose();
    diff.composeUnifiedHunks();
    for (const auto& hunk : diff.getUniHunks()) {
        out += "@@ -" + std::to_string(hunk_start(hunk.a, hunk.b)) + "," + std::to_string(hunk.b) +
               " +" + std::to_string(hunk_start(hunk.c, hunk.d)) + "," + std::to_string(hunk.d) +
               " @@\n";
        for (const auto& [line, info] : hunk.common[0]) append_line(out, ' ', line);
        for (const auto& [line, info] : hunk.change) {
            append_line(out,
                        info.type == dtl::SES_ADD      ? '+'
                        : info.type == dtl::SES_DELETE ? '-'
                                                       : ' ',
                        line);
        }
        for (const auto& [line, info] : hunk.common[1]) append_line(out, ' ', line);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace golden_live

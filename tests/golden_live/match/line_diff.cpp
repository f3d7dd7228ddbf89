// A unified line diff of two texts for failure messages.
#include "line_diff.h"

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

// A line as the diff shows it: its text without the line end, escaped only where bytes would not
// show or a backslash would read as an escape. A double quote needs no escape without quotes
// around the line, so a diff of a file that quotes (TOML, JSON) reads as the file does.
void append_line(std::string& out, char mark, const std::string& line) {
    const bool whole = !line.empty() && line.back() == '\n';
    const std::string quoted =
        quoted_text(std::string_view(line).substr(0, line.size() - (whole ? 1 : 0)));
    out += mark;
    for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
        if (quoted[k] == '\\' && quoted[k + 1] == '"') continue;  // the quote follows alone
        out += quoted[k];
        if (quoted[k] == '\\') out += quoted[++k];  // an escape stays whole
    }
    out += '\n';
    if (!whole) out += "\\ No newline at end of file\n";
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
        out += "@@ -" + std::to_string(hunk.a) + "," + std::to_string(hunk.b) + " +" +
               std::to_string(hunk.c) + "," + std::to_string(hunk.d) + " @@\n";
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

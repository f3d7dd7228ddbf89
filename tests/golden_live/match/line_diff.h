// A unified line diff of two texts for failure messages, bounded in size and in work.
#pragma once

#include <string>
#include <string_view>

namespace golden_live {

/// A unified diff (`-expected +actual`, three lines of context) headed by the two labels; empty
/// when the texts are equal. A side with no line in a hunk starts at the line before it (`-0,0`
/// for an empty text). A line shows as it is, unless it holds a control character (the line end
/// aside) or bytes that are not UTF-8: then it is escaped ("\r", "\t", "\x1B", "\\" for a
/// backslash) and escaped_line_note follows it. A line whose line end is missing is followed by
/// "\ No newline at end of file". Texts of more than max_diff_lines lines or max_diff_bytes bytes
/// are not compared line by line: the result then says so, since the quoted texts show them.
std::string unified_diff(std::string_view expected, std::string_view actual,
                         std::string_view expected_label, std::string_view actual_label);

inline constexpr std::size_t max_diff_lines = 2000;
inline constexpr std::size_t max_diff_bytes = 256 * 1024;

/// The note after an escaped line; like "\ No newline at end of file", no line of text.
inline constexpr std::string_view escaped_line_note =
    "\\ Escaped line: \\t, \\r and \\xNN are control or non-UTF-8 bytes, \\\\ a backslash\n";

}  // namespace golden_live

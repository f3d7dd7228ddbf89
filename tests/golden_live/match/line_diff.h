// A unified line diff of two texts for failure messages, bounded in size and in work.
#pragma once

#include <string>
#include <string_view>

namespace golden_live {

/// A unified diff (`-expected +actual`, three lines of context) headed by the two labels; empty
/// when the texts are equal. A line whose line end is missing is followed by "\ No newline at end
/// of file"; control bytes and bytes that are not UTF-8 show as escapes ("\r", "\x1B"). Texts of
/// more than max_diff_lines lines or max_diff_bytes bytes are not compared line by line: the
/// result then says so, since the quoted texts show them.
std::string unified_diff(std::string_view expected, std::string_view actual,
                         std::string_view expected_label, std::string_view actual_label);

inline constexpr std::size_t max_diff_lines = 2000;
inline constexpr std::size_t max_diff_bytes = 256 * 1024;

}  // namespace golden_live

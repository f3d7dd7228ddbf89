// The lines of the tool the outside tests cannot reach without making a system call fail, and
// the gate's threshold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace coverage {

/// One line of the allow-list: `function | source text | reason`. It stands for every line of
/// that function whose text, normalized_source, is the source text.
struct AllowEntry {
    int line = 0;  ///< where it stands in the allow-list file
    std::string function;
    std::string text;
    std::string reason;
};

/// The allow-list holds at most this many entries.
constexpr std::size_t max_allow_entries = 11;

/// Reads the allow-list: one entry a line, split at its first and last " | " (the source text
/// may hold one, the function and the reason may not); blank lines and lines starting with '#'
/// are skipped. Throws std::runtime_error with `shown:line: what` on a malformed line.
std::vector<AllowEntry> parse_allow_list(std::string_view text, const std::string& shown);

/// The outside tests' least line and branch coverage, in percent.
struct Threshold {
    double lines = 0;
    double branches = 0;
};

/// Reads `lines <percent>` and `branches <percent>`, one a line, '#' comments and blank lines
/// skipped; both must be there. Throws std::runtime_error with `shown:line: what`.
Threshold parse_threshold(std::string_view text, const std::string& shown);

}  // namespace coverage

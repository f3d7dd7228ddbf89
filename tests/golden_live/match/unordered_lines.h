// Expected text whose lines may come in any order: each expected line (with its elisions) is
// paired with a different line of the output by a maximum matching, so that no greedy choice
// takes a line another expected line needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text_match.h"

namespace golden_live {

struct UnorderedMatch {
    bool matched = false;
    /// The expected lines no output line was left for, as written, and the output lines no
    /// expected line took (a miss unless the expectation has a line `...`), in their order.
    std::vector<std::string_view> unmatched_expected;
    std::vector<std::string_view> unmatched_actual;
    /// Set when the pairs to weigh pass max_unordered_pairs: then nothing is matched.
    std::string refused;
};

/// How many expected-line-by-output-line pairs an unordered match weighs at most.
inline constexpr std::size_t max_unordered_pairs = std::size_t{16} << 20;

/// Matches the lines of `actual` against those of `expected` in any order. Each line keeps its
/// line end, so a last line without one pairs only with another without one; `[..]`, `[HOME]`,
/// `[EXE]` and the escapes work within a line as match_line has them; a line `...` lets output
/// lines go unpaired. Work: every pair once, then a matching in about pairs times the square
/// root of the lines.
UnorderedMatch match_unordered_lines(std::string_view expected, std::string_view actual,
                                     const MatchSubstitutions& substitutions);

/// A failed unordered match for people: the unpaired lines of each side, `-` expected and `+`
/// the output's, each side cut at 400 lines or 64 KiB.
std::string describe_unordered_miss(const UnorderedMatch& match);

}  // namespace golden_live

// The line a proof of the suite skips with when the tool fails the suite on its own: the failing
// tests, each with the first lines of its failure, so that a skip seen once can be understood.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace faults {

/// A test that failed, and its failure text (its trace lines, if any, are left out).
struct BaselineFailure {
    std::string test;
    std::string failure;
};

inline constexpr std::size_t baseline_tests_shown = 3;
inline constexpr std::size_t baseline_lines_shown = 8;
inline constexpr std::size_t baseline_line_bytes = 240;

/// "the tool fails A, B on its own; fix the tool first ...", then for each of the first
/// baseline_tests_shown failing tests its name and the first baseline_lines_shown lines of its
/// failure before the trace, each cut to baseline_line_bytes at a character boundary.
inline std::string baseline_skip_line(const std::vector<BaselineFailure>& failing) {
    std::string names;
    for (const auto& failure : failing) names += (names.empty() ? "" : ", ") + failure.test;
    std::string out = "the tool fails " + names +
                      " on its own; fix the tool first (scripts/run-suite shows why), then this "
                      "proof of the suite runs";
    const std::size_t shown = std::min(failing.size(), baseline_tests_shown);
    for (std::size_t k = 0; k < shown; ++k) {
        out += "\n  " + failing[k].test + ":";
        std::string_view rest = failing[k].failure;
        rest = rest.substr(0, rest.find("\nGoogle Test trace:"));
        for (std::size_t line = 0; line < baseline_lines_shown && !rest.empty(); ++line) {
            const std::size_t end = rest.find('\n');
            std::string_view text = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (text.size() > baseline_line_bytes) {
                const std::size_t cut =
                    golden_live::character_cut_before(text, baseline_line_bytes);
                out += "\n    " + std::string(text.substr(0, cut)) + " [...]";
            } else {
                out += "\n    " + std::string(text);
            }
        }
    }
    if (failing.size() > shown)
        out += "\n  (and " + std::to_string(failing.size() - shown) + " more)";
    return out;
}

}  // namespace faults

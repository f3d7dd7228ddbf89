// Expected text with elisions, matched against what the tool wrote: `[..]` is any text inside
// one line, a line `...` any number of lines, `[HOME]` and `[EXE]` stand for their values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden_live {

/// What the placeholders of expected text stand for in one run.
struct MatchSubstitutions {
    std::string home;  ///< `[HOME]`: the sandbox home exactly as handed to the tool
    std::string exe;   ///< `[EXE]`: the platform's executable suffix ("" or ".exe")
};

/// The escapes of expected text: `[[..]]` is a literal `[..]`, a line `[...]` a literal line
/// `...`. Nothing else is special.
inline constexpr std::string_view literal_elision = "[[..]]";
inline constexpr std::string_view literal_ellipsis_line = "[...]";

struct TextMatch {
    bool matched = false;
    /// The expected text with each elision replaced by what it matched, and each line that
    /// matched an actual line shown as that line: a diff against the actual text then shows
    /// only the lines that differ.
    std::string aligned;
};

/// Matches the whole of `actual` against `expected`. Lines keep their line ends, so a missing
/// final line end differs; `[..]` never spans a line end, and `...` never stands for a line
/// that the expectation names after it. Work is linear in `actual` times the number of
/// expected lines; a line's `[..]` pieces are found leftmost-first (no backtracking needed).
TextMatch match_text(std::string_view expected, std::string_view actual,
                     const MatchSubstitutions& substitutions);

/// One expected line (without its line end), read once to be matched against many lines.
class LineMatcher {
  public:
    LineMatcher(std::string_view expected, const MatchSubstitutions& substitutions);
    /// Whether `actual` (one line, without its line end) matches it.
    [[nodiscard]] bool matches(std::string_view actual) const;

  private:
    std::vector<std::string> pieces_;  ///< the literal text around its `[..]` elisions
};

/// Whether one line (without its line end) matches one expected line with `[..]` elisions.
bool match_line(std::string_view expected, std::string_view actual,
                const MatchSubstitutions& substitutions);

/// Expected text rewritten so that it matches `actual`, or why it cannot be.
struct BlessedText {
    std::optional<std::string> text;
    std::string why_not;  ///< set when `text` is not
};

/// Rewrites `expected` to match `actual` with as few changes as the lines allow: every expected
/// line that still matches a line of the output is kept as written (its elisions with it), every
/// `...` is kept (it stands for the lines around it that nothing else matches, but never takes
/// the first or last line from lines the expectation names), expected lines that match nothing
/// are dropped, and output lines nothing matches are written out with `[..]` escaped, a line
/// `...` as `[...]` and the home as `[HOME]`. The result is matched against `actual` before it
/// is returned. Fails when the output holds text the format cannot say (`[HOME]` or `[EXE]` as
/// such, a line `[...]`), or when expected lines times output lines exceed a bound.
BlessedText bless_text(std::string_view expected, std::string_view actual,
                       const MatchSubstitutions& substitutions);

}  // namespace golden_live

// Expected text with elisions, matched against what the tool wrote: `[..]` is any text inside
// one line, a line `...` any number of lines, `{{re}}` any text the regular expression `re`
// matches inside one line (a run of closing braces ends it at its last two: `{{x{3}}}` is
// `x{3}`), and a token (`[HOME]`, `[EXE]`, `[TOOL]`, a case's `[AGE]`) stands
// for its value or for any text its pattern matches.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace golden_live {

/// A token of expected text, `[NAME]`: it stands for a literal value, or for any text of one
/// line that a pattern (RE2's syntax) matches.
struct Redaction {
    std::string name;  ///< without its brackets: "AGE"
    std::string value;
    bool is_pattern = false;
};

/// What the tokens of expected text stand for in one run.
struct MatchSubstitutions {
    std::string home;  ///< `[HOME]`: the sandbox home exactly as handed to the tool
    std::string exe;   ///< `[EXE]`: the platform's executable suffix ("" or ".exe")
    /// Every other token: `[TOOL]` and `[ROOT]` as the engine sets them, and a case's own.
    std::vector<Redaction> redactions{};
};

/// The escapes of expected text: `[[..]]` is a literal `[..]`, `[[NAME]]` a literal `[NAME]`
/// for each token's name, `[{{]` a literal `{{`, and a line `[...]` a literal line `...`.
/// Nothing else is special: a bracketed word that names no token is text.
inline constexpr std::string_view literal_elision = "[[..]]";
inline constexpr std::string_view literal_ellipsis_line = "[...]";
inline constexpr std::string_view literal_pattern_open = "[{{]";

/// Whether `name` can name a token: an upper-case ASCII letter, then upper-case letters,
/// digits and underscores.
bool is_token_name(std::string_view name);

/// A fault in expected text, where it stands: line and column (of bytes) from 1.
struct ExpectedTextError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string what;
};

/// The first fault of `expected`: a `{{` without its `}}` on the line, a pattern RE2 refuses
/// (its own words), or none. Matching never fails on one: a pattern that does not compile
/// matches nothing.
std::optional<ExpectedTextError> check_expected_text(std::string_view expected,
                                                     const MatchSubstitutions& substitutions);

/// The tokens the suite itself sets: the home and the executable suffix of a run, the tool's
/// path as the run is given it and the project's root, whose folder holds tests/cases.
inline constexpr std::string_view suite_token_names[] = {"HOME", "EXE", "TOOL", "ROOT"};

/// The bracketed words of `expected` shaped like a token (`[AGES]`) that name none of
/// `substitutions`' tokens, each once, in the order they stand: matched as text, which a failure
/// says in case one was meant as a token.
std::vector<std::string> words_of_no_token(std::string_view expected,
                                           const MatchSubstitutions& substitutions);

/// The names of every token of `substitutions`, sorted, each in brackets: "[AGE], [EXE], [HOME]".
std::string token_names(const MatchSubstitutions& substitutions);

/// Why a redaction cannot be used (a name that is not a token name or is the suite's own, a
/// pattern RE2 refuses or one that matches empty text), or nothing.
std::optional<std::string> check_redaction(const Redaction& redaction);

struct TextMatch {
    bool matched = false;
    /// The expected text with each elision replaced by what it matched, and each line that
    /// matched an actual line shown as that line: a diff against the actual text then shows
    /// only the lines that differ.
    std::string aligned;
};

/// Matches the whole of `actual` against `expected`. Lines keep their line ends, so a missing
/// final line end differs; `[..]` and a pattern never span a line end, and `...` never stands
/// for a line that the expectation names after it. Work is linear in `actual` times the number
/// of expected lines: a line's `[..]` pieces are found leftmost-first (no backtracking needed),
/// and a line that holds a pattern is one RE2 expression, linear in the line whatever the
/// pattern. A pattern sees the line as UTF-8, each ill-formed sequence as U+FFFD.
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
    /// The whole line as one expression, where it holds a pattern; pieces_ is unused then.
    std::shared_ptr<const re2::RE2> regex_;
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
/// are dropped, and output lines nothing matches are written out with the escapes above, a line
/// `...` as `[...]`, the home as `[HOME]`, and each token's value, or text its pattern matches,
/// as the token (the longest at each place). The result is matched against `actual` before it
/// is returned. Fails when the output holds text the format cannot say (a line `[...]`), or
/// when expected lines times output lines exceed a bound.
BlessedText bless_text(std::string_view expected, std::string_view actual,
                       const MatchSubstitutions& substitutions);

}  // namespace golden_live

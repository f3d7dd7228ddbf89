// Expected text with elisions matched against the tool's output, and its alignment for a diff.
#include "text_match.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "text.h"

namespace golden_live {
namespace {

// Text is a view, so it stays valid only while the buffer that was split does. Keeping `ended`
// apart from the text lets a last line "a" differ from "a\n" though both have the text "a".
struct Line {
    std::string_view text;  ///< without the line end
    bool ended = false;     ///< whether a '\n' follows
};

// Only the '\n' is cut off; a '\r' before it stays part of the text and so takes part in matching.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    for (std::string_view line : lines_with_ends(text)) {
        const bool ended = line.ends_with('\n');
        if (ended) line.remove_suffix(1);
        lines.push_back({line, ended});
    }
    return lines;
}

// The first redaction of that name wins when there are duplicates. The pointer leads into
// `with.redactions`, so it holds only while that vector is unchanged.
const Redaction* redaction_named(std::string_view name, const MatchSubstitutions& with) {
    for (const Redaction& r : with.redactions)
        if (r.name == name) return &r;
    return nullptr;
}

// Whether `name` is a token of the run: a built-in one or a redaction.
bool names_token(std::string_view name, const MatchSubstitutions& with) {
    return name == "HOME" || name == "EXE" || redaction_named(name, with) != nullptr;
}

// The token `[NAME]` at the start of `text`, its name; empty when there is none.
std::string_view token_at(std::string_view text, const MatchSubstitutions& with) {
    // For "[AGE] x" the bracket closes at 4 and the result is "AGE", so callers step over
    // name.size() + 2 bytes. A bracketed word that is no token of this run gives the empty result
    // too, which leaves it to be read as text.
    if (!text.starts_with('[')) return {};
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view name = text.substr(1, close - 1);
    return is_token_name(name) && names_token(name, with) ? name : std::string_view{};
}

// What one expected line says, piece by piece.
struct Piece {
    enum class Kind { text, any, pattern } kind = Kind::text;
    std::string text;        ///< the literal text, or the pattern
    // Set for `any` and `pattern` pieces; a `text` piece keeps 0, since neighbouring texts are
    // merged into one.
    std::size_t column = 0;  ///< where a pattern starts in the line, from 0
};

// After an error the pieces still cover the whole line, so a caller that ignores `error`, as
// compile_line does, still gets a line to match.
struct LineParse {
    std::vector<Piece> pieces;
    std::optional<ExpectedTextError> error;  ///< line 0: the caller's line
};

// Joins neighbouring text into one piece, because parse_line hands ordinary text over one byte at
// a time. An empty text, such as `[EXE]` with no suffix, may add an empty piece, which changes
// nothing in a match.
void add_text(std::vector<Piece>& pieces, std::string_view text) {
    if (pieces.empty() || pieces.back().kind != Piece::Kind::text) pieces.push_back({});
    pieces.back().text += text;
}

// Reads the line from left to right, taking the first form that fits at each place. Escapes are
// tried before the forms they contain: if `[[..]]` were not recognised first, it would be read as
// "[", an elision and "]".
LineParse parse_line(std::string_view line, const MatchSubstitutions& with) {
    LineParse parsed;
    auto& pieces = parsed.pieces;
    if (line == literal_ellipsis_line) {
        add_text(pieces, "...");
        return parsed;
    }
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        if (rest.starts_with(literal_elision)) {
            add_text(pieces, "[..]");
            at += literal_elision.size();
        } else if (rest.starts_with(literal_pattern_open)) {
            add_text(pieces, "{{");
            at += literal_pattern_open.size();
        } else if (rest.starts_with("[..]")) {
            pieces.push_back({Piece::Kind::any, {}, at});
            at += 4;
        } else if (rest.starts_with("{{")) {
            // A run of closing braces ends the pattern at its last two: `{{x{3}}}` is `x{3}`.
            std::size_t close = rest.find("}}", 2);
            // In `{{x{3}}}` the first "}}" is at 5, and the brace at 7 moves `close` to 6, so the
            // pattern is the four bytes from 2, `x{3}`. By the same rule a literal brace right
            // after a pattern is taken into it: `{{a}}}` is the pattern `a}`.
            while (close != std::string_view::npos && close + 2 < rest.size() &&
                   rest[close + 2] == '}')
                ++close;
            if (close == std::string_view::npos) {
                parsed.error = ExpectedTextError{
                    0, at + 1,
                    "a pattern `{{` without its `}}` on the line (`[{{]` is the text `{{`)"};
                // The rest of the line becomes plain text, so matching can go on without handling
                // the error.
                add_text(pieces, rest);
                break;
            }
            // The column is that of the opening `{{`, not of the pattern's first character.
            pieces.push_back({Piece::Kind::pattern, std::string(rest.substr(2, close - 2)), at});
            at += close + 2;
        } else if (const std::string_view escaped =
                       rest.starts_with("[[") ? token_at(rest.substr(1), with) : std::string_view{};
                   !escaped.empty()) {
            // For `[[AGE]]` the name is 3 bytes long and the second closing bracket is looked for
            // at offset 6. When it is there, "[AGE]" becomes text and all 7 bytes are passed.
            if (rest.substr(1 + escaped.size() + 2).starts_with(']')) {
                add_text(pieces, rest.substr(1, escaped.size() + 2));
                at += escaped.size() + 4;
            } else {
                // Without the second closing bracket, as in `[[AGE] x`, only the outer "[" is
                // text. Moving on by one byte lets the next round read `[AGE]` as a token.
                add_text(pieces, "[");
                ++at;
            }
        } else if (const std::string_view name = token_at(rest, with); !name.empty()) {
            if (name == "HOME") {
                // The value goes in as finished text and is not parsed again, so a home path that
                // holds `[..]` or `{{` is matched literally.
                add_text(pieces, with.home);
            } else if (name == "EXE") {
                add_text(pieces, with.exe);
            } else if (const Redaction* r = redaction_named(name, with); r && r->is_pattern) {
                // A token with a pattern becomes the same kind of piece as an inline `{{...}}`, so
                // everything after the parse treats both alike.
                pieces.push_back({Piece::Kind::pattern, r->value, at});
            } else if (r) {
                add_text(pieces, r->value);
            }
            at += name.size() + 2;
        } else {
            add_text(pieces, rest.substr(0, 1));
            ++at;
        }
    }
    return parsed;
}

// Every expression here is built with these options, so check_expected_text judges a pattern under
// the same settings that matching uses. Logging is off because a bad pattern is reported through
// the error text instead.
re2::RE2::Options pattern_options() {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    return options;
}

// The line as one expression: text quoted, `[..]` any text, each pattern a group of its own.
std::shared_ptr<const re2::RE2> line_expression(const std::vector<Piece>& pieces) {
    std::string source;
    for (const Piece& piece : pieces) {
        switch (piece.kind) {
            case Piece::Kind::text:
                source += re2::RE2::QuoteMeta(piece.text);
                break;
            case Piece::Kind::any:
                source += ".*";
                break;
            case Piece::Kind::pattern:
                // The group keeps an alternation inside its own piece: text x, pattern `a|b` and
                // text y give `x(?:a|b)y`, where a bare join would mean `xa` or `by`.
                source += "(?:" + piece.text + ")";
                break;
        }
    }
    return std::make_shared<const re2::RE2>(source, pattern_options());
}

// One expected line: the literal pieces between its `[..]` elisions (one more than those), or,
// where it holds a pattern, one expression for the whole line.
struct LinePattern {
    // Filled only when `regex` is null, and then it holds at least one element, which pieces_match
    // relies on for front() and back().
    std::vector<std::string> pieces;
    std::shared_ptr<const re2::RE2> regex;
    bool ended = false;
};

// A parse error is not passed on from here; check_expected_text is the one that reports it. A
// single pattern sends the whole line to one expression, because the leftmost search in
// pieces_match works on literal text only.
LinePattern compile_line(std::string_view line, bool ended, const MatchSubstitutions& with) {
    LinePattern pattern;
    pattern.ended = ended;
    const LineParse parsed = parse_line(line, with);
    const bool has_pattern =
        std::any_of(parsed.pieces.begin(), parsed.pieces.end(),
                    [](const Piece& piece) { return piece.kind == Piece::Kind::pattern; });
    if (has_pattern) {
        pattern.regex = line_expression(parsed.pieces);
        return pattern;
    }
    // Starts with one empty piece, and each elision opens another: `a[..]b` gives "a" and "b",
    // `[..]` gives two empty pieces, and an empty line gives one, which matches only an empty
    // line.
    pattern.pieces.emplace_back();
    for (const Piece& piece : parsed.pieces) {
        if (piece.kind == Piece::Kind::any) {
            pattern.pieces.emplace_back();
        } else {
            pattern.pieces.back() += piece.text;
        }
    }
    return pattern;
}

// Leftmost placement of each piece is enough: a later piece can only gain room from an
// earlier piece placed further left.
bool pieces_match(const std::vector<std::string>& pieces, std::string_view text) {
    // A single piece means there is no elision, so the whole line must be equal.
    if (pieces.size() == 1) return text == pieces.front();
    if (!text.starts_with(pieces.front())) return false;
    // The front is cut off before the back is tested, so the two cannot share bytes: `ab[..]ba`
    // does not match "aba", since only "a" is left for "ba".
    text.remove_prefix(pieces.front().size());
    if (text.size() < pieces.back().size() || !text.ends_with(pieces.back())) return false;
    text.remove_suffix(pieces.back().size());
    // Only the middle pieces are searched for, each in what the one before it left. For
    // `a[..]b[..]c` against "axbybc" the ends leave "xbyb", and "b" is found at 1. Two elisions
    // side by side make an empty piece, which is found at once and takes nothing.
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::size_t found = text.find(pieces[k]);
        if (found == std::string_view::npos) return false;
        text.remove_prefix(found + pieces[k].size());
    }
    return true;
}

// A pattern that did not compile matches nothing; the reader of the file reports it.
bool regex_matches(const re2::RE2& regex, std::string_view text) {
    if (!regex.ok()) return false;
    // FullMatch is anchored at both ends, so the expression must cover the whole line. The decoded
    // copy is made only for a line that is not valid UTF-8.
    if (is_valid_utf8(text)) return re2::RE2::FullMatch(text, regex);
    return re2::RE2::FullMatch(decode_utf8_lossy(text), regex);
}

bool line_matches(const LinePattern& pattern, std::string_view text) {
    return pattern.regex ? regex_matches(*pattern.regex, text) : pieces_match(pattern.pieces, text);
}

// The line end is compared as well, so equal texts still differ when only one of them ends in
// '\n'.
bool matches(const LinePattern& pattern, const Line& line) {
    return pattern.ended == line.ended && line_matches(pattern, line.text);
}

// The line end is not looked at, so a last line `...` without one still elides.
bool is_ellipsis(const Line& line) { return line.text == "..."; }

// Runs of expected lines between `...` lines; `open_before` when a `...` precedes the run.
struct Block {
    std::vector<LinePattern> lines;
    // Runs parallel to `lines`: written[k] is the source of lines[k], and match_text shows it when
    // that line is not matched.
    std::vector<Line> written;
    bool open_before = false;
};

struct Expected {
    std::vector<Block> blocks;
    bool open_after = false;  ///< the expectation ends with `...`
};

// Splits the expectation at its `...` lines. "a", "...", "b" gives block a with open_before false
// and block b with open_before true, and open_after stays false. Several `...` in a row act as
// one, and a text of nothing but `...` gives no blocks with open_after true, which matches any
// output.
Expected compile(std::string_view text, const MatchSubstitutions& with) {
    Expected expected;
    bool open = false;
    Block current;
    for (const Line& line : split_lines(text)) {
        if (is_ellipsis(line)) {
            if (!current.lines.empty()) expected.blocks.push_back(std::move(current));
            // The block may just have been moved from, so it is replaced by a fresh one before it
            // is filled again.
            current = Block{};
            open = true;
            continue;
        }
        // Only the first line of a run records whether a `...` came before; `open` is cleared
        // after each ordinary line, so its value after the loop tells whether the text ends with
        // `...`.
        if (current.lines.empty()) current.open_before = open;
        current.lines.push_back(compile_line(line.text, line.ended, with));
        current.written.push_back(line);
        open = false;
    }
    if (!current.lines.empty()) expected.blocks.push_back(std::move(current));
    expected.open_after = open;
    return expected;
}

bool block_at(const Block& block, const std::vector<Line>& actual, std::size_t at) {
    // A block that would run past the last line fails here, so the loop below can index without a
    // check of its own.
    if (at + block.lines.size() > actual.size()) return false;
    for (std::size_t k = 0; k < block.lines.size(); ++k) {
        if (!matches(block.lines[k], actual[at + k])) return false;
    }
    return true;
}

void append(std::string& out, const Line& line) {
    out += line.text;
    if (line.ended) out += '\n';
}

}  // namespace

// Compares plain ASCII ranges, so the locale has no say. "A1_B" is a name; "", "1A", "_A" and
// "Age" are not.
bool is_token_name(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<ExpectedTextError> check_expected_text(std::string_view expected,
                                                     const MatchSubstitutions& substitutions) {
    std::size_t number = 0;
    for (const Line& line : split_lines(expected)) {
        ++number;
        const LineParse parsed = parse_line(line.text, substitutions);
        if (parsed.error) {
            ExpectedTextError error = *parsed.error;
            error.line = number;
            return error;
        }
        for (const Piece& piece : parsed.pieces) {
            if (piece.kind != Piece::Kind::pattern) continue;
            // Each pattern is compiled alone rather than as part of its line, so the message and
            // column belong to one pattern. Patterns that come from a redaction token pass through
            // here as well.
            const re2::RE2 regex(piece.text, pattern_options());
            if (!regex.ok())
                return ExpectedTextError{
                    // Columns count from 0 in a piece and from 1 in the report: in `ab{{(}}` the
                    // pattern stands at 2 and is reported at 3.
                    number, piece.column + 1,
                    "the pattern `" + piece.text + "` does not compile: " + regex.error()};
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_redaction(const Redaction& redaction) {
    if (!is_token_name(redaction.name))
        return "`" + redaction.name +
               "` is no token name: an upper-case letter, then upper-case letters, digits or _";
    // A case's own `HOME` or `EXE` could never take effect, because parse_line handles those two
    // names before it looks at the redactions.
    for (const std::string_view own : suite_token_names)
        if (redaction.name == own) return "[" + redaction.name + "] is the suite's own token";
    if (!redaction.is_pattern) {
        if (redaction.value.empty()) return "[" + redaction.name + "] stands for empty text";
        // Lines are matched without their '\n', so a value that holds one could not match.
        if (redaction.value.find('\n') != std::string::npos)
            return "[" + redaction.name + "] stands for a line end, which a token never spans";
        return std::nullopt;
    }
    const re2::RE2 regex(redaction.value, pattern_options());
    if (!regex.ok())
        return "the pattern of [" + redaction.name + "] does not compile: " + regex.error();
    if (re2::RE2::FullMatch("", regex))
        return "the pattern of [" + redaction.name + "] matches empty text";
    return std::nullopt;
}

std::vector<std::string> words_of_no_token(std::string_view expected,
                                           const MatchSubstitutions& substitutions) {
    std::vector<std::string> words;
    // Each step moves on by one byte, not past the closing bracket, so nested brackets are seen:
    // in `[[AGES]]` the word from 0 is "[AGES", which is no name, and the one from 1 is "AGES".
    for (std::size_t open = expected.find('['); open != std::string_view::npos;
         open = expected.find('[', open + 1)) {
        const std::size_t close = expected.find(']', open);
        // With no closing bracket after this one, no later opening bracket can have one either.
        if (close == std::string_view::npos) break;
        const std::string_view name = expected.substr(open + 1, close - open - 1);
        if (!is_token_name(name) || names_token(name, substitutions)) continue;
        std::string word = "[" + std::string(name) + "]";
        if (std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
    }
    return words;
}

std::string token_names(const MatchSubstitutions& substitutions) {
    std::vector<std::string> names = {"EXE", "HOME"};
    for (const Redaction& r : substitutions.redactions) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    // std::unique removes only equal neighbours, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "[" : ", [") + name + "]";
    return out;
}

// The pieces are copied and the expression owns its source, so the matcher does not depend on
// `expected` or `substitutions` afterwards. The line end passed here is never looked at, and `...`
// is plain text at this level.
LineMatcher::LineMatcher(std::string_view expected, const MatchSubstitutions& substitutions) {
    LinePattern pattern = compile_line(expected, false, substitutions);
    pieces_ = std::move(pattern.pieces);
    regex_ = std::move(pattern.regex);
}

bool LineMatcher::matches(std::string_view actual) const {
    return regex_ ? regex_matches(*regex_, actual) : pieces_match(pieces_, actual);
}

bool match_line(std::string_view expected, std::string_view actual,
                const MatchSubstitutions& substitutions) {
    // Parses and maybe compiles the expected line on each call; to test one expected line against
    // many, keep a LineMatcher.
    return LineMatcher(expected, substitutions).matches(actual);
}

TextMatch match_text(std::string_view expected_text, std::string_view actual_text,
                     const MatchSubstitutions& substitutions) {
    const Expected expected = compile(expected_text, substitutions);
    const std::vector<Line> actual = split_lines(actual_text);
    TextMatch result;
    result.matched = true;
    result.aligned.reserve(actual_text.size());  // a match shows the output itself
    // The first output line that no block or `...` has used yet. It never goes back and never
    // passes actual.size().
    std::size_t at = 0;
    for (std::size_t b = 0; b < expected.blocks.size(); ++b) {
        const Block& block = expected.blocks[b];
        const bool last = b + 1 == expected.blocks.size();
        const std::size_t size = block.lines.size();
        std::optional<std::size_t> found;
        // The last block must end where the output ends, so its place is computed, not searched
        // for. With `...` then "b" against "b", "b", it is placed at 1 and the `...` takes the
        // first line; a leftmost search would stop at 0 and leave the last line over.
        if (last && !expected.open_after) {
            // Anchored at the end: `...` before it never stands for a missing last line.
            if (actual.size() >= size && actual.size() - size >= at &&
                (block.open_before || actual.size() - size == at) &&
                block_at(block, actual, actual.size() - size)) {
                found = actual.size() - size;
            }
        } else if (!block.open_before) {
            if (block_at(block, actual, at)) found = at;
        } else {
            // The leftmost place leaves the most lines for the blocks that follow, so a later
            // place never has to be tried.
            for (std::size_t p = at; p + size <= actual.size(); ++p) {
                if (block_at(block, actual, p)) {
                    found = p;
                    break;
                }
            }
        }
        if (found) {
            // These are the lines the `...` stands for. Without one before the block, `found`
            // equals `at` and nothing is added here.
            for (std::size_t k = at; k < *found; ++k) append(result.aligned, actual[k]);
            for (std::size_t k = 0; k < size; ++k) append(result.aligned, actual[*found + k]);
            at = *found + size;
            continue;
        }
        // Not there: each line is shown as matched where it matches the line in its place,
        // else as written, so the diff points at the lines that differ.
        result.matched = false;
        if (block.open_before) result.aligned += "...\n";
        std::size_t place = at;
        if (last && !expected.open_after && actual.size() >= size && actual.size() - size > at)
            place = block.open_before ? actual.size() - size : at;
        for (std::size_t k = 0; k < size; ++k) {
            const std::size_t p = place + k;
            if (p < actual.size() && matches(block.lines[k], actual[p])) {
                append(result.aligned, actual[p]);
            } else {
                append(result.aligned, block.written[k]);
            }
        }
        // The block may reach past the output, so the position is clamped; matching then goes on
        // behind it, so that later blocks can still line up in the diff.
        at = std::min(actual.size(), place + size);
    }
    if (expected.open_after) {
        // The closing `...` takes whatever is left, which may be nothing.
        for (std::size_t k = at; k < actual.size(); ++k) append(result.aligned, actual[k]);
    } else if (expected.blocks.empty() && !actual.empty()) {
        // Output lines left over are not added to `aligned`, so a diff shows them as lines only
        // the output has.
        result.matched = false;
    } else if (at < actual.size()) {
        result.matched = false;
    }
    return result;
}

namespace {

// Where each pattern token matches in `line`: leftmost, longest, and never empty.
struct Span {
    // Byte offsets into the line, with `end` one past the last byte.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
};

// The pattern tokens of a run, each compiled once for every line blessing writes out, its
// whole match a group.
struct TokenPattern {
    // A view of the redaction's own name, so the substitutions must outlive the patterns and the
    // spans made from them.
    std::string_view name;
    std::unique_ptr<const re2::RE2> regex;
};

std::vector<TokenPattern> token_patterns(const MatchSubstitutions& with) {
    std::vector<TokenPattern> patterns;
    for (const Redaction& r : with.redactions) {
        if (!r.is_pattern) continue;
        // The added parentheses open first, so group 1 is the whole match even when the pattern
        // has groups of its own; pattern_spans reads its offsets from that group. A pattern that
        // does not compile is left out, and its text is then written literally.
        auto regex = std::make_unique<const re2::RE2>("(" + r.value + ")", pattern_options());
        if (regex->ok()) patterns.push_back({r.name, std::move(regex)});
    }
    return patterns;
}

std::vector<Span> pattern_spans(std::string_view line, const std::vector<TokenPattern>& patterns) {
    std::vector<Span> spans;
    // An ill-formed line could only be matched as a decoded copy, whose offsets would not fit the
    // original bytes, so it gets no pattern tokens.
    if (!is_valid_utf8(line)) return spans;
    for (const auto& [name, regex] : patterns) {
        re2::StringPiece rest(line.data(), line.size());
        re2::StringPiece found;
        while (!rest.empty() && re2::RE2::FindAndConsume(&rest, *regex, &found)) {
            // An empty match need not move `rest` forward, so one byte is skipped by hand;
            // otherwise the loop could find the same empty match for ever.
            if (found.empty()) {
                if (rest.empty()) break;
                rest.remove_prefix(1);
                continue;
            }
            // `found` points into the line's own buffer, which is what makes this subtraction a
            // valid offset.
            const auto begin = static_cast<std::size_t>(found.data() - line.data());
            spans.push_back({begin, begin + found.size(), name});
        }
    }
    return spans;
}

// One output line as expected text, or nullopt when no expected line says exactly it. With
// `patterns` (the run's, compiled), each value and each pattern's match is written as its
// token, the longest at each place; the escapes are always written.
std::optional<std::string> escaped_line(std::string_view line, const MatchSubstitutions& with,
                                        const std::vector<TokenPattern>* patterns) {
    // Parsed as expected text, `[...]` means the line `...`, and there is no escape for the line
    // `[...]` itself.
    if (line == literal_ellipsis_line) return std::nullopt;
    if (line == "...") return std::string(literal_ellipsis_line);
    const bool tokens = patterns != nullptr;
    const std::vector<Span> spans = tokens ? pattern_spans(line, *patterns) : std::vector<Span>{};
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        // Text that parse_line would read as syntax is escaped before any value is looked for, so
        // a token's value cannot hide it at the same place.
        if (rest.starts_with("[..]")) {
            out += literal_elision;
            at += 4;
            continue;
        }
        if (rest.starts_with("{{")) {
            out += literal_pattern_open;
            at += 2;
            continue;
        }
        if (const std::string_view name = token_at(rest, with); !name.empty()) {
            out += "[" + std::string(rest.substr(0, name.size() + 2)) + "]";
            at += name.size() + 2;
            continue;
        }
        std::size_t longest = 0;
        std::string_view token;
        // The home is written as its token even when `patterns` is null. It is weighed first and
        // the later tests ask for strictly more bytes, so on a tie the home wins, then the earlier
        // redaction value, then a pattern's match. For home "/h" and a value "/h/p", the text
        // "/h/p/x" takes the value's token.
        if (!with.home.empty() && rest.starts_with(with.home)) {
            longest = with.home.size();
            token = "HOME";
        }
        if (tokens) {
            for (const Redaction& r : with.redactions) {
                if (!r.is_pattern && !r.value.empty() && rest.starts_with(r.value) &&
                    r.value.size() > longest) {
                    longest = r.value.size();
                    token = r.name;
                }
            }
            for (const Span& span : spans) {
                // A match counts only where it begins; one whose start was already taken by an
                // earlier token is passed over.
                if (span.begin == at && span.end - span.begin > longest) {
                    longest = span.end - span.begin;
                    token = span.name;
                }
            }
        }
        if (longest > 0) {
            out += "[" + std::string(token) + "]";
            at += longest;
        } else {
            out += line[at];
            ++at;
        }
    }
    return out;
}

// The output line as expected text that matches it: with tokens where that still matches the
// line (a pattern token next to text it could also take may not), else without.
std::optional<std::string> written_line(std::string_view line, const MatchSubstitutions& with,
                                        const std::vector<TokenPattern>& patterns) {
    // The form with tokens is parsed and matched back against the line before it is used, so a
    // token that would read differently in its new surroundings leads to the literal form.
    if (auto with_tokens = escaped_line(line, with, &patterns);
        with_tokens && LineMatcher(*with_tokens, with).matches(line))
        return with_tokens;
    return escaped_line(line, with, nullptr);
}

}  // namespace

// Aligns expected and output lines by least cost: a table is filled from the ends backwards, then
// walked from the start to write the result. Keeping a line is free, while writing out an output
// line or dropping an expected one costs 1. Expected a, b against a, c costs 2: a is kept, c
// written and b dropped.
BlessedText bless_text(std::string_view expected_text, std::string_view actual_text,
                       const MatchSubstitutions& substitutions) {
    struct Item {
        LinePattern pattern;
        Line written;
        bool ellipsis = false;
    };
    std::vector<Item> items;
    for (const Line& line : split_lines(expected_text)) {
        items.push_back(
            {compile_line(line.text, line.ended, substitutions), line, is_ellipsis(line)});
    }
    const std::vector<Line> actual = split_lines(actual_text);
    const std::size_t n = items.size();
    const std::size_t m = actual.size();
    // Limits the cells of the table, at 4 bytes each, to about 16 MB. 1999 lines on each side give
    // exactly 4,000,000 cells and still pass.
    constexpr std::size_t bound = 4'000'000;
    if ((n + 1) * (m + 1) > bound) {
        return {std::nullopt, std::to_string(n) + " expected lines against " + std::to_string(m) +
                                  " output lines is more than the rewriting aligns"};
    }
    // cost[i][j]: the fewest lines written out or dropped to say actual[j..] with items[i..].
    const std::size_t width = m + 1;
    // The zero matters for the last cell, with both sides used up: the loop skips it and every
    // other cost builds on it.
    std::vector<std::uint32_t> cost((n + 1) * width, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return cost[i * width + j];
    };
    // An ellipsis takes the first output line only as the first expected line, and the last
    // only as the last: it never unanchors an end the expectation anchored.
    const auto may_take = [&](std::size_t i, std::size_t j) {
        // With a single output line, first and last are the same, so an ellipsis may take it only
        // when it is the whole expectation.
        return items[i].ellipsis && (j != 0 || i == 0) && (j + 1 != m || i + 1 == n);
    };
    // Both loops count down because each cell reads the cells at i + 1 and j + 1. Testing before
    // the decrement visits 0 without wrapping the unsigned index.
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            if (i == n && j == m) continue;
            std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
            // Written out, never while an ellipsis stands: the lines it takes are one run.
            if (j < m && (i == n || !items[i].ellipsis)) best = std::min(best, at(i, j + 1) + 1);
            // Passing an ellipsis is free because it is still written to the result; passing an
            // ordinary line drops it and costs 1.
            if (i < n) best = std::min(best, at(i + 1, j) + (items[i].ellipsis ? 0U : 1U));
            if (i < n && j < m && !items[i].ellipsis && matches(items[i].pattern, actual[j]))
                best = std::min(best, at(i + 1, j + 1));
            // The ellipsis stays current after taking a line, so it can take a whole run at no
            // cost.
            if (i < n && j < m && may_take(i, j)) best = std::min(best, at(i, j + 1));
            at(i, j) = best;
        }
    }
    const std::vector<TokenPattern> patterns = token_patterns(substitutions);
    std::string out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        const std::uint32_t here = at(i, j);
        // The walk repeats the table's choices and follows one whose cost adds up to `here`. The
        // order of the branches settles ties: keep an expected line first, then let an ellipsis
        // take or end, then write output, and drop last.
        if (i < n && j < m && !items[i].ellipsis && matches(items[i].pattern, actual[j]) &&
            at(i + 1, j + 1) == here) {
            // The expected line goes out as it was written, not as the output has it, which is how
            // its elisions and tokens survive.
            append(out, items[i].written);
            ++i;
            ++j;
        } else if (i < n && j < m && may_take(i, j) && at(i, j + 1) == here) {
            ++j;
        } else if (i < n && items[i].ellipsis && at(i + 1, j) == here) {
            out += "...\n";
            ++i;
        } else if (j < m && (i == n || !items[i].ellipsis) && at(i, j + 1) + 1 == here) {
            const auto line = written_line(actual[j].text, substitutions, patterns);
            if (!line) {
                return {std::nullopt, "the output line '" + std::string(actual[j].text) +
                                          "' holds text expected text cannot say exactly"};
            }
            out += *line;
            // The line end follows the output, so a last line without one stays without one.
            if (actual[j].ended) out += '\n';
            ++j;
        } else {
            ++i;  // matches nothing: dropped
        }
    }
    // match_text places blocks by its own leftmost and anchored rules, not by this table, so the
    // finished text is put through it before it is returned.
    if (!match_text(out, actual_text, substitutions).matched)
        return {std::nullopt, "the rewritten expectation would not match the output"};
    return {std::move(out), {}};
}

}  // namespace golden_live

// Expected text with elisions matched against the tool's output, and its alignment for a diff.
#include "text_match.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "text.h"

namespace golden_live {
namespace {

// Holds a view, so the text that was split must outlive its lines.
struct Line {
    std::string_view text;  ///< without the line end
    bool ended = false;     ///< whether a '\n' follows
};

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    for (std::string_view line : lines_with_ends(text)) {
        const bool ended = line.ends_with('\n');
        if (ended) line.remove_suffix(1);
        lines.push_back({line, ended});
    }
    return lines;
}

// One expected line: the literal pieces between its `[..]` elisions (one more than those).
struct LinePattern {
    // Never empty: a line without elisions has one piece, and "[..]" alone has two empty ones.
    std::vector<std::string> pieces;
    bool ended = false;
};

// Reads the line from left to right, adding to the last piece until an elision opens a new one:
// "a[..]b" gives "a" and "b". Substituted values are appended without being read again, so a
// "[..]" inside the home stays literal.
LinePattern compile_line(std::string_view line, bool ended, const MatchSubstitutions& with) {
    LinePattern pattern;
    pattern.ended = ended;
    pattern.pieces.emplace_back();
    if (line == literal_ellipsis_line) {
        pattern.pieces.back() = "...";
        return pattern;
    }
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        // The escape has to be consumed whole. Were its first '[' copied alone, the next step
        // would read the "[..]" inside it as an elision.
        if (rest.starts_with(literal_elision)) {
            pattern.pieces.back() += "[..]";
            at += literal_elision.size();
        } else if (rest.starts_with("[..]")) {
            pattern.pieces.emplace_back();
            at += 4;
        } else if (rest.starts_with("[HOME]")) {
            pattern.pieces.back() += with.home;
            at += 6;
        } else if (rest.starts_with("[EXE]")) {
            pattern.pieces.back() += with.exe;
            at += 5;
        } else {
            pattern.pieces.back() += line[at];
            ++at;
        }
    }
    return pattern;
}

// Leftmost placement of each piece is enough: a later piece can only gain room from an
// earlier piece placed further left.
bool pieces_match(const std::vector<std::string>& pieces, std::string_view text) {
    // Without an elision there is no freedom, and the whole line must be equal.
    if (pieces.size() == 1) return text == pieces.front();
    if (!text.starts_with(pieces.front())) return false;
    text.remove_prefix(pieces.front().size());
    // The suffix is looked for only in what the prefix left over, so the two cannot share
    // characters: "ab[..]ba" does not match "aba".
    if (text.size() < pieces.back().size() || !text.ends_with(pieces.back())) return false;
    text.remove_suffix(pieces.back().size());
    // The middle pieces are searched in order between prefix and suffix. An empty one, from two
    // adjacent elisions, is found at once and takes nothing.
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::size_t found = text.find(pieces[k]);
        if (found == std::string_view::npos) return false;
        text.remove_prefix(found + pieces[k].size());
    }
    return true;
}

bool matches(const LinePattern& pattern, const Line& line) {
    return pattern.ended == line.ended && pieces_match(pattern.pieces, line.text);
}

// Looks at the line as written, so the escape "[...]" is not taken for an ellipsis. A final `...`
// without a line end counts as one.
bool is_ellipsis(const Line& line) { return line.text == "..."; }

// Runs of expected lines between `...` lines; `open_before` when a `...` precedes the run.
struct Block {
    // `lines` and `written` run in parallel: the first is matched, the second shows the same line
    // as the expectation wrote it.
    std::vector<LinePattern> lines;
    std::vector<Line> written;
    bool open_before = false;
};

struct Expected {
    std::vector<Block> blocks;
    bool open_after = false;  ///< the expectation ends with `...`
};

// "a\n...\nb\n" gives two blocks, a closed one with a and one with b that has `open_before` set.
// Adjacent `...` lines act as one, and a text of nothing but `...` gives no block and sets
// `open_after`.
Expected compile(std::string_view text, const MatchSubstitutions& with) {
    Expected expected;
    bool open = false;
    Block current;
    for (const Line& line : split_lines(text)) {
        if (is_ellipsis(line)) {
            if (!current.lines.empty()) expected.blocks.push_back(std::move(current));
            current = Block{};
            open = true;
            continue;
        }
        // Only the first line of a block records the ellipsis before it; `open` is cleared after
        // each line, so at the end it is true only when a `...` came last.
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

// The line end flag is dropped, since only the pieces are kept and callers pass lines without
// their ends.
LineMatcher::LineMatcher(std::string_view expected, const MatchSubstitutions& substitutions)
    : pieces_(compile_line(expected, false, substitutions).pieces) {}

bool LineMatcher::matches(std::string_view actual) const { return pieces_match(pieces_, actual); }

bool match_line(std::string_view expected, std::string_view actual,
                const MatchSubstitutions& substitutions) {
    return LineMatcher(expected, substitutions).matches(actual);
}

// Places the blocks in order, with `at` on the first output line not yet used. A block that may
// float takes its earliest place, which leaves the most room for later ones. After a failure the
// walk goes on, so that `aligned` covers the whole expectation.
TextMatch match_text(std::string_view expected_text, std::string_view actual_text,
                     const MatchSubstitutions& substitutions) {
    const Expected expected = compile(expected_text, substitutions);
    const std::vector<Line> actual = split_lines(actual_text);
    TextMatch result;
    result.matched = true;
    std::size_t at = 0;
    for (std::size_t b = 0; b < expected.blocks.size(); ++b) {
        const Block& block = expected.blocks[b];
        const bool last = b + 1 == expected.blocks.size();
        const std::size_t size = block.lines.size();
        std::optional<std::size_t> found;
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
            for (std::size_t p = at; p + size <= actual.size(); ++p) {
                if (block_at(block, actual, p)) {
                    found = p;
                    break;
                }
            }
        }
        if (found) {
            // Lines an ellipsis stood for are copied from the output, so they do not show up in a
            // diff.
            for (std::size_t k = at; k < *found; ++k) append(result.aligned, actual[k]);
            for (std::size_t k = 0; k < size; ++k) append(result.aligned, actual[*found + k]);
            at = *found + size;
            continue;
        }
        // Not there: each line is shown as matched where it matches the line in its place,
        // else as written, so the diff points at the lines that differ.
        result.matched = false;
        // What the ellipsis stood for is unknown once its block was not found, so it is shown as
        // written.
        if (block.open_before) result.aligned += "...\n";
        std::size_t place = at;
        // A last block after an ellipsis is compared with the end of the output, where it belongs.
        // For "...\nx\ny\n" against "a\nb\ny\n" the place is 1, so x is shown as written against
        // b, and y matches.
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
        // Clamped because a failed block may be longer than the rest of the output.
        at = std::min(actual.size(), place + size);
    }
    // Only a final ellipsis takes the remaining lines. Otherwise they stay out of `aligned`, and a
    // diff shows them as extra output.
    if (expected.open_after) {
        for (std::size_t k = at; k < actual.size(); ++k) append(result.aligned, actual[k]);
    } else if (expected.blocks.empty() && !actual.empty()) {
        result.matched = false;
    } else if (at < actual.size()) {
        result.matched = false;
    }
    return result;
}

namespace {

// One output line as expected text, or nullopt when no expected line says exactly it.
std::optional<std::string> escaped_line(std::string_view line, const MatchSubstitutions& with) {
    // The format has no escape for these three texts: written out, they would be read back as a
    // placeholder or as a literal `...`.
    if (line == literal_ellipsis_line || line.find("[HOME]") != std::string_view::npos ||
        line.find("[EXE]") != std::string_view::npos)
        return std::nullopt;
    if (line == "...") return std::string(literal_ellipsis_line);
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        // An empty home is a prefix of everything and would never advance the loop.
        if (!with.home.empty() && rest.starts_with(with.home)) {
            out += "[HOME]";
            at += with.home.size();
        } else if (rest.starts_with("[..]")) {
            out += literal_elision;
            at += 4;
        } else {
            out += line[at];
            ++at;
        }
    }
    return out;
}

}  // namespace

// Aligns the two texts by a table of costs filled from the end, then walks it from the start to
// write the new text. Ellipses are rows of the table like other lines, which lets each be kept.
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
    constexpr std::size_t bound = 4'000'000;
    // Bounds the number of table cells, not of lines: 1999 lines against 1999 give 2000 * 2000
    // cells, just within the bound.
    if ((n + 1) * (m + 1) > bound) {
        return {std::nullopt, std::to_string(n) + " expected lines against " + std::to_string(m) +
                                  " output lines is more than the rewriting aligns"};
    }
    // cost[i][j]: the fewest lines written out or dropped to say actual[j..] with items[i..].
    const std::size_t width = m + 1;
    std::vector<std::uint32_t> cost((n + 1) * width, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return cost[i * width + j];
    };
    // An ellipsis takes the first output line only as the first expected line, and the last
    // only as the last: it never unanchors an end the expectation anchored.
    const auto may_take = [&](std::size_t i, std::size_t j) {
        return items[i].ellipsis && (j != 0 || i == 0) && (j + 1 != m || i + 1 == n);
    };
    // Both loops run down because a cell reads its neighbours at i + 1 and j + 1. The corner, with
    // nothing left on either side, keeps its initial 0.
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            if (i == n && j == m) continue;
            // This start value never stays in a cell: with an expected line left it can be passed
            // over, and without one the output line can be written out. So adding 1 to a neighbour
            // does not overflow.
            std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
            // Written out, never while an ellipsis stands: the lines it takes are one run.
            if (j < m && (i == n || !items[i].ellipsis)) best = std::min(best, at(i, j + 1) + 1);
            // Moving past an ellipsis is free, as it is kept and merely ends its run; a plain line
            // passed over is dropped and costs 1.
            if (i < n) best = std::min(best, at(i + 1, j) + (items[i].ellipsis ? 0U : 1U));
            if (i < n && j < m && !items[i].ellipsis && matches(items[i].pattern, actual[j]))
                best = std::min(best, at(i + 1, j + 1));
            // Stays on row i, so the same ellipsis can go on to take the next output line.
            if (i < n && j < m && may_take(i, j)) best = std::min(best, at(i, j + 1));
            at(i, j) = best;
        }
    }
    std::string out;
    std::size_t i = 0;
    std::size_t j = 0;
    // Each step picks a choice that explains the cost of its cell, and the order of the tests
    // settles ties, with a kept line first. For "a\nb\n" against "a\nc\n" the cost is 2: a is
    // kept, c is written out, then b is dropped.
    while (i < n || j < m) {
        const std::uint32_t here = at(i, j);
        if (i < n && j < m && !items[i].ellipsis && matches(items[i].pattern, actual[j]) &&
            at(i + 1, j + 1) == here) {
            // The expected line is copied, not the output line, so its elisions and placeholders
            // survive.
            append(out, items[i].written);
            ++i;
            ++j;
        } else if (i < n && j < m && may_take(i, j) && at(i, j + 1) == here) {
            // Nothing is written yet; the ellipsis appears once, when the walk leaves its row.
            ++j;
        } else if (i < n && items[i].ellipsis && at(i + 1, j) == here) {
            out += "...\n";
            ++i;
        } else if (j < m && (i == n || !items[i].ellipsis) && at(i, j + 1) + 1 == here) {
            const auto line = escaped_line(actual[j].text, substitutions);
            // One line that cannot be expressed gives up the whole rewriting rather than returning
            // a partial text.
            if (!line) {
                return {std::nullopt, "the output line '" + std::string(actual[j].text) +
                                          "' holds text expected text cannot say exactly"};
            }
            out += *line;
            if (actual[j].ended) out += '\n';
            ++j;
        } else {
            // The only choice left, so its cost is not tested. An expected line must remain here,
            // since with none left the branch above writes the output line.
            ++i;  // matches nothing: dropped
        }
    }
    // The alignment above and match_text place lines by different methods, so the result counts
    // only once match_text itself accepts it.
    if (!match_text(out, actual_text, substitutions).matched)
        return {std::nullopt, "the rewritten expectation would not match the output"};
    return {std::move(out), {}};
}

}  // namespace golden_live

// Expected lines in any order, paired with the output's lines by a maximum matching.
#include "unordered_lines.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "text.h"

namespace golden_live {
namespace {

// Pairs expected lines with output lines one to one. match_unordered_lines splits both texts,
// turns `...` lines into a flag, and lists for each other expected line the indexes of the output
// lines that fit it. Matching computes the pairing from those lists in its constructor, and the
// indexes it leaves unpaired become the two miss lists, which describe_unordered_miss prints.
// Those lists hold views, not copies, so the texts must outlive the result.
constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t unpaired = std::numeric_limits<std::uint32_t>::max();

// The largest set of pairs (left, right), each used once, by Hopcroft and Karp: phases of a
// breadth-first layering from the unpaired left nodes, then depth-first augmenting paths along
// the layers (on a stack of our own: a path may be as long as the lines).
class Matching {
  public:
    Matching(const std::vector<std::vector<std::uint32_t>>& edges, std::size_t right_count)
        : edges_(edges),
          left_(edges.size(), unpaired),
          right_(right_count, unpaired),
          layer_(edges.size()),
          next_(edges.size()) {
        // A layering that reaches an unpaired right node lets at least one augment succeed, so
        // each phase adds a pair and the loop ends.
        while (layer()) {
            // The cursors skip edges that were useless under the old layers; new layers make them
            // worth trying again.
            std::fill(next_.begin(), next_.end(), 0);
            for (std::uint32_t u = 0; u < edges_.size(); ++u) {
                if (left_[u] == unpaired) (void)augment(u);
            }
        }
    }

    [[nodiscard]] const std::vector<std::uint32_t>& left() const { return left_; }
    [[nodiscard]] const std::vector<std::uint32_t>& right() const { return right_; }

  private:
    // Layers the left nodes by their distance from an unpaired one; true when a path reaches an
    // unpaired right node.
    bool layer() {
        std::vector<std::uint32_t> queue;
        for (std::uint32_t u = 0; u < edges_.size(); ++u) {
            layer_[u] = left_[u] == unpaired ? 0 : unreached;
            if (layer_[u] == 0) queue.push_back(u);
        }
        bool found = false;
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const std::uint32_t u = queue[at];
            for (const std::uint32_t v : edges_[u]) {
                const std::uint32_t w = right_[v];
                if (w == unpaired) {
                    // The search goes on after a find, so every left node reachable from an
                    // unpaired one gets its layer.
                    found = true;
                } else if (layer_[w] == unreached) {
                    layer_[w] = layer_[u] + 1;
                    queue.push_back(w);
                }
            }
        }
        return found;
    }

    bool augment(std::uint32_t root) {
        std::vector<std::uint32_t> path{root};
        while (!path.empty()) {
            const std::uint32_t u = path.back();
            if (next_[u] == edges_[u].size()) {
                // The parent's cursor still points here: with the layer cleared, its next look
                // fails the layer test below and moves on.
                layer_[u] = unreached;  // a dead end for the rest of the phase
                path.pop_back();
                continue;
            }
            const std::uint32_t w = right_[edges_[u][next_[u]]];
            if (w == unpaired) {
                for (const std::uint32_t x : path) {
                    const std::uint32_t v = edges_[x][next_[x]];
                    left_[x] = v;
                    right_[v] = x;
                }
                return true;
            }
            // Going exactly one layer deeper keeps a node from appearing twice in the path.
            if (layer_[w] != unreached && layer_[w] == layer_[u] + 1) {
                path.push_back(w);
            } else {
                ++next_[u];
            }
        }
        return false;
    }

    // A reference, so the caller's lists must outlive this object.
    const std::vector<std::vector<std::uint32_t>>& edges_;
    std::vector<std::uint32_t> left_;
    std::vector<std::uint32_t> right_;
    std::vector<std::uint32_t> layer_;
    std::vector<std::size_t> next_;
};

std::string_view without_line_end(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
}

bool is_ellipsis(std::string_view line) { return line == "..." || line == "...\n"; }

// One side's unpaired lines, each led by `mark`, cut at 400 lines or 64 KiB.
void list_lines(std::string& out, const std::vector<std::string_view>& lines, char mark) {
    constexpr std::size_t most_lines = 400;
    constexpr std::size_t most_bytes = 64 * 1024;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Tested before a line is written, so the line that crosses the byte limit still appears
        // whole; 401 short lines give 400 and "(1 more)".
        if (k == most_lines || bytes > most_bytes) {
            out += "(" + std::to_string(lines.size() - k) + " more)\n";
            return;
        }
        std::string_view line = lines[k];
        const bool ended = line.ends_with('\n');
        if (ended) line.remove_suffix(1);
        out += mark;
        out.append(line);
        out += ended ? "\n" : "\n\\ No newline at end\n";
        bytes += line.size();
    }
}

}  // namespace

UnorderedMatch match_unordered_lines(std::string_view expected, std::string_view actual,
                                     const MatchSubstitutions& substitutions) {
    UnorderedMatch out;
    std::vector<std::string_view> wanted;
    bool extra_allowed = false;
    for (const std::string_view line : lines_with_ends(expected)) {
        if (is_ellipsis(line)) {
            extra_allowed = true;
        } else {
            wanted.push_back(line);
        }
    }
    const std::vector<std::string_view> lines = lines_with_ends(actual);
    // Dividing avoids an overflowing product, and the empty test avoids dividing by zero. With
    // 5000 expected lines the quotient is 3355, so 3356 output lines are refused. It also keeps
    // every output index within 32 bits below.
    if (!wanted.empty() && lines.size() > max_unordered_pairs / wanted.size()) {
        out.refused = std::to_string(wanted.size()) + " expected lines by " +
                      std::to_string(lines.size()) + " output lines are more pairs than " +
                      std::to_string(max_unordered_pairs) + " to weigh";
        return out;
    }
    std::vector<std::vector<std::uint32_t>> edges(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const bool ended = wanted[i].ends_with('\n');
        const LineMatcher matcher(without_line_end(wanted[i]), substitutions);
        for (std::size_t j = 0; j < lines.size(); ++j) {
            // Line ends are compared apart from the text, since the matcher is given both lines
            // without them.
            if (lines[j].ends_with('\n') == ended && matcher.matches(without_line_end(lines[j])))
                edges[i].push_back(static_cast<std::uint32_t>(j));
        }
    }
    const Matching matching(edges, lines.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (matching.left()[i] == unpaired) out.unmatched_expected.push_back(wanted[i]);
    }
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (matching.right()[j] == unpaired) out.unmatched_actual.push_back(lines[j]);
    }
    out.matched = out.unmatched_expected.empty() && (extra_allowed || out.unmatched_actual.empty());
    // Extra lines are allowed here, so they are not reported as misses even when an expected line
    // is unmatched.
    if (extra_allowed) out.unmatched_actual.clear();
    return out;
}

std::string describe_unordered_miss(const UnorderedMatch& match) {
    if (!match.refused.empty()) return "(not matched: " + match.refused + ")";
    std::string out;
    if (!match.unmatched_expected.empty()) {
        out += "expected lines that no line of the output is left for:\n";
        list_lines(out, match.unmatched_expected, '-');
    }
    if (!match.unmatched_actual.empty()) {
        out += "output lines that no expected line takes:\n";
        list_lines(out, match.unmatched_actual, '+');
    }
    // Drops the final newline; a full match leaves the text empty, and pop_back on an empty string
    // is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace golden_live

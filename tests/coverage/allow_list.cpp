// Reading the allow-list and the threshold file.
#include "allow_list.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "source_functions.h"

namespace coverage {

namespace {

/// Calls `each(line_number, line)` for each line that is neither blank nor a comment.
template <typename Each>
void for_each_entry_line(std::string_view text, Each each) {
    // Skipped lines are numbered too, so the number passed on is the one an editor shows.
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The tests and the callback see the normalized line. An entry's source text thus has the
        // same form as CodeLine::text, which build_report normalizes as well, and the two can be
        // compared for equality.
        const std::string line = normalized_source(lines[i]);
        if (line.empty() || line.front() == '#') continue;
        each(static_cast<int>(i + 1), line);
    }
}

[[noreturn]] void fail(const std::string& shown, int line, const std::string& what) {
    throw std::runtime_error(shown + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<AllowEntry> parse_allow_list(std::string_view text, const std::string& shown) {
    std::vector<AllowEntry> entries;
    constexpr std::string_view bar = " | ";
    for_each_entry_line(text, [&](int number, const std::string& line) {
        const auto first = line.find(bar);
        const auto last = line.rfind(bar);
        // The two bars must not be one and the same or overlap. In "a | | b" they are found at 1
        // and 3, and 3 is less than 1 + 3, so the line is rejected.
        if (first == std::string::npos || last < first + bar.size()) {
            fail(shown, number, "expected 'function | source text | reason'");
        }
        // For "f | a | b | why" the bars stand at 1 and 9: the function is "f", the text is the 5
        // characters from 4, "a | b", and the reason is "why".
        AllowEntry entry{number, line.substr(0, first),
                         line.substr(first + bar.size(), last - first - bar.size()),
                         line.substr(last + bar.size())};
        if (entry.function.empty() || entry.text.empty() || entry.reason.empty()) {
            fail(shown, number, "the function, the source text and the reason are all needed");
        }
        if (entry.function.find(' ') != std::string::npos) {
            fail(shown, number, "a function name holds no space: '" + entry.function + "'");
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

Threshold parse_threshold(std::string_view text, const std::string& shown) {
    std::optional<double> lines;
    std::optional<double> branches;
    for_each_entry_line(text, [&](int number, const std::string& line) {
        // Without a space the key is the whole line and the value is empty, which then fails as a
        // number.
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        double percent = -1;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), percent);
        // The number must use up the whole value: "80%" stops at the percent sign and is rejected.
        if (error != std::errc{} || end != value.data() + value.size() || percent < 0 ||
            percent > 100) {
            fail(shown, number, "expected 'lines <percent>' or 'branches <percent>'");
        }
        // A key given twice keeps its last value.
        if (key == "lines") {
            lines = percent;
        } else if (key == "branches") {
            branches = percent;
        } else {
            fail(shown, number, "unknown key '" + key + "' (lines, branches)");
        }
    });
    // The optionals tell a missing key from a threshold of 0. A missing key has no line to point
    // at, so the message names only the file.
    if (!lines || !branches) {
        throw std::runtime_error(shown + ": needs both 'lines <percent>' and 'branches <percent>'");
    }
    return Threshold{*lines, *branches};
}

}  // namespace coverage

// Changes to a case's text, made whatever their order, and the places they are made at.
#include "case_rewrite.h"

#include <algorithm>

#include "text.h"

namespace golden_live {

// Splices replacement texts into a file's text by byte range, and finds the byte offset where a
// line and column lie. The two wrappers only gather pointers to all or to the chosen changes, and
// with_changes does the splicing in one pass from front to back. Ranges refer to the text as
// stored, never to a partly changed one.
std::string with_changes(std::string_view text, std::vector<const BlessChange*> changes) {
    // Changes at one place keep their order, an insertion (a status line) before what follows.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const BlessChange* a, const BlessChange* b) {
                         return a->begin < b->begin || (a->begin == b->begin && a->end < b->end);
                     });
    std::string out;
    std::size_t at = 0;
    for (const BlessChange* change : changes) {
        // Copies the untouched bytes since the last change. An overlap would put begin before at,
        // and the unsigned difference would wrap around.
        out.append(text.substr(at, change->begin - at));
        out += change->text;
        at = change->end;
    }
    out.append(text.substr(at));
    return out;
}

std::string with_all_changes(std::string_view text, const std::vector<BlessChange>& changes) {
    std::vector<const BlessChange*> all;
    for (const BlessChange& change : changes) all.push_back(&change);
    return with_changes(text, std::move(all));
}

std::string text_with(const RewrittenFile& file, const std::vector<bool>& chosen) {
    std::vector<const BlessChange*> made;
    for (std::size_t k = 0; k < file.changes.size() && k < chosen.size(); ++k) {
        if (chosen[k]) made.push_back(&file.changes[k]);
    }
    return with_changes(file.stored, std::move(made));
}

std::string not_rewritten(std::string_view why) {
    return std::string(why) + "; not rewritten, change it by hand";
}

std::optional<std::size_t> offset_of(std::string_view text, std::uint32_t line,
                                     std::uint32_t column) {
    if (line == 0 || column == 0) return std::nullopt;
    std::size_t at = 0;
    for (std::uint32_t k = 1; k < line; ++k) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::nullopt;
        at = end + 1;
    }
    for (std::uint32_t k = 1; k < column; ++k) {
        if (at >= text.size() || text[at] == '\n') return std::nullopt;
        ++at;
        while (at < text.size() && is_utf8_continuation(text[at])) ++at;
    }
    return at;
}

}  // namespace golden_live

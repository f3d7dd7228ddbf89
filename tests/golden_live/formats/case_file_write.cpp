// Writing a case file's new stream values back: an inline string spliced into the case's text in
// the form it was written, a sibling file rewritten whole; the rest of the file stays as it is.
#include <cstdio>

#include "case_file.h"
#include "platform.h"

namespace golden_live {
namespace {

// A character a TOML string must escape: the control characters but tab, and DEL.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

void append_escaped(std::string& out, char c) {
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '"':
            out += "\\\"";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    if (is_control(c)) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(c));
        out += code;
        return;
    }
    out += c;
}

std::string basic_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) append_escaped(out, c);
    return out + "\"";
}

// A newline right after the opening delimiter is not part of a multi-line string.
std::string multi_line_basic_string(std::string_view value, bool newline_after_opening) {
    std::string out = "\"\"\"";
    if (newline_after_opening || value.starts_with('\n')) out += '\n';
    for (std::size_t k = 0; k < value.size(); ++k) {
        const char c = value[k];
        if (c == '\n' || c == '\t') {
            out += c;
        } else if (c == '"') {
            // A quote next to another, or before the closing delimiter, could close the string.
            out += k + 1 == value.size() || value[k + 1] == '"' ? "\\\"" : "\"";
        } else {
            append_escaped(out, c);
        }
    }
    return out + "\"\"\"";
}

bool literal_can_hold(std::string_view value, bool multi_line) {
    for (const char c : value) {
        if (c == '\n' && multi_line) continue;
        if (is_control(c)) return false;
    }
    if (!multi_line) return value.find('\'') == std::string_view::npos;
    return value.find("'''") == std::string_view::npos && !value.ends_with('\'');
}

// The rewriting of one case file's stream values: inline strings are spliced into the file's
// text, sibling files are rewritten whole.
struct CaseRewrite {
    const std::string& name;
    std::string_view text;
    BlessOutcome& outcome;
    std::vector<BlessChange> changes;  ///< of the case file itself
    std::vector<std::pair<std::string_view, std::string>> inline_wanted;  ///< one a change
    /// Where the case file goes among the outcome's rewrites: at its first change.
    std::size_t place = 0;

    void write_stream(const std::optional<ExpectedText>& expected, const StreamValue& value) {
        if (!expected) return;
        const std::string where = name + ": " + expected->source;
        if (!expected->is_inline()) {
            outcome.rewrites.push_back(
                {path_from_text(expected->source),
                 expected->text,
                 value.text,
                 {{expected->source + ": expect." + std::string(value.stream) + " of " + name, 0,
                   expected->text.size(), value.text}}});
            return;
        }
        const auto begin = offset_of(text, expected->line, expected->column);
        const auto end = begin ? toml_string_end(text, *begin) : std::nullopt;
        if (!end) {
            outcome.refused.push_back(where + ": " +
                                      not_rewritten("its string was not found in the file"));
            return;
        }
        const std::string_view original = text.substr(*begin, *end - *begin);
        if (changes.empty()) place = outcome.rewrites.size();
        changes.push_back(
            {name + ":" + std::to_string(expected->key_line) + ": " + expected->source, *begin,
             *end, toml_string_like(original, value.text)});
        inline_wanted.emplace_back(value.stream, value.text);
    }

    // Whether the case made of `text` with the changes `chosen` marks reads back as `c` with
    // just those streams new.
    bool reads_back(const CaseFile& c, const CaseSiblings& siblings,
                    const std::vector<bool>& chosen) const {
        std::vector<const BlessChange*> made;
        for (std::size_t k = 0; k < changes.size(); ++k) {
            if (chosen[k]) made.push_back(&changes[k]);
        }
        const auto again = parse_case(with_changes(text, std::move(made)), name, siblings);
        const auto* reread = std::get_if<CaseFile>(&again);
        if (reread == nullptr) return false;
        for (const std::string_view key : {"stdout", "stderr"}) {
            const auto& stream = key == "stdout" ? reread->stdout_text : reread->stderr_text;
            const auto& before = key == "stdout" ? c.stdout_text : c.stderr_text;
            std::optional<std::string> want;
            if (before) want = before->text;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                if (chosen[k] && inline_wanted[k].first == key) want = inline_wanted[k].second;
            }
            if (want.has_value() != stream.has_value() || (want && stream->text != *want))
                return false;
        }
        return true;
    }

    // The case file with its changes, when every choice of them (a review may take any) reads
    // back as the same case with the chosen expectations new. There are two at most.
    void store_if_it_reads_back(const std::filesystem::path& path, const CaseFile& c,
                                const CaseSiblings& siblings) {
        if (changes.empty()) return;
        bool same = true;
        for (unsigned mask = 1; same && mask < (1U << changes.size()); ++mask) {
            std::vector<bool> chosen(changes.size());
            for (std::size_t k = 0; k < changes.size(); ++k) chosen[k] = ((mask >> k) & 1U) != 0;
            same = reads_back(c, siblings, chosen);
        }
        if (!same) {
            outcome.refused.push_back(
                name + ": " + not_rewritten("the rewritten case would not read back the same"));
            return;
        }
        std::string wanted = with_all_changes(text, changes);
        const auto at = outcome.rewrites.begin() + static_cast<std::ptrdiff_t>(place);
        outcome.rewrites.insert(at,
                                {path, std::string(text), std::move(wanted), std::move(changes)});
    }
};

}  // namespace

std::string toml_string_like(std::string_view original, std::string_view value) {
    const bool literal = original.starts_with('\'');
    const bool multi_line = original.starts_with("\"\"\"") || original.starts_with("'''");
    if (!multi_line) {
        if (literal && literal_can_hold(value, false)) return "'" + std::string(value) + "'";
        return basic_string(value);
    }
    const std::string_view after_opening = original.substr(3);
    const bool newline_after_opening =
        after_opening.starts_with('\n') || after_opening.starts_with("\r\n");
    if (literal && literal_can_hold(value, true)) {
        const bool newline = newline_after_opening || value.starts_with('\n');
        return "'''" + std::string(newline ? "\n" : "") + std::string(value) + "'''";
    }
    return multi_line_basic_string(value, newline_after_opening);
}

void write_case_streams(const std::filesystem::path& path, std::string_view text, const CaseFile& c,
                        const CaseSiblings& siblings, const std::vector<StreamValue>& values,
                        BlessOutcome& out) {
    const std::string name = path_text(path);
    CaseRewrite rewrite{name, text, out, {}, {}, 0};
    for (const StreamValue& value : values)
        rewrite.write_stream(value.stream == "stdout" ? c.stdout_text : c.stderr_text, value);
    rewrite.store_if_it_reads_back(path, c, siblings);
}

}  // namespace golden_live

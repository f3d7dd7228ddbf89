// Writing a case file's new stream values back: an inline string spliced into the case's text in
// the form it was written, a sibling file rewritten whole; the rest of the file stays as it is.
#include <algorithm>
#include <cstdio>

#include "case_file.h"
#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// A character a TOML string must escape: the control characters but tab, and DEL.
bool is_control(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // being below 0x20. The cast keeps bytes from 0x80 up out of the control range, so text beyond
    // ASCII is not escaped byte by byte.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// Works on one byte at a time, so the bytes of a UTF-8 sequence reach the last line and are copied
// unchanged. It escapes newline, tab and quote too, so multi_line_basic_string must deal with
// those three itself before it calls here.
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

// The result stays on one line whatever the value holds, since a newline is written as `\n`.
std::string basic_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) append_escaped(out, c);
    return out + "\"";
}

// A newline right after the opening delimiter is not part of a multi-line string.
std::string multi_line_basic_string(std::string_view value, bool newline_after_opening) {
    std::string out = "\"\"\"";
    // A value that itself starts with a newline needs this extra one: the parser drops the first
    // newline, and without the extra one the value's own would be lost. `\nabc` is therefore
    // written with two newlines before `abc`.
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

// Literal strings have no escapes, so the value must fit byte for byte or not at all. A carriage
// return counts as a control character and rules out both literal forms; a newline rules out only
// the one-line form.
bool literal_can_hold(std::string_view value, bool multi_line) {
    for (const char c : value) {
        if (c == '\n' && multi_line) continue;
        if (is_control(c)) return false;
    }
    if (!multi_line) return value.find('\'') == std::string_view::npos;
    // Three quotes in a row would close the string early, and a quote at the very end would run
    // into the closing delimiter.
    return value.find("'''") == std::string_view::npos && !value.ends_with('\'');
}

// The rewriting of one case file's stream values: inline strings are spliced into the file's
// text, sibling files are rewritten whole.
struct CaseRewrite {
    // The name, the text and the outcome are borrowed from write_case_streams, as are the stream
    // names in `inline_wanted`, so this object must not outlive that call.
    const std::string& name;
    std::string_view text;
    BlessOutcome& outcome;
    std::vector<BlessChange> changes;  ///< of the case file itself
    // Runs parallel to `changes`: entry k holds the stream name and new value that change k
    // writes. Each writer must push to both together, because reads_back pairs them by index.
    std::vector<std::pair<std::string_view, std::string>> inline_wanted;  ///< one a change
    /// Where the case file goes among the outcome's rewrites: at its first change.
    std::size_t place = 0;

    // A stream the case has no expectation for is passed over without a refusal. A sibling's new
    // text goes straight to the outcome, while an inline one only joins `changes` and waits for
    // store_if_it_reads_back.
    void write_stream(const std::optional<ExpectedText>& expected, const StreamValue& value) {
        if (!expected) return;
        const std::string where = name + ": " + expected->source;
        if (!expected->is_inline()) {
            // The single change covers the whole old text, from 0 to its size. This rewrite is
            // queued at once, so it stands even when the case file's own changes are refused
            // later.
            outcome.rewrites.push_back(
                {path_from_text(expected->source),
                 expected->text,
                 value.text,
                 {{expected->source + ": expect." + std::string(value.stream) + " of " + name, 0,
                   expected->text.size(), value.text}}});
            return;
        }
        const auto begin = offset_of(text, expected->line, expected->column);
        // The end is set only when the start was found, so the one test below covers both a
        // position outside the text and a place where no complete string stands.
        const auto end = begin ? toml_string_end(text, *begin) : std::nullopt;
        if (!end) {
            outcome.refused.push_back(where + ": " +
                                      not_rewritten("its string was not found in the file"));
            return;
        }
        const std::string_view original = text.substr(*begin, *end - *begin);
        // Remembers how many rewrites were queued before the first change to the case file. With a
        // sibling stdout first and an inline stderr next, it is 1, and the case file is later
        // inserted after that sibling.
        if (changes.empty()) place = outcome.rewrites.size();
        // The offsets refer to the original text and are not shifted for changes queued earlier.
        // The same holds in the other writers, so values can be handled in any order.
        changes.push_back(
            {name + ":" + std::to_string(expected->key_line) + ": " + expected->source, *begin,
             *end, toml_string_like(original, value.text)});
        inline_wanted.emplace_back(value.stream, value.text);
    }

    // expect.status = <value>: the value after the key replaced, or, when the case leaves the
    // status out, a line `status = <value>` opening its [expect] table (made at the end when it
    // has none).
    void write_status(const CaseFile& c, const StreamValue& value) {
        const std::string where = name + ": expect.status";
        if (c.status.line != 0) {
            const auto key = offset_of(text, c.status.line, c.status.column);
            // Steps over the key's name, then over blanks and the equals sign, to reach the value.
            // For `status = 3` at offset 0, that is 6 and then 9. When the key is not found, the
            // position is the end of the text and the refusal below follows.
            std::size_t at = key ? *key + std::string_view("status").size() : text.size();
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '='))
                ++at;
            std::size_t end = at;
            // A value is either a quoted string, such as a signal's name, or a run of digits and
            // signs. With anything else `end` stays equal to `at`, which is refused below.
            if (const auto string_end = toml_string_end(text, at)) {
                end = *string_end;
            } else {
                while (end < text.size() && (text[end] == '-' || text[end] == '+' ||
                                             (text[end] >= '0' && text[end] <= '9')))
                    ++end;
            }
            if (!key || end == at) {
                outcome.refused.push_back(where + ": " +
                                          not_rewritten("its value was not found in the file"));
                return;
            }
            if (changes.empty()) place = outcome.rewrites.size();
            // The value is spliced in as given, without quoting, because a status already arrives
            // in TOML form.
            changes.push_back({name + ":" + std::to_string(c.status.line) + ": expect.status", at,
                               end, value.text});
            inline_wanted.emplace_back(value.stream, value.text);
            return;
        }
        std::size_t at = 0;
        std::optional<std::size_t> table;
        for (std::size_t line = 0; line < text.size();) {
            // When the last line has no newline, find gives npos and min turns it into the text's
            // size. The next start then lies past the end and the loop stops.
            const std::size_t next = std::min(text.find('\n', line), text.size());
            std::string_view shown = text.substr(line, next - line);
            // Dropping the carriage return and anything from `#` on lets `[expect] # comment`
            // match, also in a file with CRLF line ends.
            if (shown.ends_with('\r')) shown.remove_suffix(1);
            const std::size_t comment = shown.find('#');
            if (trim_white_space(shown.substr(0, comment)) == "[expect]") {
                table = next;
                break;
            }
            line = next + 1;
        }
        std::string added = "status = " + value.text + "\n";
        if (table) {
            // `table` is the offset of the newline ending the header line, so the status goes
            // right after it, ahead of the table's other keys. If the header ends the file without
            // a newline, one is put in front, or the key would land on the header's own line.
            at = *table < text.size() ? *table + 1 : text.size();
            if (*table == text.size()) added = "\n" + added;
        } else {
            // An expect written otherwise (an inline table) does not read back with a table
            // made after it, and is refused then.
            at = text.size();
            // A last line without a newline is closed first, then a blank line sets the new table
            // apart. `args = []` alone is followed by a newline, an empty line, `[expect]` and the
            // status line.
            added = std::string(text.ends_with('\n') || text.empty() ? "" : "\n") + "\n[expect]\n" +
                    added;
        }
        if (changes.empty()) place = outcome.rewrites.size();
        // An empty range, from `at` to `at`, makes this a pure insertion. The status has no line
        // of its own to name here, so the label uses the line of `args`.
        changes.push_back({name + ":" + std::to_string(c.args.line) + ": expect.status", at, at,
                           std::move(added)});
        inline_wanted.emplace_back(value.stream, value.text);
    }

    // expect.files' "<path>" = "<content>": its string spliced in its own form.
    void write_file(const CaseFile& c, const StreamValue& value) {
        // Drops the 6 characters of `files.`, which write_case_streams has checked for. The full
        // name, prefix included, goes into `inline_wanted`, where reads_back looks for it.
        const std::string_view path = value.stream.substr(6);
        const auto file = std::find_if(c.expected_files.begin(), c.expected_files.end(),
                                       [&](const ExpectedFile& e) { return e.path == path; });
        const std::string where = name + ": expect.files '" + std::string(path) + "'";
        const auto begin = file == c.expected_files.end()
                               ? std::nullopt
                               : offset_of(text, file->value_line, file->value_column);
        // A file expected to be absent has `false` as its value; no string starts there, so giving
        // it content is refused rather than spliced over.
        const auto end = begin ? toml_string_end(text, *begin) : std::nullopt;
        if (!end) {
            outcome.refused.push_back(where + ": " +
                                      not_rewritten("its string was not found in the file"));
            return;
        }
        if (changes.empty()) place = outcome.rewrites.size();
        changes.push_back(
            {name + ":" + std::to_string(file->line) + ": expect.files." + std::string(path),
             *begin, *end, toml_string_like(text.substr(*begin, *end - *begin), value.text)});
        inline_wanted.emplace_back(value.stream, value.text);
    }

    // expect.directories' "<folder>" = [...]: the array written anew, one basic string a name,
    // from the names one a line.
    void write_directory(const CaseFile& c, const StreamValue& value) {
        // Drops the 12 characters of `directories.`, which the caller has checked for.
        const std::string_view path = value.stream.substr(12);
        const auto folder =
            std::find_if(c.expected_directories.begin(), c.expected_directories.end(),
                         [&](const ExpectedDirectory& e) { return e.path == path; });
        const std::string where = name + ": expect.directories '" + std::string(path) + "'";
        const auto begin = folder == c.expected_directories.end()
                               ? std::nullopt
                               : offset_of(text, folder->value_line, folder->value_column);
        const auto end = begin ? array_end(*begin) : std::nullopt;
        if (!end) {
            outcome.refused.push_back(where + ": " +
                                      not_rewritten("its array was not found in the file"));
            return;
        }
        std::string array = "[";
        // The names `a` and `b`, each ended by a newline, become `["a", "b"]`; the last newline
        // adds no empty name, and an empty value gives `[]`. The pair of quotes passed as the
        // original asks for one-line basic strings.
        for (std::string_view names = value.text; !names.empty();) {
            const std::size_t line_end = names.find('\n');
            array += (array.size() > 1 ? ", " : "") +
                     toml_string_like("\"\"", names.substr(0, line_end));
            names.remove_prefix(line_end == std::string_view::npos ? names.size() : line_end + 1);
        }
        array += "]";
        if (changes.empty()) place = outcome.rewrites.size();
        changes.push_back({name + ":" + std::to_string(folder->line) + ": expect.directories." +
                               std::string(path),
                           *begin, *end, std::move(array)});
        inline_wanted.emplace_back(value.stream, value.text);
    }

    // One past the `]` closing the array that opens at `begin`, strings and comments skipped.
    std::optional<std::size_t> array_end(std::size_t begin) const {
        if (begin >= text.size() || text[begin] != '[') return std::nullopt;
        int depth = 0;
        for (std::size_t k = begin; k < text.size(); ++k) {
            const char ch = text[k];
            if (ch == '"' || ch == '\'') {
                // A bracket inside a name must not count towards the depth, so the whole string is
                // skipped. Stepping back by one makes up for the loop's own increment.
                const auto end = toml_string_end(text, k);
                if (!end) return std::nullopt;
                k = *end - 1;
            } else if (ch == '#') {
                k = std::min(text.find('\n', k), text.size());
            } else if (ch == '[') {
                ++depth;
            } else if (ch == ']' && --depth == 0) {
                return k + 1;
            }
        }
        return std::nullopt;
    }

    // Whether the case made of `text` with the changes `chosen` marks reads back as `c` with
    // just those streams new.
    bool reads_back(const CaseFile& c, const CaseSiblings& siblings,
                    const std::vector<bool>& chosen) const {
        std::vector<const BlessChange*> made;
        for (std::size_t k = 0; k < changes.size(); ++k) {
            if (chosen[k]) made.push_back(&changes[k]);
        }
        // The siblings passed are the old ones, so streams kept in sibling files must come back
        // with their old text even when those files are being rewritten too.
        const auto again = parse_case(with_changes(text, std::move(made)), name, siblings);
        const auto* reread = std::get_if<CaseFile>(&again);
        if (reread == nullptr) return false;
        // Marks that no chosen change touches the status. It cannot clash with a wanted value,
        // since a bare `unchanged` is not a TOML value.
        std::string status = "unchanged";
        for (std::size_t k = 0; k < changes.size(); ++k) {
            if (chosen[k] && inline_wanted[k].first == "status") status = inline_wanted[k].second;
        }
        if (status != "unchanged") {
            // The new status is parsed through a minimal case of its own, so parsed values are
            // compared rather than spellings, and a value the parser rejects fails the check.
            const auto wanted = parse_case("args = []\n[expect]\nstatus = " + status + "\n", name);
            const auto* expected = std::get_if<CaseFile>(&wanted);
            if (expected == nullptr) return false;
            const ExpectedStatus& got = reread->status.value;
            const ExpectedStatus& want = expected->status.value;
            if (got.kind != want.kind || got.code != want.code || got.signal != want.signal)
                return false;
        } else if (reread->status.value.kind != c.status.value.kind ||
                   reread->status.value.code != c.status.value.code ||
                   reread->status.value.signal != c.status.value.signal) {
            return false;
        }
        for (const ExpectedFile& file : c.expected_files) {
            const auto again_file =
                std::find_if(reread->expected_files.begin(), reread->expected_files.end(),
                             [&](const ExpectedFile& e) { return e.path == file.path; });
            if (again_file == reread->expected_files.end()) return false;
            // Starts from the old content and takes the new one only if a chosen change names this
            // file. Files left alone are thereby checked for staying as they were.
            std::optional<std::string> want = file.content;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                if (chosen[k] && inline_wanted[k].first == "files." + file.path)
                    want = inline_wanted[k].second;
            }
            if (again_file->content != want) return false;
        }
        for (const ExpectedDirectory& folder : c.expected_directories) {
            const auto again_folder = std::find_if(
                reread->expected_directories.begin(), reread->expected_directories.end(),
                [&](const ExpectedDirectory& e) { return e.path == folder.path; });
            if (again_folder == reread->expected_directories.end()) return false;
            std::vector<std::string> want = folder.names;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                if (!chosen[k] || inline_wanted[k].first != "directories." + folder.path) continue;
                want.clear();
                for (std::string_view names = inline_wanted[k].second; !names.empty();) {
                    const std::size_t line_end = names.find('\n');
                    want.emplace_back(names.substr(0, line_end));
                    names.remove_prefix(line_end == std::string_view::npos ? names.size()
                                                                           : line_end + 1);
                }
            }
            // The comparison is sensitive to order: the value must list the names in the order the
            // parsed case holds them, or the change is refused.
            if (again_folder->names != want) return false;
        }
        for (const std::string_view key : {"stdout", "stderr"}) {
            const auto& stream = key == "stdout" ? reread->stdout_text : reread->stderr_text;
            const auto& before = key == "stdout" ? c.stdout_text : c.stderr_text;
            std::optional<std::string> want;
            if (before) want = before->text;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                if (chosen[k] && inline_wanted[k].first == key) want = inline_wanted[k].second;
            }
            // A stream expectation must neither appear nor vanish, and its text must be the chosen
            // new value or else the old one.
            if (want.has_value() != stream.has_value() || (want && stream->text != *want))
                return false;
        }
        return true;
    }

    // The case file with its changes, when every choice of them (a review may take any) reads
    // back as the same case with the chosen expectations new. Past a dozen changes, all of them
    // together and each alone are read back.
    void store_if_it_reads_back(const std::filesystem::path& path, const CaseFile& c,
                                const CaseSiblings& siblings) {
        if (changes.empty()) return;
        bool same = true;
        if (changes.size() <= 12) {
            // Each bit of the mask stands for one change, starting at 1 because choosing none
            // changes nothing. With three changes, mask 5 picks the first and the third. Twelve
            // changes mean at most 4095 parses, and each further one would double that.
            for (unsigned mask = 1; same && mask < (1U << changes.size()); ++mask) {
                std::vector<bool> chosen(changes.size());
                for (std::size_t k = 0; k < changes.size(); ++k)
                    chosen[k] = ((mask >> k) & 1U) != 0;
                same = reads_back(c, siblings, chosen);
            }
        } else {
            // The cost now grows by one parse a change: 13 changes take 14 readings instead of
            // 8191.
            same = reads_back(c, siblings, std::vector<bool>(changes.size(), true));
            for (std::size_t k = 0; same && k < changes.size(); ++k) {
                std::vector<bool> chosen(changes.size());
                chosen[k] = true;
                same = reads_back(c, siblings, chosen);
            }
        }
        // One combination that fails drops all changes to the case file, not just those in it.
        // Sibling rewrites already queued are kept.
        if (!same) {
            outcome.refused.push_back(
                name + ": " + not_rewritten("the rewritten case would not read back the same"));
            return;
        }
        // This must come before the insertion below, which moves `changes` away.
        std::string wanted = with_all_changes(text, changes);
        // Between recording `place` and this point rewrites are only appended, so the index still
        // lies within the list.
        const auto at = outcome.rewrites.begin() + static_cast<std::ptrdiff_t>(place);
        outcome.rewrites.insert(at,
                                {path, std::string(text), std::move(wanted), std::move(changes)});
    }
};

}  // namespace

// Only the opening of `original` decides the form, so a caller with no literal to replace can pass
// an empty one such as `""`.
std::string toml_string_like(std::string_view original, std::string_view value) {
    const bool literal = original.starts_with('\'');
    const bool multi_line = original.starts_with("\"\"\"") || original.starts_with("'''");
    if (!multi_line) {
        // Replacing `'a'` with `it's` falls through to the basic form, `"it's"`, because the quote
        // would end a one-line literal.
        if (literal && literal_can_hold(value, false)) return "'" + std::string(value) + "'";
        return basic_string(value);
    }
    const std::string_view after_opening = original.substr(3);
    // Keeps the layout of a string whose text starts on the line below its delimiter. A CRLF there
    // is recognised as well, though the newline written back is a plain one.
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
    // Statuses, files and directories are told apart by name or prefix; of the rest, `stdout` is
    // matched exactly and any other name is taken as stderr.
    for (const StreamValue& value : values) {
        if (value.stream == "status") {
            rewrite.write_status(c, value);
            continue;
        }
        if (value.stream.starts_with("files.")) {
            rewrite.write_file(c, value);
            continue;
        }
        if (value.stream.starts_with("directories.")) {
            rewrite.write_directory(c, value);
            continue;
        }
        rewrite.write_stream(value.stream == "stdout" ? c.stdout_text : c.stderr_text, value);
    }
    // Runs once, after every value has been handled, so that all changes to the case file are
    // tested together and end up in a single rewrite.
    rewrite.store_if_it_reads_back(path, c, siblings);
}

}  // namespace golden_live

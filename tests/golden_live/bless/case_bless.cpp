// Rewriting the expected output of case files and console transcripts from the tool's runs.
#include "case_bless.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <variant>

#include "case_runner.h"
#include "check_failure.h"
#include "platform.h"
#include "sandbox_home.h"
#include "text.h"
#include "tool_run.h"
#include "transcript.h"
#include "unordered_lines.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

// `text` with `changes` made, whatever their order.
std::string apply_changes(std::string_view text, std::vector<const BlessChange*> changes) {
    // Offsets count in the unchanged `text`, so sorted changes can be made in one forward pass.
    // They must not overlap: a `begin` below `at` would wrap the unsigned length. In "abcdef",
    // replacing [1,2) by "X" and [4,5) by "YY" gives "aXcdYYf".
    std::sort(changes.begin(), changes.end(),
              [](const BlessChange* a, const BlessChange* b) { return a->begin < b->begin; });
    std::string out;
    std::size_t at = 0;
    for (const BlessChange* change : changes) {
        out.append(text.substr(at, change->begin - at));
        out += change->text;
        at = change->end;
    }
    // The rest after the last change; without changes this is the whole text.
    out.append(text.substr(at));
    return out;
}

// The pointers refer into `changes`, which outlives the call.
std::string apply_all(std::string_view text, const std::vector<BlessChange>& changes) {
    std::vector<const BlessChange*> all;
    for (const BlessChange& change : changes) all.push_back(&change);
    return apply_changes(text, std::move(all));
}

// A character a TOML string must escape: the control characters but tab, and DEL.
bool is_control(char c) {
    // Plain char may be signed; without the cast the bytes of a non-ASCII UTF-8 character would be
    // negative, compare below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// Uses the short escape where there is one and the four-digit form for the other control
// characters; every other byte, UTF-8 included, passes unchanged.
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

// Any value can be written this way, which makes it the fallback when a literal string cannot hold
// the value.
std::string basic_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) append_escaped(out, c);
    return out + "\"";
}

// A newline right after the opening delimiter is not part of a multi-line string.
std::string multi_line_basic_string(std::string_view value, bool newline_after_opening) {
    std::string out = "\"\"\"";
    // The reader drops a newline right after the opening, so a value that starts with one needs a
    // second: "\nab" is written as the delimiter, two newlines and ab.
    if (newline_after_opening || value.starts_with('\n')) out += '\n';
    for (std::size_t k = 0; k < value.size(); ++k) {
        // In a run of quotes all but the last are escaped, and the last too when it ends the
        // value, so three bare quotes never meet. The value a""b becomes a\""b.
        const char c = value[k];
        if (c == '\n' || c == '\t') {
            // Raw newlines and tabs are allowed here and keep the text readable; append_escaped
            // would turn them into \n and \t.
            out += c;
        } else if (c == '"') {
            // A quote next to another, or before the closing delimiter, could close the string.
            out += k + 1 == value.size() || value[k + 1] == '"' ? "\\\"" : "\"";
        } else {
            // A carriage return comes through here and is written as \r, so a CRLF in the value
            // becomes that escape followed by a raw newline.
            append_escaped(out, c);
        }
    }
    return out + "\"\"\"";
}

// Literal strings have no escapes, so each character of the value must be allowed as it stands and
// none may close the string early.
bool literal_can_hold(std::string_view value, bool multi_line) {
    for (const char c : value) {
        if (c == '\n' && multi_line) continue;
        // Carriage returns count as control characters too, so a value with CRLF line ends is
        // turned down here and goes into a basic string.
        if (is_control(c)) return false;
    }
    if (!multi_line) return value.find('\'') == std::string_view::npos;
    // Single quotes are fine inside a multi-line literal unless three meet; one at the very end
    // would run into the closing delimiter.
    return value.find("'''") == std::string_view::npos && !value.ends_with('\'');
}

// Expected output as transcript lines: each with `line_end`, a last line without a line end
// followed by the line that says so.
std::string rendered_output_lines(std::string_view expected, std::string_view line_end) {
    // With "\n" as the line end, "a\nb" gives the lines a and b and then the marker line, as b had
    // no line end of its own. Empty output gives no lines at all.
    std::string out;
    for (std::string_view line : lines_with_ends(expected)) {
        const bool ended = line.ends_with('\n');
        if (ended) line.remove_suffix(1);
        out.append(line);
        out += line_end;
        if (!ended) {
            out += no_final_line_end;
            out += line_end;
        }
    }
    return out;
}

// Reads the file to bless into `text`; a file that cannot be read is reported in `outcome`.
bool read_to_bless(const fs::path& path, std::string& text, BlessOutcome& outcome) {
    const std::string error = read_whole_file(path, text);
    if (!error.empty()) outcome.refused.push_back(path_text(path) + ": cannot read: " + error);
    return error.empty();
}

std::string not_rewritten(std::string_view why) {
    return std::string(why) + "; not rewritten, change it by hand";
}

}  // namespace

// A `chosen` shorter than the changes leaves the remaining ones out. Marking a single change gives
// the text that shows just this one in a diff.
std::string text_with(const RewrittenFile& file, const std::vector<bool>& chosen) {
    std::vector<const BlessChange*> made;
    for (std::size_t k = 0; k < file.changes.size() && k < chosen.size(); ++k) {
        if (chosen[k]) made.push_back(&file.changes[k]);
    }
    return apply_changes(file.stored, std::move(made));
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
        // The position just after a line's last character is still valid; a column beyond it gives
        // nothing rather than sliding into the next line.
        if (at >= text.size() || text[at] == '\n') return std::nullopt;
        ++at;
        while (at < text.size() && is_utf8_continuation(text[at])) ++at;
    }
    return at;
}

// Keeps the original's kind of quoting where the value permits. 'a' changed to the value it's
// becomes "it's", since a one-line literal cannot hold the quote.
std::string toml_string_like(std::string_view original, std::string_view value) {
    const bool literal = original.starts_with('\'');
    const bool multi_line = original.starts_with("\"\"\"") || original.starts_with("'''");
    if (!multi_line) {
        if (literal && literal_can_hold(value, false)) return "'" + std::string(value) + "'";
        return basic_string(value);
    }
    // The three-character delimiter was matched above, so the substr cannot start past the end.
    const std::string_view after_opening = original.substr(3);
    const bool newline_after_opening =
        after_opening.starts_with('\n') || after_opening.starts_with("\r\n");
    if (literal && literal_can_hold(value, true)) {
        // As in the basic form, the reader swallows the first newline, so a value that starts with
        // a newline gets an extra one even if the original opened on the same line.
        const bool newline = newline_after_opening || value.starts_with('\n');
        return "'''" + std::string(newline ? "\n" : "") + std::string(value) + "'''";
    }
    return multi_line_basic_string(value, newline_after_opening);
}

namespace {

// The rewriting of one case file's unmet stream expectations: inline strings are spliced into
// the file's text, sibling files are rewritten whole.
struct CaseRewrite {
    // The three references must outlive the rewrite, and `text` must stay unchanged while changes
    // are gathered, because their offsets count in it.
    const std::string& name;
    const std::string& text;
    BlessOutcome& outcome;
    std::vector<BlessChange> changes;  ///< of the case file itself
    // Runs parallel to `changes`: entry k holds the stream key and the plain value that change k
    // should read back as. The keys are views, so the caller has to pass text that lives on, such
    // as a literal.
    std::vector<std::pair<std::string_view, std::string>> inline_wanted;  ///< one a change
    /// Where the case file goes among the outcome's rewrites: at its first change.
    std::size_t place = 0;

    // Ends in one of four ways: nothing to do, a refusal, a whole sibling file added to the
    // outcome, or a change kept here until store_if_it_reads_back.
    void bless_stream(const std::optional<ExpectedText>& expected, std::string_view actual,
                      std::string_view key, const MatchSubstitutions& with) {
        if (!expected || match_text(expected->text, actual, with).matched) return;
        const std::string where = name + ": " + expected->source;
        // Being out of order fails match_text above, yet is no fault for such an expectation, so
        // it is matched again without regard to order. Only a real mismatch is listed, never
        // rewritten.
        if (expected->unordered) {
            if (!match_unordered_lines(expected->text, actual, with).matched)
                outcome.refused.push_back(where + ": " +
                                          not_rewritten("its lines come in any order"));
            return;
        }
        BlessedText blessed = bless_text(expected->text, actual, with);
        if (!blessed.text) {
            outcome.refused.push_back(where + ": " + not_rewritten(blessed.why_not));
            return;
        }
        // A sibling file holds nothing but the expected text, so one change spans all of it, from
        // 0 to its size. It goes straight to the outcome and takes no part in the read-back check.
        if (!expected->is_inline()) {
            outcome.rewrites.push_back(
                {path_from_text(expected->source),
                 expected->text,
                 *blessed.text,
                 {{expected->source + ": expect." + std::string(key) + " of " + name, 0,
                   expected->text.size(), *blessed.text}}});
            return;
        }
        const auto begin = offset_of(text, expected->line, expected->column);
        // Stays empty when `begin` is empty too, so the one test below covers both a position
        // outside the text and a string whose end is not found.
        const auto end = begin ? toml_string_end(text, *begin) : std::nullopt;
        if (!end) {
            outcome.refused.push_back(where + ": " +
                                      not_rewritten("its string was not found in the file"));
            return;
        }
        const std::string_view original = std::string_view(text).substr(*begin, *end - *begin);
        // With stdout inline and stderr in a sibling file, `place` is 0 and the case file later
        // goes ahead of the sibling, in the order the differences were found.
        if (changes.empty()) place = outcome.rewrites.size();
        changes.push_back(
            {name + ":" + std::to_string(expected->key_line) + ": " + expected->source, *begin,
             *end, toml_string_like(original, *blessed.text)});
        // Pushed together with the change above to keep both lists in step; `blessed.text` is
        // moved from last, after its other uses.
        inline_wanted.emplace_back(key, std::move(*blessed.text));
    }

    // Whether the case made of `text` with the changes `chosen` marks reads back as `c` with
    // just those streams new.
    bool reads_back(const CaseFile& c, const CaseSiblings& siblings,
                    const std::vector<bool>& chosen) const {
        std::vector<const BlessChange*> made;
        for (std::size_t k = 0; k < changes.size(); ++k) {
            if (chosen[k]) made.push_back(&changes[k]);
        }
        // The siblings are the ones read before blessing, so a stream kept in a sibling file is
        // expected to read back with its old text even if its rewrite is already in the outcome.
        const auto again = parse_case(apply_changes(text, std::move(made)), name, siblings);
        const auto* reread = std::get_if<CaseFile>(&again);
        if (reread == nullptr) return false;
        for (const std::string_view key : {"stdout", "stderr"}) {
            const auto& stream = key == "stdout" ? reread->stdout_text : reread->stderr_text;
            const auto& before = key == "stdout" ? c.stdout_text : c.stderr_text;
            std::optional<std::string> want;
            // Starts from the text the case had; a chosen change for this stream then replaces it.
            // A stream whose change is not chosen must therefore come back as it was.
            if (before) want = before->text;
            for (std::size_t k = 0; k < changes.size(); ++k) {
                if (chosen[k] && inline_wanted[k].first == key) want = inline_wanted[k].second;
            }
            // A stream that appears or vanishes counts as a difference as well, for instance when
            // a misplaced splice swallows the next key.
            if (want.has_value() != stream.has_value() || (want && stream->text != *want))
                return false;
        }
        return true;
    }

    // The case file with its changes, when every choice of them (a review may take any) reads
    // back as the same case with the chosen expectations new. There are two at most.
    void store_if_it_reads_back(const fs::path& path, const CaseFile& c,
                                const CaseSiblings& siblings) {
        if (changes.empty()) return;
        bool same = true;
        // Each bit of the mask stands for one change. Two changes give the masks 1, 2 and 3: the
        // first alone, the second alone, both. Mask 0 is the unchanged file and needs no check.
        for (unsigned mask = 1; same && mask < (1U << changes.size()); ++mask) {
            std::vector<bool> chosen(changes.size());
            for (std::size_t k = 0; k < changes.size(); ++k) chosen[k] = ((mask >> k) & 1U) != 0;
            same = reads_back(c, siblings, chosen);
        }
        // One failing combination drops all inline changes of the case; rewrites of sibling files
        // already in the outcome stay.
        if (!same) {
            outcome.refused.push_back(
                name + ": " + not_rewritten("the rewritten case would not read back the same"));
            return;
        }
        // Has to be built before `changes` is moved into the outcome below.
        std::string wanted = apply_all(text, changes);
        const auto at = outcome.rewrites.begin() + static_cast<std::ptrdiff_t>(place);
        outcome.rewrites.insert(at, {path, text, std::move(wanted), std::move(changes)});
    }
};

// Whether the case names `expectation` as the one it knows to fail: that one stays as written.
bool known_to_fail(const CaseFile& c, std::string_view expectation) {
    // The name must be equal in full, so a failure known for stdout does not cover stderr.
    return c.expected_failure && c.expected_failure->expectation == expectation;
}

// The expectations a person changes: status, JSON, files and folders, listed when unmet.
void list_unmet_by_hand(const CaseFile& c, const ToolRun& run, const fs::path& home,
                        const MatchSubstitutions& with, const std::string& name,
                        BlessOutcome& outcome) {
    // Only adds refusals; nothing here produces a rewrite. A failure the case already knows is
    // passed over silently.
    if (auto wrong = status_problem(c.status, run.result()); wrong && !known_to_fail(c, "status"))
        outcome.refused.push_back(name + ": expect.status: " + not_rewritten(*wrong));
    std::optional<Json> document;
    // One check covers both kinds of JSON expectation, so a known failure of either one silences
    // whatever problem it reports.
    if (auto wrong = json_problem(c, run.stdout_text(), with, document);
        wrong && !known_to_fail(c, "json") && !known_to_fail(c, "json_absent"))
        outcome.refused.push_back(name + ": " + not_rewritten(*wrong));
    for (const ExpectedFile& file : c.expected_files) {
        // Known failures name a file with its prefix: for the path out.txt the expectation is
        // files.out.txt.
        if (known_to_fail(c, "files." + file.path)) continue;
        if (auto wrong = file_problem(home, file.path, file.content, with, file.unordered)) {
            // Keeps the list to one line a problem. Without a newline, find gives npos and substr
            // takes the whole message.
            const std::string first_line = wrong->substr(0, wrong->find('\n'));
            outcome.refused.push_back(name + ": " + not_rewritten(first_line));
        }
    }
    for (const ExpectedDirectory& directory : c.expected_directories) {
        if (known_to_fail(c, "directories." + directory.path)) continue;
        if (auto wrong = directory_problem(home, directory)) {
            const std::string first_line = wrong->substr(0, wrong->find('\n'));
            outcome.refused.push_back(name + ": " + not_rewritten(first_line));
        }
    }
}

}  // namespace

// Reads and parses the case with its siblings, runs the tool once in a fresh home and compares
// everything with that one run. Problems end up in `refused`; no file is written here.
BlessOutcome bless_case_file(const fs::path& path) {
    BlessOutcome outcome;
    const std::string name = path_text(path);
    std::string text;
    if (!read_to_bless(path, text, outcome)) return outcome;
    auto siblings = read_case_siblings(path);
    if (const auto* error = std::get_if<FormatError>(&siblings)) {
        outcome.refused.push_back(error->text());
        return outcome;
    }
    auto read = parse_case(text, name, std::get<CaseSiblings>(siblings));
    if (const auto* error = std::get_if<FormatError>(&read)) {
        outcome.refused.push_back(error->text() + " (the case does not read, so it is not run)");
        return outcome;
    }
    // Refers into `read`, which therefore has to stay in place until the end.
    const CaseFile& c = std::get<CaseFile>(read);
    if (!applies_here(c.platforms)) return outcome;  // made for another system: not run here
    try {
        const SandboxHome home = setup_home();
        const MatchSubstitutions with = case_substitutions(home.path());
        // Handed to case_run_command before the run and read only after it, when the calls have
        // been made; it stays empty for a case that needs no trace.
        std::optional<TraceFolder> trace;
        const ToolRun run(case_run_command(c, home.path(), trace),
                          name + ": the tool cannot be run");
        // A run whose calls did not fail as the case says shows nothing to bless.
        if (trace) {
            if (auto wrong =
                    failing_calls_problem(c.fail, c.fail_line, run.result(), trace->read())) {
                outcome.refused.push_back(name + ":" + std::to_string(wrong->line) + ": " +
                                          wrong->message);
                return outcome;
            }
        }
        // `name`, `text` and `outcome` are bound by reference, so `text` must not be moved from or
        // edited before the rewrite is stored.
        CaseRewrite rewrite{name, text, outcome, {}, {}, 0};
        // An expectation the case knows to fail says what the tool should do: it stays.
        if (!known_to_fail(c, "stdout"))
            rewrite.bless_stream(c.stdout_text, run.stdout_text(), "stdout", with);
        if (!known_to_fail(c, "stderr"))
            rewrite.bless_stream(c.stderr_text, run.stderr_text(), "stderr", with);
        list_unmet_by_hand(c, run, home.path(), with, name, outcome);
        // Has to follow both bless_stream calls: it tests their changes in combination and then
        // moves them away.
        rewrite.store_if_it_reads_back(path, c, std::get<CaseSiblings>(siblings));
    } catch (const CheckStop& stop) {
        // What was added to the outcome before the stop remains, but inline changes not yet stored
        // are lost with the rewrite.
        outcome.refused.push_back(name + ": " + stop.what());
    }
    return outcome;
}

// Runs the commands of one transcript in a shared session and home, gathers a change for each
// output that no longer matches, and makes all changes in a single rewrite of the file.
BlessOutcome bless_transcript_file(const fs::path& path) {
    BlessOutcome outcome;
    const std::string name = path_text(path);
    std::string text;
    if (!read_to_bless(path, text, outcome)) return outcome;
    auto parsed = parse_transcript(text, name);
    if (const auto* error = std::get_if<FormatError>(&parsed)) {
        outcome.refused.push_back(error->text() + " (the file does not read, so it is not run)");
        return outcome;
    }
    const Transcript& transcript = std::get<Transcript>(parsed);
    // A single CRLF anywhere in the file makes all rewritten output lines end in CRLF.
    const std::string_view line_end =
        text.find("\r\n") != std::string::npos ? std::string_view("\r\n") : "\n";
    std::vector<BlessChange> changes;
    try {
        const SandboxHome home = setup_home();
        const MatchSubstitutions with = case_substitutions(home.path());
        TranscriptSession session(transcript, home.path());
        for (std::size_t k = 0; k < transcript.commands.size(); ++k) {
            const TranscriptCommand& step = transcript.commands[k];
            // The index goes on counting over skipped commands, so k remains the command's place
            // in the transcript, which the read-back below relies on.
            if (!applies_here(step.platforms)) continue;
            const std::string where = transcript_step_name(name, step);
            const std::unique_ptr<ToolRun> run = session.take(k);
            if (!run) continue;
            // A part the block knows to fail says what the tool should do: it stays.
            const auto known = [&step](TranscriptKnownFailure::Part part) {
                return step.expected_failure && step.expected_failure->part == part;
            };
            // An unmet status is listed but does not end the step: the output of the same command
            // can still be blessed.
            if (auto wrong = transcript_status_problem(step, run->result());
                wrong && !known(TranscriptKnownFailure::Part::status))
                outcome.refused.push_back(where + ": " + not_rewritten(*wrong));
            if (known(TranscriptKnownFailure::Part::output) ||
                match_text(step.output, run->stdout_text(), with).matched)
                continue;
            BlessedText blessed = bless_text(step.output, run->stdout_text(), with);
            if (!blessed.text) {
                outcome.refused.push_back(where + ": output: " + not_rewritten(blessed.why_not));
                continue;
            }
            // Replaces the bytes of the old output lines only; the command line and the rest of
            // the block lie outside the range.
            BlessChange change{where, step.output_begin, step.output_end,
                               rendered_output_lines(*blessed.text, line_end)};
            // Read back alone: an output line the reader takes for a command, a status or the
            // end of the block cannot stand in a transcript. A command's output lines are its
            // own, so any choice of the changes that read back alone reads back too.
            const auto again = parse_transcript(apply_changes(text, {&change}), name);
            const auto* reread = std::get_if<Transcript>(&again);
            // An output line read as a command raises the number of commands, and one read as a
            // status or block end cuts the output short, so both are compared. The count is tested
            // first, which also keeps commands[k] in range.
            if (reread == nullptr || reread->commands.size() != transcript.commands.size() ||
                reread->commands[k].output != *blessed.text) {
                outcome.refused.push_back(
                    where + ": output: " +
                    not_rewritten("the tool's output holds a line a transcript cannot show as "
                                  "output (a command, a `? N` line or the block's end)"));
                // Only this output is given up; later commands still run and can be blessed.
                continue;
            }
            changes.push_back(std::move(change));
        }
    } catch (const CheckStop& stop) {
        // Unlike in a case file, the changes gathered before the stop are still stored below, as
        // each was read back when it was found.
        outcome.refused.push_back(name + ": " + stop.what());
    }
    if (!changes.empty()) {
        // Built while `text` and `changes` are still whole; the next line moves both into the
        // outcome.
        std::string wanted = apply_all(text, changes);
        outcome.rewrites.push_back({path, std::move(text), std::move(wanted), std::move(changes)});
    }
    return outcome;
}

}  // namespace golden_live

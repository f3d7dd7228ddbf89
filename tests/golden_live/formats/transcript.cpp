// Console transcripts in Markdown: reading the ```console blocks into commands and output.
#include "transcript.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "text.h"
#include "text_match.h"

namespace golden_live {
namespace {

// Reads the console blocks of a Markdown text into commands with their arguments, input, expected
// status and output. parse_transcript cuts the text into lines and hands them in order to a
// TranscriptReader, which chooses a step by its state: outside a block, within a here-document, or
// at a command or result line. The free functions parse a fence or a command line and report where
// a fault lies, which the reader turns into a FormatError; the first one ends the reading. Jobs
// may run on from block to block, so finish must follow the last line to catch those left open.
bool is_fence_open(std::string_view line) {
    if (!line.starts_with("```console")) return false;
    // After the ten characters of the opening, the line must end or go on with a blank or a
    // carriage return, so a fence for a language whose name merely begins with console opens no
    // block.
    return line.size() == 10 || line[10] == ' ' || line[10] == '\t' || line[10] == '\r';
}

// What the words after `console` on an opening fence say of the block.
struct FenceOptions {
    // Stays empty when the fence names no platform; each command of the block gets a copy, and a
    // job's commands are compared by it.
    std::vector<std::string> platforms;
    std::optional<std::chrono::milliseconds> time_limit;
    /// expected_failure= and reason=; the command it names is checked once the block ends.
    std::optional<TranscriptKnownFailure> expected_failure;
    // Kept because the command's number can be judged only at the block's end, when the fence line
    // is no longer at hand to point into.
    std::uint32_t expected_failure_column = 0;
};

constexpr std::string_view fence_words =
    "a console block's fence takes only platforms=<name>,... (linux, macos, windows, posix), "
    "time_limit=<duration> and expected_failure=<N>:status|output with reason=\"...\", each once";

// The carriage return counts as a blank because the opening fence is parsed before take strips it;
// otherwise the last option on a fence with a CRLF line end would carry it in its value.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The command number and part of `expected_failure=2:output`, or nothing.
std::optional<TranscriptKnownFailure> known_failure_of(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view number = value.substr(0, colon);
    const std::string_view part = value.substr(colon + 1);
    // At most five digits are taken, so the value is 99999 at most and neither stoul nor the cast
    // to 32 bits can overflow. The digit check also keeps out signs and blanks, which stoul would
    // accept in front.
    if (number.empty() || number.size() > 5 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    TranscriptKnownFailure known;
    known.command = static_cast<std::uint32_t>(std::stoul(std::string(number)));
    // Commands are counted from 1, and close_block subtracts 1 to get an index, so a zero must not
    // get through.
    if (known.command == 0) return std::nullopt;
    if (part == "status") {
        known.part = TranscriptKnownFailure::Part::status;
    } else if (part == "output") {
        known.part = TranscriptKnownFailure::Part::output;
    } else {
        return std::nullopt;
    }
    return known;
}

// The words after `console` on an opening fence: `platforms=<name>,<name>...`,
// `time_limit=<duration>`, and `expected_failure=<N>:<part>` with `reason=<text>` (in double
// quotes when it holds a blank), each at most once. An error gives its column (1-based) and what
// is wrong.
std::variant<FenceOptions, std::pair<std::uint32_t, std::string>> fence_options(
    std::string_view line) {
    using Error = std::pair<std::uint32_t, std::string>;
    FenceOptions options;
    bool has_platforms = false;
    std::optional<std::string> reason;
    std::uint32_t reason_column = 0;
    // Starts just past the ten characters that is_fence_open has matched, so the line must have
    // passed that check first.
    std::size_t at = 10;
    while (at < line.size()) {
        if (is_blank(line[at])) {
            ++at;
            continue;
        }
        // A word ends at a blank outside double quotes.
        std::size_t end = at;
        // Jumping from a quote to its partner keeps the blanks between them in the word:
        // reason="issue 31: slow" is one word, not three.
        while (end < line.size() && !is_blank(line[end])) {
            if (line[end] == '"') {
                const std::size_t close = line.find('"', end + 1);
                if (close == std::string_view::npos)
                    return Error{static_cast<std::uint32_t>(end + 1),
                                 "the quote opened here is not closed on the fence"};
                end = close;
            }
            ++end;
        }
        const std::string_view word = line.substr(at, end - at);
        const auto column = static_cast<std::uint32_t>(at + 1);
        at = end;
        constexpr std::string_view platforms_key = "platforms=";
        constexpr std::string_view limit_key = "time_limit=";
        constexpr std::string_view known_key = "expected_failure=";
        constexpr std::string_view reason_key = "reason=";
        // A repeated option fails the second half of its condition, falls through the other
        // branches and ends at the general fence error below. That is how each option is held to
        // one use.
        if (word.starts_with(limit_key) && !options.time_limit) {
            options.time_limit = time_limit_of(word.substr(limit_key.size()));
            if (!options.time_limit)
                return Error{column, "time_limit must be " + std::string(time_limit_rule)};
            continue;
        }
        if (word.starts_with(known_key) && !options.expected_failure) {
            options.expected_failure = known_failure_of(word.substr(known_key.size()));
            if (!options.expected_failure)
                return Error{column,
                             "expected_failure=<N>:status or <N>:output names the command of the "
                             "block (counted from 1) and what of it is known to fail"};
            options.expected_failure_column = column;
            continue;
        }
        if (word.starts_with(reason_key) && !reason) {
            std::string_view text = word.substr(reason_key.size());
            // Only a pair that encloses the whole text is taken off, so a quote found afterwards
            // stands inside the text or around a part of it, and is refused.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            if (text.find('"') != std::string_view::npos)
                return Error{column,
                             "reason is one word or one text in double quotes, with no quote "
                             "inside: reason=\"issue 31: ...\""};
            if (text.empty())
                return Error{column,
                             "reason says why the command is known to fail: reason=\"issue 31: "
                             "...\""};
            reason = std::string(text);
            reason_column = column;
            continue;
        }
        if (!word.starts_with(platforms_key) || has_platforms)
            return Error{column, std::string(fence_words)};
        has_platforms = true;
        std::string_view names = word.substr(platforms_key.size());
        while (true) {
            // With no comma left, find gives npos and substr takes the rest as the last name. For
            // platforms=linux,macos the loop takes linux, drops six characters, takes macos and
            // stops.
            const std::size_t comma = names.find(',');
            const std::string_view name = names.substr(0, comma);
            if (std::find(std::begin(platform_names), std::end(platform_names), name) ==
                std::end(platform_names))
                return Error{column, "platforms holds '" + std::string(name) +
                                         "'; a platform is linux, macos, windows or posix"};
            options.platforms.emplace_back(name);
            if (comma == std::string_view::npos) break;
            names.remove_prefix(comma + 1);
        }
    }
    // The pairing is checked after all words are read, so reason may stand before or after
    // expected_failure on the fence.
    if (options.expected_failure && !reason)
        return Error{options.expected_failure_column,
                     "expected_failure needs a reason=\"...\" saying why the command fails (the "
                     "issue that tracks it)"};
    if (reason && !options.expected_failure)
        return Error{reason_column,
                     "reason goes with expected_failure=<N>:status or <N>:output, which it "
                     "explains"};
    // The reason is certain to be set here: an expected_failure without one has returned above.
    if (options.expected_failure) options.expected_failure->reason = std::move(*reason);
    return options;
}

// Trailing spaces and a carriage return are ignored, but a blank before the backticks or a word
// after them makes the line an ordinary one of the block.
bool is_fence_close(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return line == "```";
}

// Characters split_words refuses when they stand unquoted and unescaped, wherever in a word they
// are.
constexpr std::string_view shell_operators = "|&;<>()$`*?[";

bool is_word_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A here-document that ends a command: ` <<'WORD'`. Its place in the command (0-based) and its
// word; the word empty when `<<` ends the command without a quoted word after it.
struct HereDocument {
    std::size_t at = 0;
    std::string word;
};

// Returns nothing when the command does not end in a here-document. The text then goes whole to
// split_words, which refuses an unquoted < and keeps a quoted one as part of an argument.
std::optional<HereDocument> here_document(std::string_view command) {
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
        command.remove_suffix(1);
    // The last << is the one that counts, since a here-document must end the command.
    const std::size_t at = command.rfind("<<");
    if (at == std::string_view::npos ||
        (at > 0 && command[at - 1] != ' ' && command[at - 1] != '\t'))
        return std::nullopt;
    std::string_view rest = command.substr(at + 2);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // More than two characters are needed so that at least one stands between the quotes; an empty
    // word could not be told from the unquoted case.
    const bool quoted = rest.size() > 2 && rest.front() == '\'' && rest.back() == '\'';
    if (quoted) rest = rest.substr(1, rest.size() - 2);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), is_word_character))
        return std::nullopt;
    return HereDocument{at, quoted ? std::string(rest) : std::string()};
}

// A last `&`, set apart by a blank: the command runs in the background. Returns the command
// without it, or nothing when it has none.
std::optional<std::string_view> without_background_mark(std::string_view command) {
    // Blanks after the mark are dropped first, so a command ending in "& " still runs in the
    // background.
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t'))
        command.remove_suffix(1);
    if (command.size() < 2 || command.back() != '&') return std::nullopt;
    // A mark that touches the word before it, as in "live&", is not taken here; it stays in the
    // text, and split_words refuses it as a shell operator.
    const char before = command[command.size() - 2];
    if (before != ' ' && before != '\t') return std::nullopt;
    return command.substr(0, command.size() - 1);
}

// `%N`, a job's number as kill and wait take it.
std::optional<std::uint32_t> job_number(std::string_view word) {
    if (!word.starts_with('%')) return std::nullopt;
    const auto number = parse_i32(word.substr(1));
    const auto* value = std::get_if<std::int32_t>(&number);
    // Jobs are numbered from 1, so zero and negative numbers name none, and the cast to unsigned
    // loses nothing.
    if (value == nullptr || *value < 1) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// The signal `-TERM` or `-SIGTERM` names, among those a run may send.
std::optional<ChildSignal> signal_option(std::string_view word) {
    if (!word.starts_with('-')) return std::nullopt;
    word.remove_prefix(1);
    // The prefix is optional: -SIGTERM and -TERM both look up TERM.
    if (word.starts_with("SIG")) word.remove_prefix(3);
    return signal_named(word);
}

// Lists the signals for an error message in the form kill takes them, each name without its first
// three characters and with a dash, so SIGTERM would show as -TERM.
std::string sendable_signals() {
    std::string names;
    for (const ChildSignal signal : child_signals)
        names += (names.empty() ? "-" : ", -") + std::string(child_signal_name(signal).substr(3));
    return names;
}

}  // namespace

// Tests each line for an opening fence and stops at the first. It checks neither the fence's
// options nor the block, so a text it accepts may still fail in parse_transcript.
bool has_console_block(std::string_view text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        if (is_fence_open(text.substr(at, end == std::string_view::npos ? end : end - at)))
            return true;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

// Splits a line the way a shell would as far as blanks, quotes and backslashes go, and refuses
// what a shell would expand or act on. An error carries the 0-based offset of the character at
// fault.
std::variant<std::vector<std::string>, std::pair<std::size_t, std::string>> split_words(
    std::string_view line) {
    using Error = std::pair<std::size_t, std::string>;
    std::vector<std::string> words;
    // Unset means no word has begun, which differs from a word that is empty so far: '' sets it
    // and yields an empty argument, while blanks alone yield nothing.
    std::optional<std::string> word;
    std::size_t k = 0;
    while (k < line.size()) {
        const char c = line[k];
        if (c == ' ' || c == '\t') {
            if (word) words.push_back(std::move(*word));
            word.reset();
            ++k;
        } else if (c == '\'') {
            // Everything up to the next single quote is literal, backslashes included. The text
            // joins the current word, so a'b c'd gives the one word ab cd.
            const std::size_t end = line.find('\'', k + 1);
            if (end == std::string_view::npos) return Error{k, "unclosed single quote"};
            if (!word) word.emplace();
            word->append(line.substr(k + 1, end - k - 1));
            k = end + 1;
        } else if (c == '"') {
            if (!word) word.emplace();
            std::size_t at = k + 1;
            while (true) {
                if (at >= line.size()) return Error{k, "unclosed double quote"};
                const char d = line[at];
                if (d == '"') break;
                if (d == '$' || d == '`')
                    return Error{at, "'" + std::string(1, d) +
                                         "' would be expanded by a shell; "
                                         "transcripts are never run by one: quote it with ''"};
                // Within double quotes a backslash escapes only $, a backquote, a double quote and
                // itself. Before another character it is kept, so "\n" stays a backslash and an n.
                if (d == '\\' && at + 1 < line.size() &&
                    std::string_view("$`\"\\").find(line[at + 1]) != std::string_view::npos) {
                    *word += line[at + 1];
                    at += 2;
                    continue;
                }
                *word += d;
                ++at;
            }
            k = at + 1;
        } else if (c == '\\') {
            // Outside quotes a backslash makes the next character literal, whatever it is, so
            // there has to be one. There is no continuation onto a next line.
            if (k + 1 >= line.size()) return Error{k, "a backslash at the end of the line"};
            if (!word) word.emplace();
            *word += line[k + 1];
            k += 2;
        } else if (shell_operators.find(c) != std::string_view::npos ||
                   (!word && (c == '#' || c == '~'))) {
            return Error{k, "'" + std::string(1, c) +
                                "' means more than a word to a shell; transcripts are never run "
                                "by one: quote it"};
        } else {
            if (!word) word.emplace();
            *word += c;
            ++k;
        }
    }
    // The last word has no blank after it to push it, so it is added here.
    if (word) words.push_back(std::move(*word));
    return words;
}

namespace {

// Reads a Markdown text's console blocks a line at a time: each step below takes the lines of
// one kind (a fence, a here-document's line, a `$` line, a status or output line) and says,
// as a FormatError at its place, what is wrong, if anything.
class TranscriptReader {
  public:
    // The path is set before any line is read because every error built by the reader carries it.
    explicit TranscriptReader(std::string_view path) { transcript_.path = std::string(path); }

    // Takes one line without its newline, its 1-based number, and the offset of the line after it.
    // The order of the tests matters: each one assumes that those before it did not apply.
    std::optional<FormatError> take(std::string_view line, std::uint32_t number, std::size_t next) {
        number_ = number;
        next_ = next;
        if (!in_block_) return is_fence_open(line) ? open_block(line) : std::nullopt;
        // Tested before the here-document, so a closing fence ends the block even there. An input
        // line of three backticks cannot be written, and an unclosed here-document is reported at
        // its own block.
        if (is_fence_close(line)) return close_block();
        // Only the text loses the carriage return; next_ still counts it, so offsets into a file
        // with CRLF line ends stay right.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Comes before the command test, so an input line that begins with "$ " is input and not a
        // new command.
        if (!here_word_.empty()) return here_document_line(line);
        if (line.starts_with("$ ")) return command_line(line);
        return result_line(line);
    }

    // What is left open at the end of the text, if anything.
    std::optional<FormatError> finish() {
        if (!here_word_.empty())
            return error(here_line_, 1,
                         "the here-document is not closed with a line " + here_word_);
        if (in_block_) return error(block_line_, 1, "the console block is not closed with ```");
        // Checked only at the end of the text, because a job may be started in one block and
        // waited for in a later one. The job with the lowest number is the one reported.
        if (!running_jobs_.empty()) {
            const auto& [job, index] = *running_jobs_.begin();
            return error(transcript_.commands[index].line, 1,
                         "job %" + std::to_string(job) + " is never waited for: `wait %" +
                             std::to_string(job) + "` judges how it ended");
        }
        return std::nullopt;
    }

    Transcript take_transcript() { return std::move(transcript_); }

  private:
    FormatError error(std::uint32_t line, std::uint32_t column, std::string what) const {
        return FormatError{transcript_.path, line, column, std::move(what)};
    }

    std::optional<FormatError> open_block(std::string_view line) {
        auto options = fence_options(line);
        if (auto* wrong = std::get_if<std::pair<std::uint32_t, std::string>>(&options))
            return error(number_, wrong->first, wrong->second);
        // Replaces the options as a whole, so no platform, limit or expected failure carries over
        // from the block before.
        block_options_ = std::get<FenceOptions>(std::move(options));
        in_block_ = true;
        block_line_ = number_;
        // The index the block's first command will have; close_block counts the fence's command
        // number from here.
        block_first_ = transcript_.commands.size();
        status_allowed_ = false;
        return std::nullopt;
    }

    // The block's end: the command its fence names as known to fail gets its expected_failure.
    std::optional<FormatError> close_block() {
        if (!here_word_.empty())
            return error(here_line_, 1,
                         "the here-document is not closed with a line " + here_word_ +
                             " before the block ends");
        in_block_ = false;
        auto& known = block_options_.expected_failure;
        if (!known) return std::nullopt;
        // Counts this block's commands alone. If four commands came before and the fence says
        // expected_failure=2:output, at least two are needed, and the one at index 4 + 2 - 1 = 5
        // is marked.
        const std::size_t count = transcript_.commands.size() - block_first_;
        if (known->command > count)
            return error(block_line_, block_options_.expected_failure_column,
                         "expected_failure names command " + std::to_string(known->command) +
                             ", but the block has " + std::to_string(count));
        TranscriptCommand& named = transcript_.commands[block_first_ + known->command - 1];
        // A background command and a kill have no result of their own to fail, so the mark must go
        // on the wait.
        if (named.action == TranscriptAction::background || named.action == TranscriptAction::kill)
            return error(block_line_, block_options_.expected_failure_column,
                         "expected_failure names command " + std::to_string(known->command) +
                             " (line " + std::to_string(named.line) +
                             "), which shows no status and no output; a job shows its own at "
                             "its `wait`");
        known->line = block_line_;
        named.expected_failure = std::move(*known);
        // Moving out of an optional leaves it set, so it is emptied by hand.
        known.reset();
        return std::nullopt;
    }

    // Input lines belong to the last command in the list, the one that opened the here-document,
    // since no other command can be added until the closing word is read.
    std::optional<FormatError> here_document_line(std::string_view line) {
        TranscriptCommand& command = transcript_.commands.back();
        if (line == here_word_) {
            here_word_.clear();
            // The expected result starts after the closing word, so the range moves past the input
            // and a status line is allowed from here.
            command.output_begin = command.output_end = next_;
            status_allowed_ = true;
        } else {
            command.input.append(line);
            command.input += '\n';
        }
        return std::nullopt;
    }

    // A `$` line: the tool run in the foreground or the background, or kill or wait of a job.
    std::optional<FormatError> command_line(std::string_view line) {
        TranscriptCommand command;
        command.line = number_;
        command.shown = std::string(line.substr(2));
        std::string_view words_text = line.substr(2);
        // The background mark is taken off first, so that a here-document written before it
        // becomes the end of the command and can be found.
        const auto foreground = without_background_mark(words_text);
        if (foreground) words_text = *foreground;
        if (const auto here = here_document(words_text)) {
            if (here->word.empty())
                return error(number_, static_cast<std::uint32_t>(here->at + 3),
                             "a here-document's word is quoted (<<'EOF'), so that its lines are "
                             "taken as written");
            // Setting the word switches take to reading input from the next line on. job_command
            // also looks at it, to refuse input for kill and wait.
            here_word_ = here->word;
            here_line_ = number_;
            words_text = words_text.substr(0, here->at);
        }
        auto split = split_words(words_text);
        // The offset is 0-based and counted after "$ ", so 3 turns it into a column: an unclosed
        // quote at offset 7 of "vantle 'x" stands in column 10 of the line.
        if (auto* wrong = std::get_if<std::pair<std::size_t, std::string>>(&split))
            return error(number_, static_cast<std::uint32_t>(wrong->first + 3), wrong->second);
        auto& words = std::get<std::vector<std::string>>(split);
        command.platforms = block_options_.platforms;
        command.time_limit = block_options_.time_limit;
        command.block_line = block_line_;
        if (!words.empty() && (words.front() == "kill" || words.front() == "wait")) {
            if (auto wrong = job_command(words, foreground.has_value(), command)) return wrong;
        } else if (words.empty() || words.front() != "vantle") {
            return error(number_, 3,
                         "a transcript's command runs vantle (`$ vantle live ...`, ending in ` &` "
                         "to run it in the background), or kill or wait a job");
        } else {
            command.arguments.assign(words.begin() + 1, words.end());
            if (foreground) {
                command.action = TranscriptAction::background;
                // One more than the highest running job. With 1 and 2 running and 1 waited for,
                // the next is 3; once none runs, numbering starts at 1 again.
                command.job = running_jobs_.empty() ? 1 : running_jobs_.rbegin()->first + 1;
                // The command is not in the list yet; the current size is the index it gets when
                // it is pushed below.
                running_jobs_.emplace(command.job, transcript_.commands.size());
            }
        }
        // The output's byte range starts empty, right after the command line. A closing
        // here-document word or a status line moves it on, and output lines extend its end.
        command.output_begin = command.output_end = next_;
        transcript_.commands.push_back(std::move(command));
        // With a here-document open, the next line is input, so a status may come only after its
        // closing word.
        status_allowed_ = here_word_.empty();
        return std::nullopt;
    }

    // `kill -SIG %N` or `wait %N`: a job running in a block of the same platforms.
    std::optional<FormatError> job_command(const std::vector<std::string>& words,
                                           bool in_background, TranscriptCommand& command) {
        const bool kill = words.front() == "kill";
        const std::string usage = kill ? "`kill -TERM %N`" : "`wait %N`";
        if (in_background || !here_word_.empty())
            return error(number_, 3,
                         words.front() + " takes no input and runs in the foreground: " + usage);
        command.action = kill ? TranscriptAction::kill : TranscriptAction::wait;
        std::size_t next = 1;
        // The signal is optional: in "kill %2" the word after kill does not begin with a dash, and
        // the command keeps the signal it was made with.
        if (kill && words.size() > 1 && words[1].starts_with('-')) {
            const auto signal = signal_option(words[1]);
            if (!signal)
                return error(
                    number_, 8,
                    "kill sends one of " + sendable_signals() + ", got '" + words[1] + "'");
            command.signal = *signal;
            next = 2;
        }
        // The job must be the last word, so "wait %1 %2" is refused: next is 1, and 1 + 1 is not
        // the 3 words there are.
        const auto job =
            next + 1 == words.size() ? job_number(words[next]) : std::optional<std::uint32_t>();
        if (!job) return error(number_, 3, words.front() + " names one job: " + usage);
        const auto found = running_jobs_.find(*job);
        if (found == running_jobs_.end())
            return error(number_, 3,
                         "no job %" + std::to_string(*job) +
                             " runs here: a command ending in ` &` starts one, and its `wait` "
                             "ends it");
        const TranscriptCommand& started = transcript_.commands[found->second];
        // If the platforms differed, one of them could run the kill or wait without the job, or
        // the job without its wait. The lists must match in order too.
        if (started.platforms != command.platforms)
            return error(number_, 3,
                         words.front() + " %" + std::to_string(*job) +
                             " stands in a block of other platforms than its job (line " +
                             std::to_string(started.line) + ")");
        command.job = *job;
        command.job_command = found->second;
        // Only wait ends a job here. After a kill it stays in the map, so a wait is still required
        // and its number is not given out again.
        if (!kill) running_jobs_.erase(found);
        return std::nullopt;
    }

    // A line after a command: its `? N` or `? SIGNAME` status right after it, else its output.
    std::optional<FormatError> result_line(std::string_view line) {
        // A last command that stands above the block's fence belongs to an earlier block, and must
        // not take this line as its output.
        if (transcript_.commands.empty() || transcript_.commands.back().line < block_line_)
            return error(number_, 1, "a console block starts with a command: `$ vantle ...`");
        TranscriptCommand& command = transcript_.commands.back();
        if (command.action == TranscriptAction::background)
            return error(number_, 1,
                         "a command in the background shows its status and output after its "
                         "`wait %" +
                             std::to_string(command.job) + "`");
        if (command.action == TranscriptAction::kill)
            return error(number_, 1, "kill shows no status and no output");
        if (status_allowed_ && line.starts_with("? ")) return status_line(line, command);
        // The first output line closes the chance for a status, so a later line that begins with
        // "? " is plain output.
        status_allowed_ = false;
        return output_line(line, command);
    }

    std::optional<FormatError> status_line(std::string_view line, TranscriptCommand& command) {
        if (line.starts_with("? SIG")) {
            const std::string_view name = line.substr(2);
            if (std::find(std::begin(ending_signal_names), std::end(ending_signal_names), name) ==
                std::end(ending_signal_names))
                return error(number_, 3,
                             "`? SIGNAME` names the signal the tool died of: SIGHUP, SIGINT, "
                             "SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGKILL, SIGUSR1, "
                             "SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM or SIGTERM");
            command.status_signal = std::string(name);
        } else {
            const auto code = parse_i32(line.substr(2));
            const auto* value = std::get_if<std::int32_t>(&code);
            if (value == nullptr)
                return error(number_, 3,
                             "`? N` gives the exit status as a whole number (`? SIGTERM` a death "
                             "by a signal)");
            command.status = *value;
        }
        // The status line is not part of the output, so the range starts again after it. A second
        // status line in a row is read as output.
        command.output_begin = command.output_end = next_;
        status_allowed_ = false;
        return std::nullopt;
    }

    std::optional<FormatError> output_line(std::string_view line, TranscriptCommand& command) {
        if (line == no_final_line_end) {
            // The marker says that the line before it had no newline, so there must be such a line
            // and it must not be marked already.
            if (command.output.empty() || command.output.back() != '\n')
                return error(number_, 1,
                             "`" + std::string(no_final_line_end) + "` follows an output line");
            // Output without a final newline is also the sign that the marker was seen; every
            // other output line leaves one at the end, which is what the check below relies on.
            command.output.pop_back();
            command.output_end = next_;
            return std::nullopt;
        }
        if (!command.output.empty() && command.output.back() != '\n')
            return error(number_, 1,
                         "output continues after `" + std::string(no_final_line_end) + "`");
        if (const auto fault = check_expected_text(line, {}))
            return error(number_, static_cast<std::uint32_t>(fault->column), fault->what);
        command.output.append(line);
        command.output += '\n';
        // The end covers the line's own newline, and the marker's line when there is one, so the
        // range holds everything shown as output.
        command.output_end = next_;
        return std::nullopt;
    }

    Transcript transcript_;
    std::uint32_t number_ = 0;  ///< of the line being read
    std::size_t next_ = 0;      ///< the offset of the line after it
    bool in_block_ = false;
    std::uint32_t block_line_ = 0;
    FenceOptions block_options_;
    // An index and not a pointer, since the list of commands may move in memory as it grows.
    std::size_t block_first_ = 0;  ///< the index of the block's first command
    std::string here_word_;        ///< the word that closes the here-document being read, if any
    std::uint32_t here_line_ = 0;
    bool status_allowed_ = false;
    /// The jobs started and not yet waited for: number, index of the command.
    std::map<std::uint32_t, std::size_t> running_jobs_;
};

}  // namespace

std::variant<Transcript, FormatError> parse_transcript(std::string_view text,
                                                       std::string_view path) {
    TranscriptReader reader(path);
    std::uint32_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // A last line without a newline is read to the end of the text.
        const std::string_view line =
            text.substr(at, end == std::string_view::npos ? end : end - at);
        // Moved on before the line is read, because the reader needs the offset after it: "a\nb"
        // gives 2 and then 3. A text that ends in a newline gives no extra empty line.
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (auto wrong = reader.take(line, ++number, at)) return std::move(*wrong);
    }
    if (auto wrong = reader.finish()) return std::move(*wrong);
    return reader.take_transcript();
}

}  // namespace golden_live

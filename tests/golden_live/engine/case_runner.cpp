// Running a case file or a Markdown file's transcripts, and judging what the tool did.
#include "case_runner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>
#include <variant>

#include "build_settings.h"
#include "check_failure.h"
#include "failing_calls.h"
#include "fixture_files.h"
#include "home_fixtures.h"
#include "json_contains.h"
#include "json_reading.h"
#include "line_diff.h"
#include "outcome.h"
#include "platform.h"
#include "sandbox_home.h"
#include "text.h"
#include "tool_run.h"
#include "transcript.h"
#include "unordered_lines.h"

namespace golden_live {
namespace {

// The lines of `text` from line `first` (0-based), at most `count` of them and about `bytes`.
std::string_view window(std::string_view text, std::size_t first, std::size_t count,
                        std::size_t bytes) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < first && at < text.size(); ++k) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    std::size_t stop = at;
    for (std::size_t k = 0; k < count && stop < text.size() && stop - at < bytes; ++k) {
        const std::size_t end = text.find('\n', stop);
        stop = end == std::string_view::npos ? text.size() : end + 1;
    }
    return text.substr(at, stop - at);
}

// Stops the case with `message` under the case's name; `details` says which streams it shows.
[[noreturn]] void fail_case(std::string_view source, const std::string& message,
                            FailureDetails details = {}) {
    stop_check(std::string(source) + ": " + message, details);
}

// How `actual` misses the expected text `what`, with a bounded diff (or, for lines in any
// order, the lines of each side left unpaired), if it does.
std::optional<std::string> text_problem(std::string_view what, std::string_view expected,
                                        std::string_view actual, const MatchSubstitutions& with,
                                        bool unordered = false) {
    if (unordered) {
        const UnorderedMatch match = match_unordered_lines(expected, actual, with);
        if (match.matched) return std::nullopt;
        return std::string(what) + " does not match what the tool gave, lines in any order\n" +
               describe_unordered_miss(match);
    }
    const TextMatch match = match_text(expected, actual, with);
    if (match.matched) return std::nullopt;
    std::string note;
    if (const auto words = words_of_no_token(expected, with); !words.empty()) {
        std::string listed;
        for (const std::string& word : words) listed += (listed.empty() ? "" : ", ") + word;
        note = "note: " + listed + (words.size() == 1 ? " names" : " name") +
               " no token here, so it is matched as text (the tokens: " + token_names(with) + ")\n";
    }
    return std::string(what) + " does not match what the tool gave\n" + note +
           bounded_text_diff(match.aligned, actual, "expected", "actual");
}

}  // namespace

std::string bounded_text_diff(std::string_view aligned, std::string_view actual,
                              std::string_view expected_label, std::string_view actual_label) {
    // Lines both sides share at the start need no diff: start three lines before the first
    // difference, and take a window of each side from there.
    std::size_t same_lines = 0;
    std::size_t at = 0;
    while (at < aligned.size() && at < actual.size()) {
        const std::size_t a = aligned.find('\n', at);
        const std::size_t b = actual.find('\n', at);
        if (a != b || a == std::string_view::npos ||
            aligned.substr(at, a - at) != actual.substr(at, b - at))
            break;
        at = a + 1;
        ++same_lines;
    }
    const std::size_t first = same_lines > 3 ? same_lines - 3 : 0;
    constexpr std::size_t lines = 400;
    constexpr std::size_t bytes = 64 * 1024;
    const std::string_view left = window(aligned, first, lines, bytes);
    const std::string_view right = window(actual, first, lines, bytes);
    std::string out;
    if (first > 0) out += "(the first " + std::to_string(first) + " lines are the same)\n";
    out += unified_diff(left, right, expected_label, actual_label);
    const std::size_t left_end =
        static_cast<std::size_t>(left.data() - aligned.data()) + left.size();
    const std::size_t right_end =
        static_cast<std::size_t>(right.data() - actual.data()) + right.size();
    if (left_end < aligned.size() || right_end < actual.size())
        out += "\n(the diff stops after " + std::to_string(lines) + " lines or " +
               std::to_string(bytes / 1024) + " KiB of each side)";
    return out;
}

namespace {

// The first fixture of the case that only a POSIX system lays (a link, a FIFO, a mode): its
// line and what it is.
// Whether two variable names are one, ASCII case aside: as Windows compares them, and as no
// two of the names a clean environment keeps differ on a POSIX system.
bool same_variable(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<std::tuple<std::string, std::uint32_t, std::string>> posix_only_fixture(
    const CaseFile& c) {
    for (const FileFixture& file : c.files) {
        const std::string& where = file.file.empty() ? c.path : file.file;
        if (file.kind == FileFixture::Kind::link)
            return std::tuple(where, file.line, std::string("files: symbolic links are made"));
        if (file.kind == FileFixture::Kind::fifo)
            return std::tuple(where, file.line, std::string("files: FIFOs are made"));
        if (file.mode) return std::tuple(where, file.line, std::string("files: modes are set"));
    }
    if (!c.modes.empty())
        return std::tuple(c.path, c.modes.front().line, std::string("modes are set"));
    for (const auto& [tree, what] :
         {std::pair{&c.tree_in, "tree_in"}, std::pair{&c.tree_out, "expect.tree_out"}}) {
        if (!*tree) continue;
        for (const TreeEntry& entry : (*tree)->entries) {
            if (entry.kind != TreeEntry::Kind::link && entry.kind != TreeEntry::Kind::fifo)
                continue;
            return std::tuple(c.path, (*tree)->line != 0 ? (*tree)->line : c.args.line,
                              std::string(what) + ": " + (*tree)->source + "/" + entry.path +
                                  " is " + std::string(tree_kind_name(entry.kind)) + ", and " +
                                  (entry.kind == TreeEntry::Kind::link ? "links" : "FIFOs") +
                                  " are made and judged");
        }
    }
    return std::nullopt;
}

// The tool's environment when the case asks for a clean one: every variable of the suite's
// removed but those kept, and the fixed ones set.
void clean_environment(Command& command) {
    const auto kept = [](const std::string& name) {
        const std::string_view view(name);
        return std::any_of(std::begin(clean_environment_kept), std::end(clean_environment_kept),
                           [&](std::string_view keep) { return same_variable(view, keep); }) ||
               std::any_of(std::begin(clean_environment_kept_prefixes),
                           std::end(clean_environment_kept_prefixes), [&](std::string_view prefix) {
                               return view.size() >= prefix.size() &&
                                      same_variable(view.substr(0, prefix.size()), prefix);
                           });
    };
    for (std::string& name : environment_names()) {
        const bool given = std::any_of(command.environment.begin(), command.environment.end(),
                                       [&](const auto& entry) { return entry.first == name; });
        if (!kept(name) && !given) command.environment_removed.push_back(std::move(name));
    }
    for (const auto& [name, value] : clean_environment_set) {
        std::erase_if(command.environment,
                      [&, n = name](const auto& entry) { return entry.first == n; });
        command.environment.emplace_back(name, value);
    }
}

// The file and line of the first fixture that sets a mode (line 0: none does).
std::pair<std::string, std::uint32_t> first_mode_place(const CaseFile& c) {
    for (const FileFixture& file : c.files)
        if (file.mode) return {file.file.empty() ? c.path : file.file, file.line};
    return {c.path, c.modes.empty() ? 0 : c.modes.front().line};
}

}  // namespace

Command case_command(const CaseFile& c, const std::filesystem::path& home) {
    if (!is_posix_platform()) {
        if (const auto fixture = posix_only_fixture(c)) {
            const auto& [file, line, what] = *fixture;
            const FailurePlace at_fixture(file, static_cast<int>(line));
            stop_check(file + ":" + std::to_string(line) + ": " + what +
                       " on POSIX systems only; give the case platforms = [\"posix\"]");
        }
    }
    if (c.tree_in) {
        const FailurePlace at_tree(c.path,
                                   static_cast<int>(c.tree_in->line != 0 ? c.tree_in->line : 1));
        lay_tree_inside_home(home, c.tree_in->entries);
    }
    for (const auto& relative : c.directories) make_directory_inside_home(home, relative);
    for (const FileFixture& file : c.files) {
        if (file.file.empty()) {
            lay_inside_home(home, file);
            continue;
        }
        // A fixture a folder gives stops the case at its own place.
        const FailurePlace at_fixture(file.file, static_cast<int>(file.line));
        lay_inside_home(home, file);
    }
    if (c.registry)
        write_inside_home(
            home, registry_fixture_path,
            registry_json(*c.registry, c.registry_file.empty() ? c.path : c.registry_file));
    const std::filesystem::path working_directory =
        c.cwd && !c.cwd->empty() ? make_directory_inside_home(home, *c.cwd) : home;
    for (const ModeFixture& mode : c.modes)
        set_mode_or_stop(inside_home(home, mode.path), mode.mode);

    Command command = live_command(home);
    // Cases run by the thousand: a run's own thread drains it, with no reader threads to start.
    command.drain = Drain::calling_thread;
    command.arguments = c.args.value;
    command.input = c.stdin_text;
    if (c.clean_env.value) clean_environment(command);
    for (const auto& name : c.env_remove.value) {
        std::erase_if(command.environment, [&](const auto& entry) { return entry.first == name; });
        command.environment_removed.push_back(name);
    }
    for (const auto& [name, value] : c.env) {
        std::erase_if(command.environment, [&](const auto& entry) { return entry.first == name; });
        command.environment.emplace_back(name, value);
    }
    command.working_directory = working_directory;
    if (c.signal) {
        command.while_running = [signal = *c.signal](RunningChild& child) {
            if (child.wait(signal.after) &&
                (!signal.until_handled || child.wait_until_handled(signal.signal)))
                child.send(signal.signal);
        };
    }
    return command;
}

Command case_run_command(const CaseFile& c, const std::filesystem::path& home,
                         std::optional<TraceFolder>& trace) {
    Command command = case_command(c, home);
    if (!c.fail.value.empty()) {
        trace.emplace();
        command = command_with_failing_calls(std::move(command), c.fail.value,
                                             std::string(strace_path()), home, trace->file());
        if (!trace->kept_when_failed()) show_without_trace_file(command);
    }
    const auto [mode_file, mode_line] = first_mode_place(c);
    if (mode_line == 0) return command;
    return bound_by_modes(std::move(command), mode_file, mode_line);
}

MatchSubstitutions case_substitutions(const std::filesystem::path& home,
                                      std::vector<Redaction> tokens) {
    return {path_text(home), std::string(executable_suffix()), std::move(tokens)};
}

std::vector<Redaction> suite_tokens() {
    return {{"TOOL", tool_binary(), false},
            {"ROOT", std::string(build_settings::project_root()), false}};
}

std::filesystem::path project_folder_settings_path() {
    return path_from_text(build_settings::project_root()) / "tests" / "cases" /
           path_from_text(folder_settings_name);
}

const std::variant<FolderSettings, FormatError>& project_folder_settings() {
    static const std::variant<FolderSettings, FormatError> settings =
        read_folder_settings(project_folder_settings_path());
    return settings;
}

namespace {

// The tokens of a case or transcript: the suite's, the project's folder of cases', its own.
// A folder's settings that do not read stop it, at their place.
std::vector<Redaction> tokens_for(const std::string& name,
                                  const std::vector<Located<Redaction>>& own) {
    const auto& settings = project_folder_settings();
    if (const auto* error = std::get_if<FormatError>(&settings)) {
        const FailurePlace at_settings(error->file, static_cast<int>(error->line));
        stop_check(error->text() + " (the settings of " + name + "'s folder of cases)");
    }
    return tokens_of(suite_tokens(), std::get<FolderSettings>(settings).redactions, own);
}

}  // namespace

std::optional<std::string> written_status(const RunResult& result) {
    if (result.timed_out) return std::nullopt;
    if (result.term_signal == 0) return std::to_string(result.exit_code);
    const std::string_view name = ending_signal_name(result);
    if (name.empty()) return std::nullopt;
    return "\"" + std::string(name) + "\"";
}

std::optional<std::string> status_problem(const ExpectedStatus& status, const RunResult& result) {
    const bool ended = result.term_signal == 0 && !result.timed_out;
    switch (status.kind) {
        case ExpectedStatus::Kind::exit_code:
            if (ended && result.exit_code == status.code) return std::nullopt;
            return "wanted exit code " + std::to_string(status.code) + ", got " +
                   describe_ending(result);
        case ExpectedStatus::Kind::success:
            if (ended && result.exit_code == 0) return std::nullopt;
            return "wanted success, got " + describe_ending(result);
        case ExpectedStatus::Kind::failure:
            if (ended && result.exit_code != 0) return std::nullopt;
            return "wanted a failure (an exit code other than 0), got " + describe_ending(result);
        case ExpectedStatus::Kind::signal:
            if (ending_signal_name(result) == status.signal) return std::nullopt;
            return "wanted death by " + status.signal + ", got " + describe_ending(result);
    }
    return std::nullopt;
}

std::optional<std::string> json_problem(const CaseFile& c, std::string_view stdout_text,
                                        const MatchSubstitutions& with,
                                        std::optional<Json>& document) {
    if (!c.json.value && c.json_absent.value.empty()) return std::nullopt;
    auto parsed = parse_json(trim_white_space(stdout_text));
    if (const auto* error = std::get_if<JsonParseError>(&parsed))
        return "expect.json: stdout is not one JSON document: " + error->plain();
    document = std::get<Json>(std::move(parsed));
    if (c.json.value) {
        auto expected = parse_json(*c.json.value);
        if (const auto* error = std::get_if<JsonParseError>(&expected))
            return "expect.json is not one JSON document: " + error->plain();
        if (auto wrong = json_difference(*document, std::get<Json>(expected), with))
            return "expect.json: " + show_in_message(*wrong);
    }
    for (const auto& pointer : c.json_absent.value) {
        if (json_pointer_exists(*document, pointer))
            return "expect.json_absent: " + show_in_message(pointer) + " is present";
    }
    return std::nullopt;
}

std::optional<std::string> file_problem(const std::filesystem::path& home,
                                        const std::string& relative,
                                        const std::optional<std::string>& content,
                                        const MatchSubstitutions& with, bool unordered) {
    const std::filesystem::path file = inside_home(home, relative);
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, error));
    if (!content) {
        if (!exists) return std::nullopt;
        return "expect.files: " + relative + " should not exist, but does";
    }
    if (!exists) return "expect.files: " + relative + " should exist, but does not";
    const FileRead read = read_file(file);
    if (!read.error.empty()) return "expect.files: cannot read " + relative + ": " + read.error;
    return text_problem("expect.files: " + relative, *content, LenientText(read.bytes).view(), with,
                        unordered);
}

std::optional<std::string> file_content(const std::filesystem::path& home,
                                        const std::string& relative) {
    const std::filesystem::path file = inside_home(home, relative);
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return std::nullopt;
    FileRead read = read_file(file);
    if (!read.error.empty() || !is_valid_utf8(read.bytes)) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<std::string> directory_listing(const std::filesystem::path& home,
                                             const std::string& relative) {
    const std::filesystem::path folder = inside_home(home, relative);
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return std::nullopt;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        names.push_back(path_text(it->path().filename()));
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + "\n";
    return out;
}

std::optional<std::string> directory_problem(const std::filesystem::path& home,
                                             const ExpectedDirectory& expected) {
    const std::filesystem::path folder = inside_home(home, expected.path);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "expect.directories: " + expected.path + " should exist, but does not";
    if (status.type() != std::filesystem::file_type::directory)
        return "expect.directories: " + expected.path + " should be a directory, but is not";
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        names.push_back(path_text(it->path().filename()));
    if (error) return "expect.directories: cannot list " + expected.path + ": " + error.message();
    std::sort(names.begin(), names.end());
    if (names == expected.names) return std::nullopt;
    // Each side's names the other lacks, one a line, as a diff shows them.
    std::string message = "expect.directories: " + expected.path +
                          " does not hold exactly the names the case gives (-expected +actual)";
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(expected.names.begin(), expected.names.end(), names.begin(), names.end(),
                        std::back_inserter(missing));
    std::set_difference(names.begin(), names.end(), expected.names.begin(), expected.names.end(),
                        std::back_inserter(extra));
    for (const std::string& name : missing) message += "\n-" + show_in_message(name);
    for (const std::string& name : extra) message += "\n+" + show_in_message(name);
    return message;
}

std::optional<std::string> tree_problem(const CaseTree& expected, const std::filesystem::path& home,
                                        const std::string& at, const MatchSubstitutions& with,
                                        std::optional<std::vector<TreeEntry>>& actual) {
    const std::string where = at.empty() ? std::string("the home") : "the home's " + at;
    const std::filesystem::path folder = at.empty() ? home : inside_home(home, at);
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return "expect.tree_out: " + where + " should be a folder, but is not";
    std::string_view left_out;
    const std::string_view own = sandbox_settings_path;
    if (at.empty())
        left_out = own;
    else if (own.starts_with(at + "/"))
        left_out = own.substr(at.size() + 1);
    TreeListing listing = list_tree(folder, left_out);
    if (!listing.error.empty())
        return "expect.tree_out: " + where + ": " + listing.error_path + ": " + listing.error;
    const std::vector<TreeEntry>& wanted = expected.entries;
    const std::vector<TreeEntry>& got = listing.entries;
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::vector<std::string> changed;
    std::string diffs;
    constexpr std::size_t most_diffs = 10;
    std::size_t diffs_shown = 0;
    std::size_t w = 0;
    std::size_t g = 0;
    while (w < wanted.size() || g < got.size()) {
        if (g == got.size() || (w < wanted.size() && wanted[w].path < got[g].path)) {
            missing.push_back(wanted[w++].path);
            continue;
        }
        if (w == wanted.size() || got[g].path < wanted[w].path) {
            extra.push_back(got[g++].path);
            continue;
        }
        const TreeEntry& a = wanted[w++];
        const TreeEntry& b = got[g++];
        std::string why;
        if (a.kind != b.kind) {
            why = std::string(tree_kind_name(a.kind)) + " expected, " +
                  std::string(tree_kind_name(b.kind)) + " there";
        } else if (a.kind == TreeEntry::Kind::link && a.bytes != b.bytes) {
            why = "a link to '" + show_in_message(b.bytes) + "', expected to '" +
                  show_in_message(a.bytes) + "'";
        } else if (a.kind == TreeEntry::Kind::file) {
            const LenientText want(a.bytes);
            const LenientText have(b.bytes);
            const TextMatch match = match_text(want.view(), have.view(), with);
            if (match.matched) continue;
            if (diffs_shown++ < most_diffs)
                diffs += "\n" + bounded_text_diff(match.aligned, have.view(), "expected " + a.path,
                                                  "actual " + a.path);
        } else {
            continue;
        }
        changed.push_back(a.path + (why.empty() ? "" : " (" + why + ")"));
    }
    if (missing.empty() && extra.empty() && changed.empty()) {
        return std::nullopt;
    }
    actual = std::move(listing.entries);
    std::string message = "expect.tree_out: " + where + " does not hold the tree " +
                          expected.source + " (" + std::to_string(missing.size()) + " missing, " +
                          std::to_string(extra.size()) + " extra, " +
                          std::to_string(changed.size()) + " changed)";
    constexpr std::size_t most_named = 200;
    std::size_t named = 0;
    for (const auto& [label, paths] : {std::pair{"missing", &missing}, std::pair{"extra", &extra},
                                       std::pair{"changed", &changed}}) {
        for (const std::string& path : *paths) {
            if (named++ < most_named)
                message += "\n" + std::string(label) + ": " + show_in_message(path);
        }
    }
    if (named > most_named) message += "\n(and " + std::to_string(named - most_named) + " more)";
    message += diffs;
    if (diffs_shown > most_diffs)
        message += "\n(the diffs of " + std::to_string(diffs_shown - most_diffs) +
                   " more changed files are not shown)";
    return message;
}

namespace {

// Says that `what` of the running check fails as its expected_failure says, and why.
void print_known_note(std::string_view what, std::string_view reason) {
    const std::string check = current_check_name();
    print_note("[ KNOWN    ] " + (check.empty() ? "" : check + ": ") + std::string(what) +
               " fails as expected: " + std::string(reason));
}

// The time limit a limit of the case's own or its console block's sets, named by its place.
std::optional<TimeLimit> own_time_limit(const std::optional<std::chrono::milliseconds>& limit,
                                        std::string_view file, std::uint32_t line) {
    if (!limit) return std::nullopt;
    return TimeLimit{*limit, "time_limit, " + std::string(file) + ":" + std::to_string(line)};
}

// A case's run: within its own time limit when it has one, and, when it meets the limit before
// its signal was sent, saying so first.
RunSettings case_run_settings(const CaseFile& c) {
    RunSettings settings;
    settings.time_limit =
        own_time_limit(c.time_limit.value, c.time_limit.where(c.path), c.time_limit.line);
    if (!c.signal) return settings;
    settings.timed_out_message = [&c](const RunResult& result, const TimeLimit& limit) {
        if (!result.signals_sent.empty()) return std::string();
        const SignalToSend& signal = *c.signal;
        const std::string lead = c.path + ":" + std::to_string(signal.line) +
                                 ": signal: " + std::string(child_signal_name(signal.signal)) +
                                 " was never sent: ";
        if (limit.limit <= signal.after || !signal.until_handled || !can_see_signal_handling())
            return lead + "the time limit of " + limit.text() + " came before its delay of " +
                   std::to_string(signal.after.count()) + " ms";
        return lead + "the tool did not show it blocked or caught within the time limit of " +
               limit.text() + "; wait = \"delay\" sends it regardless";
    };
    return settings;
}

// The failure of an unmet expectation as the runner is to record it, at `file`:`line`, with the
// trace of what lives on this thread now (the run, the sandbox).
CapturedReport recorded_failure(const std::string& file, std::uint32_t line,
                                const std::string& message, const FailureDetails& details = {}) {
    std::vector<CapturedReport> recorded;
    {
        const ScopedReportCapture capture(recorded);
        const FailurePlace place(file, static_cast<int>(line));
        record_failure(__FILE__, __LINE__, message, details);
    }
    return recorded.back();
}

// The verdicts of one case being judged, each expectation's in the order they are judged.
class CaseJudging {
  public:
    explicit CaseJudging(const CaseFile& c) : c_(c) {}

    // Judges `expectation`, written at `file`:`line`, by `problem_of`, which returns how the
    // run misses it; a stop while it judges (a path that leaves the home) is its failure, as
    // the stop recorded it. `details` says what an unmet one's message shows.
    template <typename Judge>
    void judge(std::string expectation, const std::string& file, std::uint32_t line,
               Judge problem_of, FailureDetails details = {},
               std::optional<std::string_view> actual = std::nullopt) {
        Judged& judged = judged_.emplace_back();
        ExpectationVerdict& verdict = judged.verdict;
        verdict.expectation = std::move(expectation);
        verdict.file = file;
        verdict.line = line;
        judged.details = std::move(details);
        std::vector<CapturedReport> stopped;
        try {
            const ScopedReportCapture capture(stopped);
            const FailurePlace at(verdict.file, static_cast<int>(verdict.line));
            if (auto wrong = problem_of()) {
                verdict.state = ExpectationVerdict::State::unmet;
                verdict.problem = std::move(*wrong);
                // Only an unmet text is written back: a met one keeps no copy of the stream.
                if (actual) verdict.actual = std::string(*actual);
            }
        } catch (const CheckStop& stop) {
            verdict.state = ExpectationVerdict::State::unmet;
            verdict.problem = stop.what();
            if (!stopped.empty()) verdict.failure = stopped.back();
        }
    }

    // Settles the case's expected_failure, if it has one, and records the failure of every
    // unmet verdict at its place: a case with a known bug passes while exactly the expectation
    // it names fails; it fails when another one does, and when that one holds (the bug looks
    // fixed).
    void settle() {
        std::string why;
        bool known_missed = false;
        if (c_.expected_failure) {
            const ExpectedCaseFailure& known = *c_.expected_failure;
            why = "\n(only expect." + known.expectation +
                  " may fail: expected_failure names it, for " + known.reason + ")";
            for (Judged& judged : judged_) {
                ExpectationVerdict& verdict = judged.verdict;
                if (verdict.state != ExpectationVerdict::State::unmet || verdict.failure ||
                    verdict.expectation != known.expectation)
                    continue;
                verdict.state = ExpectationVerdict::State::known_to_fail;
                known_missed = true;
            }
        }
        bool failed = false;
        for (Judged& judged : judged_) {
            ExpectationVerdict& verdict = judged.verdict;
            if (verdict.state != ExpectationVerdict::State::unmet) continue;
            failed = true;
            if (verdict.failure) continue;
            const std::string lead =
                verdict.file == c_.path ? c_.path + ":" + std::to_string(verdict.line) : c_.path;
            verdict.failure = recorded_failure(verdict.file, verdict.line,
                                               lead + ": " + verdict.problem + why, judged.details);
        }
        if (!c_.expected_failure || failed) return;
        const ExpectedCaseFailure& known = *c_.expected_failure;
        const std::string named = "expect." + known.expectation;
        if (known_missed) {
            print_known_note(named, known.reason);
            return;
        }
        Judged& fixed = judged_.emplace_back();
        fixed.verdict.expectation = "expected_failure";
        fixed.verdict.state = ExpectationVerdict::State::unmet;
        fixed.verdict.file = c_.path;
        fixed.verdict.line = known.line;
        fixed.verdict.problem = "expected_failure: " + named +
                                " holds now, so the bug it names looks fixed (" + known.reason +
                                "): remove expected_failure";
        fixed.verdict.failure = recorded_failure(
            c_.path, known.line,
            c_.path + ":" + std::to_string(known.line) + ": " + fixed.verdict.problem);
    }

    // What blessing writes for the verdict judged last, when the run missed it (and nothing
    // stopped its judging, so its path is one the home holds): its actual value, `actual_of()`.
    template <typename Actual>
    void set_actual(Actual actual_of) {
        ExpectationVerdict& verdict = judged_.back().verdict;
        if (verdict.state == ExpectationVerdict::State::unmet && !verdict.failure)
            verdict.actual = actual_of();
    }

    // The actual tree of the verdict judged last, when the run missed it.
    void set_actual_tree(std::optional<std::vector<TreeEntry>> tree) {
        ExpectationVerdict& verdict = judged_.back().verdict;
        if (verdict.state == ExpectationVerdict::State::unmet && !verdict.failure)
            verdict.actual_tree = std::move(tree);
    }

    std::vector<ExpectationVerdict> take() {
        std::vector<ExpectationVerdict> verdicts;
        for (Judged& judged : judged_) verdicts.push_back(std::move(judged.verdict));
        return verdicts;
    }

  private:
    struct Judged {
        ExpectationVerdict verdict;
        FailureDetails details;
    };
    const CaseFile& c_;
    std::vector<Judged> judged_;
};

FailureDetails showing(std::string_view stream) {
    FailureDetails details;
    details.shows_stdout = stream == "stdout";
    details.shows_stderr = stream == "stderr";
    return details;
}

// Judges every expectation of the case in the order they are written down: the signal sent,
// status, stdout, stderr, json or json_absent, files, directories. stdout's JSON document,
// once it parses, goes to `document`, which must outlive the run that shows it.
void judge_case(const CaseFile& c, ToolRun& run, const std::filesystem::path& home,
                const MatchSubstitutions& with, std::optional<Json>& document,
                CaseJudging& judging) {
    using Problem = std::optional<std::string>;
    if (c.signal) {
        judging.judge("signal", c.path, c.signal->line, [&]() -> Problem {
            if (!run.result().signals_sent.empty()) return std::nullopt;
            const std::string name(child_signal_name(c.signal->signal));
            const std::string after = std::to_string(c.signal->after.count()) + " ms";
            const std::string when = can_see_signal_handling() && c.signal->until_handled
                                         ? "before it showed " + name + " blocked or caught, " +
                                               after + " after it started"
                                         : "within the " + after + " the signal waits";
            return "signal: " + name + " was not sent: the tool ended (" +
                   describe_ending(run.result()) + ") " + when;
        });
    }
    const std::optional<std::string> status_written = written_status(run.result());
    judging.judge(
        "status", c.path, c.status.line != 0 ? c.status.line : c.args.line,
        [&]() -> Problem {
            if (auto wrong = status_problem(c.status.value, run.result()))
                return "expect.status: " + *wrong;
            return std::nullopt;
        },
        {}, status_written ? std::optional<std::string_view>(*status_written) : std::nullopt);
    for (const auto& [expected, stream, actual] :
         {std::tuple{&c.stdout_text, "stdout", run.stdout_text()},
          std::tuple{&c.stderr_text, "stderr", run.stderr_text()}}) {
        if (!*expected) continue;
        const ExpectedText& text = **expected;
        const std::string what = text.source + " (" + stream + ")";
        judging.judge(
            stream, text.is_inline() ? c.path : text.source, text.is_inline() ? text.key_line : 1,
            [&, actual = actual] {
                return text_problem(what, text.text, actual, with, text.unordered);
            },
            showing(stream), actual);
    }
    if (c.json.value || !c.json_absent.value.empty()) {
        const auto wrong = json_problem(c, run.stdout_text(), with, document);
        if (document) run.note_document(*document);
        const bool of_absent = !c.json.value || (wrong && wrong->starts_with("expect.json_absent"));
        judging.judge(of_absent ? "json_absent" : "json", c.path,
                      of_absent ? c.json_absent.line : c.json.line, [&] { return wrong; });
    }
    for (const ExpectedFile& file : c.expected_files) {
        judging.judge("files." + file.path, c.path, file.line, [&] {
            return file_problem(home, file.path, file.content, with, file.unordered);
        });
        // A file there whose content misses is written back with what it holds.
        if (file.content) judging.set_actual([&] { return file_content(home, file.path); });
    }
    for (const ExpectedDirectory& directory : c.expected_directories) {
        judging.judge("directories." + directory.path, c.path, directory.line,
                      [&] { return directory_problem(home, directory); });
        judging.set_actual([&] { return directory_listing(home, directory.path); });
    }
    if (c.tree_out) {
        std::optional<std::vector<TreeEntry>> actual;
        judging.judge("tree", c.path, c.tree_out->line != 0 ? c.tree_out->line : c.args.line, [&] {
            return tree_problem(*c.tree_out, home, c.tree_at.value, with, actual);
        });
        judging.set_actual_tree(std::move(actual));
    }
}

}  // namespace

Outcome case_outcome(const CaseFile& c) {
    Outcome outcome;
    const ScopedReportCapture capture(outcome.reports);
    try {
        // Whatever stops the case before an expectation is judged (a fixture, the run itself)
        // is placed at its args.
        const FailurePlace at_args(c.path, static_cast<int>(c.args.line));
        if (c.signal && !is_posix_platform()) {
            const FailurePlace at_signal(c.path, static_cast<int>(c.signal->line));
            stop_check(c.path + ":" + std::to_string(c.signal->line) +
                       ": signal: signals are sent on POSIX systems only; give the case "
                       "platforms = [\"posix\"]");
        }
        if (!c.fail.value.empty() && (platform_name() != "linux" || strace_path().empty())) {
            const FailurePlace at_fail(c.path, static_cast<int>(c.fail.line));
            stop_check(c.path + ":" + std::to_string(c.fail.line) +
                       (platform_name() != "linux"
                            ? ": fail: system calls are made to fail on Linux only"
                            : ": fail: strace was not found when the suite was built; install "
                              "Debian's strace and configure again"));
        }
        const SandboxHome home = setup_home();
        std::optional<TraceFolder> trace;
        const Command command = case_run_command(c, home.path(), trace);
        // A case read from disk has its folders' tokens; one made from text alone, the project's.
        outcome.substitutions = case_substitutions(
            home.path(), c.folder_redactions
                             ? tokens_of(suite_tokens(), *c.folder_redactions, c.redactions)
                             : tokens_for(c.path, c.redactions));
        std::optional<Json> document;
        // A run that outlives its time limit is placed at the signal that should have ended
        // it, else at the case's own limit.
        const std::uint32_t run_line = c.signal             ? c.signal->line
                                       : c.time_limit.value ? c.time_limit.line
                                                            : c.args.line;
        // An inherited limit is placed in the defaults file that sets it.
        const std::string& run_file =
            !c.signal && c.time_limit.value ? c.time_limit.where(c.path) : c.path;
        const FailurePlace at_run(run_file, static_cast<int>(run_line));
        ToolRun run(command, run_file + ":" + std::to_string(run_line) + ": the tool cannot be run",
                    case_run_settings(c));
        outcome.runs.push_back(ending_of(run_file, run_line, run.result()));
        if (trace) {
            if (auto wrong =
                    failing_calls_problem(c.fail.value, c.fail.line, run.result(), trace->read())) {
                const FailurePlace at_fail(c.path, static_cast<int>(wrong->line));
                stop_check(c.path + ":" + std::to_string(wrong->line) + ": " + wrong->message);
            }
        }
        CaseJudging judging(c);
        judge_case(c, run, home.path(), outcome.substitutions, document, judging);
        judging.settle();
        outcome.verdicts = judging.take();
    } catch (const CheckStop& stop) {
        outcome.stopped = true;
        outcome.stop_message = stop.what();
    }
    return outcome;
}

void run_case(const CaseFile& c) { report_outcome(case_outcome(c)); }

Outcome unreadable_outcome(const FormatError& error) {
    return unreadable_outcome(error.file, error.line, error.text());
}

Outcome unreadable_outcome(const std::string& file, std::uint32_t line, const std::string& text) {
    Outcome outcome;
    const ScopedReportCapture capture(outcome.reports);
    try {
        const FailurePlace place(file, static_cast<int>(std::max<std::uint32_t>(line, 1)));
        stop_check(show_in_message(text));
    } catch (const CheckStop& stop) {
        outcome.stopped = true;
        outcome.stop_message = stop.what();
    }
    return outcome;
}

void run_case_file(const std::filesystem::path& path) {
    auto read = read_case(path, std::nullopt, project_folder_settings_path());
    if (const auto* error = std::get_if<FormatError>(&read)) {
        report_outcome(unreadable_outcome(*error));
        return;
    }
    run_case(std::get<CaseFile>(read));
}

std::string transcript_step_name(std::string_view file, const TranscriptCommand& step) {
    return std::string(file) + ":" + std::to_string(step.line) + ": $ " +
           show_in_message(step.shown);
}

Command transcript_command(const TranscriptCommand& step, const std::filesystem::path& home) {
    Command command = live_command(home);
    command.drain = Drain::calling_thread;
    command.arguments = step.arguments;
    command.input = step.input;
    command.working_directory = home;
    command.merge_stderr_into_stdout = true;
    return command;
}

std::optional<std::string> transcript_status_problem(const TranscriptCommand& step,
                                                     const RunResult& result) {
    if (!step.status_signal.empty()) {
        if (!result.timed_out && ending_signal_name(result) == step.status_signal)
            return std::nullopt;
        return "wanted death by " + step.status_signal + " (`? " + step.status_signal + "`), got " +
               describe_ending(result);
    }
    const bool ended = result.term_signal == 0 && !result.timed_out;
    if (ended && result.exit_code == step.status) return std::nullopt;
    return "wanted exit status " + std::to_string(step.status) +
           (step.status == 0 ? "" : " (`? N`)") + ", got " + describe_ending(result);
}

// A command of a transcript in the background: run on a thread of its own, within its limit,
// from its start until its `wait`.
class BackgroundJob {
  public:
    /// Where the system does not show which signals a job handles, how long it has run before a
    /// kill is sent: time for a tool to block or catch the signal at its start.
    static constexpr std::chrono::milliseconds settle_unseen{500};

    /// `limit` is the job's time limit as a failure names it, empty for none.
    BackgroundJob(Command command, std::string limit)
        : command_(std::move(command)),
          limit_(std::move(limit)),
          started_(std::chrono::steady_clock::now()) {
        command_.while_running = [this](RunningChild& running) { hold(running); };
        thread_ = std::thread([this] { run(); });
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    // A job never waited for (its transcript stopped first) is killed, with what it started.
    ~BackgroundJob() {
        if (!thread_.joinable()) return;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return running_ != nullptr || done_; });
            if (running_ != nullptr) (void)running_->send(ChildSignal::kill);
        }
        thread_.join();
    }

    [[nodiscard]] const Command& command() const noexcept { return command_; }

    /// Sends `signal` once the job shows it handled (at once for KILL; where that cannot be
    /// seen, once the job has run settle_unseen); otherwise says why it was not sent.
    std::optional<std::string> send(ChildSignal signal) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return running_ != nullptr || done_; });
        const bool waits = can_be_handled(signal) && can_see_signal_handling();
        const auto settled = [&] {
            if (!can_be_handled(signal)) return true;
            if (waits) return running_->wait_until_handled(signal);
            const auto left = started_ + settle_unseen - std::chrono::steady_clock::now();
            return left <= std::chrono::nanoseconds::zero() || running_->wait(left);
        };
        if (running_ != nullptr && settled() && running_->send(signal)) return std::nullopt;
        changed_.wait(lock, [this] { return done_; });
        const std::string name(child_signal_name(signal));
        if (waits && !error_ && result_.timed_out) {
            return name + " was not sent: the job did not show it blocked or caught within its " +
                   "time limit of " + limit_ +
                   " and was killed at it; a case file's signal with wait = \"delay\" sends " +
                   "it after its delay regardless";
        }
        return name + " was not sent: the job " +
               (error_ ? "could not be run: " + *error_
                       : "ended (" + describe_ending(result_) + ") before " +
                             (waits ? "it showed " + name + " blocked or caught" : "it was sent"));
    }

    /// Waits for the job's end: its run, or why it could not be run.
    std::variant<RunResult, std::string> wait() {
        thread_.join();
        if (error_) return *error_;
        return std::move(result_);
    }

  private:
    // On the run's thread for the child: offers it to send() until it has ended.
    void hold(RunningChild& running) {
        {
            const std::lock_guard lock(mutex_);
            running_ = &running;
        }
        changed_.notify_all();
        while (running.wait(std::chrono::hours(1))) {
        }
        const std::lock_guard lock(mutex_);
        running_ = nullptr;
    }

    void run() {
        RunResult result;
        std::optional<std::string> error;
        try {
            result = run_process(command_);
        } catch (const RunError& failure) {
            error = failure.what();
        }
        {
            const std::lock_guard lock(mutex_);
            result_ = std::move(result);
            error_ = std::move(error);
            done_ = true;
        }
        changed_.notify_all();
    }

    Command command_;
    std::string limit_;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable changed_;
    RunningChild* running_ = nullptr;
    bool done_ = false;
    RunResult result_;
    std::optional<std::string> error_;
    std::thread thread_;
};

namespace {

RunSettings transcript_run_settings(const TranscriptCommand& step, std::string_view file) {
    RunSettings settings;
    settings.time_limit = own_time_limit(step.time_limit, file, step.block_line);
    return settings;
}

}  // namespace

TranscriptSession::TranscriptSession(const Transcript& transcript, std::filesystem::path home)
    : transcript_(transcript), home_(std::move(home)) {}

TranscriptSession::~TranscriptSession() = default;

std::unique_ptr<ToolRun> TranscriptSession::take(std::size_t index) {
    const TranscriptCommand& step = transcript_.commands.at(index);
    const std::string source = transcript_step_name(transcript_.path, step);
    switch (step.action) {
        case TranscriptAction::run:
            return std::make_unique<ToolRun>(transcript_command(step, home_),
                                             source + ": the tool cannot be run",
                                             transcript_run_settings(step, transcript_.path));
        case TranscriptAction::background: {
            Command command = transcript_command(step, home_);
            const RunSettings settings = transcript_run_settings(step, transcript_.path);
            command.time_limit =
                settings.time_limit ? std::optional(settings.time_limit->limit) : run_time_limit();
            std::string limit;
            if (settings.time_limit) {
                limit = settings.time_limit->text();
            } else if (command.time_limit) {
                limit = TimeLimit{*command.time_limit, "GOLDEN_LIVE_TIMEOUT"}.text();
            }
            jobs_[index] = std::make_unique<BackgroundJob>(std::move(command), std::move(limit));
            return nullptr;
        }
        case TranscriptAction::kill: {
            if (!is_posix_platform())
                fail_case(source,
                          "kill: signals are sent on POSIX systems only; give the block "
                          "platforms=posix");
            if (auto wrong = jobs_.at(step.job_command)->send(step.signal))
                fail_case(source, *wrong);
            return nullptr;
        }
        case TranscriptAction::wait: {
            std::unique_ptr<BackgroundJob> job = std::move(jobs_.at(step.job_command));
            jobs_.erase(step.job_command);
            auto ending = job->wait();
            const TranscriptCommand& started = transcript_.commands.at(step.job_command);
            // The job's run is judged as a run of its own: a run that could not start or passed
            // its limit is named by the job's line, its trace shows the job's command.
            const ScopedToolRunner replay([&ending](const Command&) -> RunResult {
                if (auto* error = std::get_if<std::string>(&ending)) throw RunError(*error);
                return std::move(std::get<RunResult>(ending));
            });
            return std::make_unique<ToolRun>(
                job->command(),
                transcript_step_name(transcript_.path, started) + ": the tool cannot be run",
                transcript_run_settings(started, transcript_.path));
        }
    }
    return nullptr;
}

namespace {

ExpectationVerdict step_verdict(std::string expectation, const std::string& file,
                                std::uint32_t line, std::size_t index) {
    ExpectationVerdict verdict;
    verdict.expectation = std::move(expectation);
    verdict.file = file;
    verdict.line = line;
    verdict.step = index;
    return verdict;
}

// Judges a command's status and output; a command with a known bug passes while exactly the
// part of it its block's fence names fails, and fails when the other part does, and when that
// one holds (the bug looks fixed).
void judge_step(const std::string& file, const TranscriptCommand& step, std::size_t index,
                const ToolRun& run, const MatchSubstitutions& with,
                std::vector<ExpectationVerdict>& verdicts) {
    const std::string source = transcript_step_name(file, step);
    ExpectationVerdict status = step_verdict("status", file, step.line, index);
    ExpectationVerdict output = step_verdict("output", file, step.line, index);
    FailureDetails output_details;
    output_details.shows_stdout = true;
    output_details.shows_stderr = true;
    const auto status_wrong = transcript_status_problem(step, run.result());
    const auto output_wrong = text_problem("output", step.output, run.stdout_text(), with);
    const TranscriptKnownFailure* known = step.expected_failure ? &*step.expected_failure : nullptr;
    const bool of_status = known != nullptr && known->part == TranscriptKnownFailure::Part::status;
    const std::string part = of_status ? "status" : "output";
    const std::string why =
        known == nullptr ? std::string()
                         : "\n(only its " + part +
                               " may fail: expected_failure=" + std::to_string(known->command) +
                               ":" + part + " on line " + std::to_string(known->line) +
                               " names it, for " + known->reason + ")";
    const auto settle = [&](ExpectationVerdict& verdict, const std::optional<std::string>& wrong,
                            bool is_known, const FailureDetails& details) {
        if (!wrong) return;
        verdict.problem = *wrong;
        if (verdict.expectation == "output") verdict.actual = std::string(run.stdout_text());
        // A status as its `? N` line writes it: the exit code, or the signal's name.
        if (verdict.expectation == "status") {
            if (auto written = written_status(run.result()))
                verdict.actual =
                    written->front() == '"' ? written->substr(1, written->size() - 2) : *written;
        }
        if (is_known) {
            verdict.state = ExpectationVerdict::State::known_to_fail;
            return;
        }
        verdict.state = ExpectationVerdict::State::unmet;
        verdict.failure = recorded_failure(file, step.line, source + ": " + *wrong + why, details);
    };
    settle(status, status_wrong, known != nullptr && of_status, {});
    settle(output, output_wrong, known != nullptr && !of_status, output_details);
    const bool failed = status.failure || output.failure;
    verdicts.push_back(std::move(status));
    verdicts.push_back(std::move(output));
    if (known == nullptr || failed) return;
    if (!(of_status ? status_wrong : output_wrong)) {
        ExpectationVerdict fixed = step_verdict("expected_failure", file, known->line, index);
        fixed.state = ExpectationVerdict::State::unmet;
        fixed.problem = "expected_failure: the " + part + " of command " +
                        std::to_string(known->command) + " (line " + std::to_string(step.line) +
                        ": $ " + show_in_message(step.shown) +
                        ") holds now, so the bug it names looks fixed (" + known->reason +
                        "): remove expected_failure";
        fixed.failure = recorded_failure(
            file, known->line, file + ":" + std::to_string(known->line) + ": " + fixed.problem);
        verdicts.push_back(std::move(fixed));
        return;
    }
    print_known_note(source + ": " + part, known->reason);
}

}  // namespace

Outcome transcript_outcome(const Transcript& transcript, bool every_step) {
    Outcome outcome;
    const std::string& name = transcript.path;
    const ScopedReportCapture capture(outcome.reports);
    try {
        const FailurePlace at_start(name, 1);
        const SandboxHome home = setup_home();
        outcome.substitutions = case_substitutions(home.path(), tokens_for(name, {}));
        TranscriptSession session(transcript, home.path());
        for (std::size_t k = 0; k < transcript.commands.size(); ++k) {
            const TranscriptCommand& step = transcript.commands[k];
            if (!applies_here(step.platforms)) continue;
            const FailurePlace at_command(name, static_cast<int>(step.line));
            const std::unique_ptr<ToolRun> run = session.take(k);
            if (!run) continue;
            outcome.runs.push_back(ending_of(name, step.line, run->result()));
            const std::size_t first = outcome.verdicts.size();
            judge_step(name, step, k, *run, outcome.substitutions, outcome.verdicts);
            const bool failed = std::any_of(
                outcome.verdicts.begin() + static_cast<std::ptrdiff_t>(first),
                outcome.verdicts.end(), [](const ExpectationVerdict& v) { return v.failure; });
            if (failed && !every_step) break;
        }
    } catch (const CheckStop& stop) {
        outcome.stopped = true;
        outcome.stop_message = stop.what();
    }
    return outcome;
}

std::variant<Transcript, FormatError> read_transcript(const std::filesystem::path& path) {
    const std::string name = path_text(path);
    std::string text;
    if (const std::string error = read_whole_file(path, text); !error.empty())
        return FormatError{name, 0, 0, "cannot read: " + error};
    return parse_transcript(text, name);
}

void run_transcript_file(const std::filesystem::path& path) {
    auto read = read_transcript(path);
    if (const auto* error = std::get_if<FormatError>(&read)) {
        report_outcome(unreadable_outcome(*error));
        return;
    }
    report_outcome(transcript_outcome(std::get<Transcript>(read)));
}

}  // namespace golden_live

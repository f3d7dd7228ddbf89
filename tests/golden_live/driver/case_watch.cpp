// golden_cases --watch: a supervisor that runs each round as a golden_cases of its own, with the
// files the round's changes touch as its paths, and sums the round up from its JSON report.
#include "case_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

#include "case_discovery.h"
#include "case_format.h"
#include "case_pool.h"
#include "child_process.h"
#include "interruption.h"
#include "json_reading.h"
#include "platform.h"
#include "run_steering.h"
#include "terminal_report.h"
#include "text.h"
#include "tool_run.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

constexpr const char* watch_flag = "--watch";
// As wide as GoogleTest's own brackets, such as `[ RUN      ]`, so that the supervisor's lines
// align with the output of the rounds between them.
constexpr std::string_view tag = "[ WATCH    ] ";
/// A round that ran at most this many tests names them in its summary line.
constexpr std::size_t tests_named = 8;
/// How often the supervisor looks for Ctrl+C while it waits for changes or for a round.
constexpr std::chrono::milliseconds interruption_poll{10};
/// How long the watch's end waits for what its rounds left to die.
constexpr std::chrono::seconds leftover_bound{10};

// Gives every path one spelling, since roots and changes are compared component by component. A
// trailing slash leaves a normal path without a filename, so `/w/cases/` becomes `/w/cases` by way
// of its parent; `/` has no relative part and stays as it is. When the absolute path cannot be
// had, the path is normalized as given.
fs::path absolute_normal(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

// Compares whole components, not characters: `/w/cases2` does not lie under `/w/cases`. The folder
// counts as lying under itself, so callers that mean only its contents check for equality too.
// Both paths must be in the form absolute_normal gives.
bool path_lies_under(const fs::path& path, const fs::path& folder) {
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// A path for people: from the working directory when it lies under it, else whole.
std::string shown(const fs::path& path) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (!error && path_lies_under(path, here) && path != here)
        return path_text(path.lexically_relative(here).generic_string());
    return path_text(path);
}

// given_of puts a slash of its own after this text. A text of a single character stays, so `/`
// does not become empty.
std::string without_trailing_slash(std::string text) {
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

// The case a companion file belongs to (`x.stdout` to `x.toml`), if `path` names one.
std::optional<fs::path> case_of_companion(const fs::path& path) {
    // Goes by the extension alone, and the first format that lists it wins. Whether the case file
    // exists is left to the callers, which look before they run it.
    for (const CaseFormat& format : case_formats()) {
        for (const std::string_view companion : format.companions) {
            if (path.extension() != companion) continue;
            fs::path case_file = path;
            case_file.replace_extension(format.extension);
            return case_file;
        }
    }
    return std::nullopt;
}

// What one change means to the root it lies in.
struct Touch {
    // `not_mine` lets plan_round offer the change to the next root; each other kind claims it and
    // ends the search. `nothing`, the default, claims a change that calls for no round, which is
    // what a plain `return {}` means in the functions below.
    enum class Kind { not_mine, nothing, run, everything, note };
    Kind kind = Kind::nothing;
    std::string text;  ///< run: the path to give the round; note: what is said
};

// `path` under `root`, named as the root's files are named to a round.
std::string given_of(const WatchRoot& root, const fs::path& path) {
    // Keeps the spelling the user gave: with `given` as `cases` and the root at `/w/cases`, a
    // change to `/w/cases/a/x.toml` becomes `cases/a/x.toml`.
    return root.given + "/" + path_text(path.lexically_relative(root.path).generic_string());
}

// Whether `path` is a folder's defaults file, which gives the cases under its folder theirs.
bool is_settings_file(const fs::path& path) {
    const CaseFormat* format = format_of(path);
    return format != nullptr && !format->settings_file.empty() &&
           path.filename() == format->settings_file;
}

// Sorts a change under a watched folder by what it is to a case, from the most specific test to
// the least. The tree test has to come first: a file within `x.in/` may carry a case's extension
// or a defaults file's name, and is still only input of the case `x`. Whatever matches no test is
// claimed without a run.
Touch touch_of_folder(const WatchRoot& root, const FileChange& change) {
    const bool cases = root.holds == WatchRoot::Holds::cases_and_markdown;
    // Anything under a case's tree (`<case>.in/`, `<case>.out/`) touches that case alone.
    if (const auto case_file = case_of_companion_folder(change.path)) {
        // A folder watched for Markdown alone runs no cases, so their trees, defaults and
        // companions mean nothing in it.
        if (!cases) return {};
        return {Touch::Kind::run, given_of(root, *case_file)};
    }
    // Defaults written or removed change every case under their folder.
    if (is_settings_file(change.path)) {
        if (!cases) return {};
        const fs::path folder = change.path.parent_path();
        // Relative to itself the root would be `.`, and given_of would make `cases/.` of it; the
        // root's own text names it plainly.
        if (folder == root.path) return {Touch::Kind::run, root.given};
        return {Touch::Kind::run, given_of(root, folder)};
    }
    // Under a cases folder a file of any format counts, elsewhere only one of a format marked
    // `documents`.
    if (const CaseFormat* format = format_of(change.path);
        format != nullptr && (cases || format->documents)) {
        // A path that names nothing to run ends a round with status 2, so a file that is gone, or
        // that its format finds nothing in, starts none.
        if (change.removed || format->holds_none(change.path)) return {};
        return {Touch::Kind::run, given_of(root, change.path)};
    }
    // Whether the companion was written or removed makes no difference, as either can change the
    // outcome of its case. The case file has to be there, though: a companion saved ahead of its
    // case waits for the case file's own change.
    if (const auto case_file = case_of_companion(change.path); case_file && cases) {
        std::error_code error;
        if (!fs::is_regular_file(*case_file, error)) return {};
        return {Touch::Kind::run, given_of(root, *case_file)};
    }
    return {};
}

// Unlike touch_of_folder, this answers `not_mine` for whatever does not concern its one file.
// Several roots can share a folder, as when two files of it are given, and the change to the
// second file must get past the first one's root.
Touch touch_of_file(const WatchRoot& root, const FileChange& change) {
    if (change.path == root.file) {
        // Claimed without a round, as there is nothing left to run; when the file is written
        // again, that change runs it.
        if (change.removed) return {};
        return {Touch::Kind::run, root.given};
    }
    // A companion beside the case is found by its extension, anything in one of its trees by the
    // folder it lies in. The second matters most to the roots watch_scope adds for those trees,
    // whose `path` is the tree while `file` is still the case.
    auto case_file = case_of_companion(change.path);
    if (!case_file) case_file = case_of_companion_folder(change.path);
    std::error_code error;
    if (case_file && *case_file == root.file && fs::is_regular_file(*case_file, error))
        return {Touch::Kind::run, root.given};
    // The defaults of the case's own folder.
    if (is_settings_file(change.path) && change.path.parent_path() == root.file.parent_path() &&
        fs::is_regular_file(root.file, error))
        return {Touch::Kind::run, root.given};
    return {Touch::Kind::not_mine, {}};
}

// Decides first whether the change lies in the root at all, then hands it to the rule for what the
// root holds. A root that is not recursive takes only the direct children of its folder: with
// `/p/docs` watched so, `/p/docs/a.md` is inside and `/p/docs/b/c.md` is not. A change to the root
// folder itself belongs to no root.
Touch touch_of(const WatchRoot& root, const FileChange& change) {
    const bool inside = root.recursive ? path_lies_under(change.path, root.path)
                                       : change.path.parent_path() == root.path;
    if (!inside || change.path == root.path) return {Touch::Kind::not_mine, {}};
    switch (root.holds) {
        case WatchRoot::Holds::tool:
            // The root's path is the folder the tool lies in, so its neighbours show up here as
            // well and are passed on to other roots.
            if (change.path != root.file) return {Touch::Kind::not_mine, {}};
            if (change.removed)
                return {Touch::Kind::note, "the tool " + shown(root.file) +
                                               " is gone; the next one written runs every case"};
            // The tool's output can differ in any case, so no choice of paths would do.
            return {Touch::Kind::everything, "the tool (" + shown(root.file) + ")"};
        case WatchRoot::Holds::golden_files:
            return {Touch::Kind::note,
                    shown(change.path) +
                        " changed: a golden file, which golden_live's checks read and no case "
                        "does; nothing to run"};
        case WatchRoot::Holds::one_file:
            return touch_of_file(root, change);
        case WatchRoot::Holds::cases_and_markdown:
        case WatchRoot::Holds::markdown:
            return touch_of_folder(root, change);
    }
    // Each kind listed above returns within the switch; this satisfies the function's return type.
    return {};
}

}  // namespace

// Roots with an equal path become one watched folder, in the order they first appear. It is
// recursive as soon as one of them needs it: a folder given along with a file directly in it
// yields one recursive entry. Only equal paths merge; a folder nested in another keeps its own
// entry.
std::vector<WatchedFolder> WatchScope::folders() const {
    std::vector<WatchedFolder> out;
    for (const WatchRoot& root : roots) {
        const auto same = std::find_if(out.begin(), out.end(), [&](const WatchedFolder& folder) {
            return folder.path == root.path;
        });
        if (same == out.end()) {
            out.push_back({root.path, root.recursive});
        } else {
            same->recursive = same->recursive || root.recursive;
        }
    }
    return out;
}

// Turns the arguments into roots, or without paths takes the project's own cases and documents.
// The order of the roots counts, since plan_round stops at the first one that claims a change; the
// tool comes last. Each root keeps both an absolute path, to compare changes with, and `given`,
// the text a round receives.
WatchScope watch_scope(const std::vector<std::string>& paths, const fs::path& cases_directory,
                       const fs::path& project_root, const std::string& tool) {
    WatchScope scope;
    using Holds = WatchRoot::Holds;
    const auto add_folder = [&](Holds holds, const fs::path& folder, bool recursive,
                                std::string given) {
        scope.roots.push_back({holds,
                               absolute_normal(folder),
                               recursive,
                               without_trailing_slash(std::move(given)),
                               {}});
    };
    // Files are watched through their folder, without its subfolders; `file` then picks out the
    // one that matters.
    const auto add_file = [&](Holds holds, const fs::path& file, std::string given) {
        const fs::path absolute = absolute_normal(file);
        scope.roots.push_back({holds, absolute.parent_path(), false, std::move(given), absolute});
    };
    if (paths.empty()) {
        std::error_code error;
        const auto exists = [&error](const fs::path& path) { return fs::exists(path, error); };
        if (exists(cases_directory))
            add_folder(Holds::cases_and_markdown, cases_directory, true,
                       path_text(absolute_normal(cases_directory)));
        // Added without a look at whether it exists, unlike the folders around it: what is watched
        // is the project's folder, so a README.md written later is noticed there.
        add_file(Holds::one_file, project_root / "README.md",
                 path_text(absolute_normal(project_root / "README.md")));
        if (exists(project_root / "docs"))
            add_folder(Holds::markdown, project_root / "docs", false,
                       path_text(absolute_normal(project_root / "docs")));
        // Watched only so that a change here gets an answer: touch_of makes a note of it and never
        // a run.
        const fs::path golden = project_root / "tests" / "golden" / "live";
        if (exists(golden)) add_folder(Holds::golden_files, golden, true, path_text(golden));
    }
    for (const std::string& given : paths) {
        const fs::path path = path_from_text(given);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            add_folder(Holds::cases_and_markdown, path, true, given);
        } else {
            add_file(Holds::one_file, path, given);
            // A case's trees lie in folders of their own, watched whole for it.
            const CaseFormat* format = format_of(path);
            for (const std::string_view companion : format != nullptr
                                                        ? format->companion_folders
                                                        : std::span<const std::string_view>{}) {
                fs::path tree = path;
                // For `a/x.toml` and a companion folder `.in` this is `a/x.in`. The root made of
                // it is recursive but keeps the case as its `file` and `given`, so a change deep
                // in the tree runs the case.
                tree.replace_extension(path_from_text(companion));
                if (!fs::is_directory(tree, error)) continue;
                scope.roots.push_back(
                    {Holds::one_file, absolute_normal(tree), true, given, absolute_normal(path)});
            }
        }
    }
    if (!tool.empty()) {
        std::error_code error;
        // Follows symbolic links, because a rebuild changes the file behind the link and shows in
        // that file's folder, not in the link's. The weak form also accepts a tool that is not
        // built yet, as long as the leading part of its path resolves.
        fs::path resolved = fs::weakly_canonical(absolute_normal(path_from_text(tool)), error);
        if (error) resolved = absolute_normal(path_from_text(tool));
        add_file(Holds::tool, resolved, tool);
    }
    return scope;
}

// Gives each change to the first root that claims it and gathers what follows from them all.
// Saving `x.toml` and `x.stdout` together puts two names in `changed` but one path in `paths`,
// since the set drops duplicates; it also sorts them, so a round's order does not depend on the
// order of the changes.
RoundPlan plan_round(const WatchScope& scope, const ChangeBurst& burst) {
    RoundPlan plan;
    std::set<std::string> paths;
    // With changes lost there is no telling which cases they touched, so only a full round covers
    // them.
    if (burst.lost) {
        plan.everything = true;
        plan.changed.push_back("more files than the system could follow");
    }
    for (const FileChange& change : burst.files) {
        for (const WatchRoot& root : scope.roots) {
            const Touch touch = touch_of(root, change);
            if (touch.kind == Touch::Kind::not_mine) continue;
            if (touch.kind == Touch::Kind::run) {
                paths.insert(touch.text);
                plan.changed.push_back(shown(change.path));
            } else if (touch.kind == Touch::Kind::everything) {
                plan.everything = true;
                plan.changed.push_back(touch.text);
            } else if (touch.kind == Touch::Kind::note) {
                plan.notes.push_back(touch.text);
            }
            break;
        }
    }
    // When everything runs, the paths stay empty: the full round already includes them.
    if (!plan.everything) plan.paths.assign(paths.begin(), paths.end());
    return plan;
}

// Looks for the exact word at any position after the program's name, before anything else has
// parsed the arguments.
bool asks_for_watch(int argc, char** argv) {
    for (int k = 1; k < argc; ++k)
        if (std::string_view(argv[k]) == watch_flag) return true;
    return false;
}

namespace {

void say(const std::string& line) {
    std::printf("%s%s\n", std::string(tag).c_str(), show_in_message(line).c_str());
    // Into a pipe or a file stdout is buffered in blocks; without the flush a round's announcement
    // could appear only after the round.
    std::fflush(stdout);
}

// "a, b and 3 more"
std::string listed(const std::vector<std::string>& items, std::size_t at_most = 3) {
    std::string out;
    const std::size_t shown_count = std::min(items.size(), at_most);
    for (std::size_t k = 0; k < shown_count; ++k) out += (k == 0 ? "" : ", ") + items[k];
    if (items.size() > shown_count)
        out += " and " + std::to_string(items.size() - shown_count) + " more";
    return out;
}

// The command line split: the flags handed to every round, and the paths.
struct Arguments {
    std::vector<std::string> flags;
    std::vector<std::string> paths;
    std::string error;
};

// What golden_cases itself would take for flags (GoogleTest's, -j) and for paths, in order.
Arguments split_arguments(int argc, char** argv) {
    std::vector<std::string> given;
    for (int k = 1; k < argc; ++k)
        if (std::string_view(argv[k]) != watch_flag) given.emplace_back(argv[k]);
    std::vector<std::string> storage{argc > 0 ? argv[0] : "golden_cases"};
    storage.insert(storage.end(), given.begin(), given.end());
    // These point into the strings of `storage`, which must not grow or move from here on. The
    // parsers reorder and drop pointers, while `given` keeps the arguments untouched for the
    // comparison below.
    std::vector<char*> pointers;
    for (std::string& argument : storage) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(storage.size());
    testing::InitGoogleTest(&count, pointers.data());
    Arguments out;
    const JobsArgument jobs = take_jobs_argument(count, pointers.data());
    out.error = jobs.error;
    // --verbose and the steering options are flags each round takes, not paths.
    take_verbose_argument(count, pointers.data());
    // The first error is the one reported; after it the rest of the split no longer matters, as
    // the caller stops there.
    if (out.error.empty()) out.error = take_steering_arguments(count, pointers.data()).error;
    // What is left is a subsequence of what was given: the paths.
    std::size_t next = 1;
    // Walks both lists at once. From `--gtest_filter=A* x.toml -j 2 y.md` the parsers leave
    // `x.toml y.md`: the filter does not match `x.toml` and is a flag, `x.toml` matches and moves
    // `next` on, `-j` and `2` do not match `y.md` and are flags, and `y.md` is the second path.
    // `next` starts at 1 because the program's name comes first.
    for (const std::string& argument : given) {
        if (next < static_cast<std::size_t>(count) && argument == pointers[next]) {
            out.paths.push_back(argument);
            ++next;
        } else {
            out.flags.push_back(argument);
        }
    }
    return out;
}

// The supervisor's own temporary folder: each round's report, and the rounds' temporary folder,
// which holds their sandboxes; gone when the watch ends.
class WatchFolder {
  public:
    // Throws when a folder cannot be made; watch_case_suites catches it and ends with status 2
    // before any round.
    WatchFolder() {
        std::string error;
        const auto made = make_temp_directory("golden_live_watch", error);
        if (!made) throw std::runtime_error(error);
        // Absolute, for rounds that find it from a folder of their own.
        path_ = absolute_normal(*made);
        std::error_code made_error;
        std::filesystem::create_directory(temporary(), made_error);
        if (made_error)
            throw std::runtime_error("cannot create " + path_text(temporary()) + ": " +
                                     made_error.message());
    }
    // The destructor removes the folder, so a copy would take it away from under the other.
    WatchFolder(const WatchFolder&) = delete;
    WatchFolder& operator=(const WatchFolder&) = delete;
    ~WatchFolder() {
        // Sandboxes kept on request stay, with the folder that holds them.
        std::error_code error;
        // On an error is_empty returns false, which alone would read as sandboxes present; `error`
        // is therefore checked after the call.
        if (environment_variable("GOLDEN_LIVE_KEEP_SANDBOX") == "1" &&
            !fs::is_empty(temporary(), error) && !error) {
            say("the sandboxes kept are under " + path_text(temporary()));
            return;
        }
        (void)remove_tree(path_);
    }
    [[nodiscard]] fs::path report() const { return path_ / "report.json"; }
    [[nodiscard]] fs::path temporary() const { return path_ / "tmp"; }

  private:
    fs::path path_;
};

// `failed` is set along with the first entry of `first_lines`. A test whose report lists no
// failures counts as passed in the summary.
struct TestOutcome {
    std::string name;
    bool failed = false;
    std::vector<std::string> first_lines;  ///< each failure's first line, its place aside
};

// The text of the member `key` of `value`; empty when it is missing or no string.
std::string string_member(const Json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end()) return {};
    // Asking for a pointer gives null for a member of another type, where asking for the value
    // would throw.
    const auto* text = found->get_ptr<const std::string*>();
    return text != nullptr ? *text : std::string();
}

// The tests a round's GoogleTest JSON report names, in its order; nothing when it does not read.
std::optional<std::vector<TestOutcome>> read_round_report(const fs::path& file) {
    std::string text;
    if (!read_whole_file(file, text).empty()) return std::nullopt;
    auto parsed = parse_json(text);
    const Json* document = std::get_if<Json>(&parsed);
    if (document == nullptr || !document->contains("testsuites")) return std::nullopt;
    std::vector<TestOutcome> tests;
    for (const Json& suite : (*document)["testsuites"]) {
        const std::string suite_name = string_member(suite, "name");
        if (!suite.contains("testsuite")) continue;
        for (const Json& test : suite["testsuite"]) {
            TestOutcome outcome{suite_name + "." + string_member(test, "name"), false, {}};
            if (test.contains("failures")) {
                for (const Json& failure : test["failures"]) {
                    const std::string whole = string_member(failure, "failure");
                    // The report puts the failure's place on a line of its own before it.
                    std::string_view message = whole;
                    // From `case.cpp:12`, a line break and `stdout differs`, only `stdout differs`
                    // is kept. A message of a single line has no place to drop and stays whole.
                    if (const std::size_t end = message.find('\n'); end != message.npos)
                        message.remove_prefix(end + 1);
                    outcome.first_lines.emplace_back(message.substr(0, message.find('\n')));
                    outcome.failed = true;
                }
            }
            tests.push_back(std::move(outcome));
        }
    }
    return tests;
}

// Three decimals, rounded: 1,234,567,890 ns becomes `1.235 s`.
std::string round_seconds(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(duration).count());
    return text;
}

// Owns the loop of the watch: wait for changes, plan, run a child, sum it up. Its rounds run one
// at a time on the calling thread, and its temporary folder lasts as long as the object, thus past
// the end of run().
class Supervisor {
  public:
    Supervisor(std::string program, Arguments arguments, WatchScope scope)
        : program_(std::move(program)),
          arguments_(std::move(arguments)),
          scope_(std::move(scope)) {}

    // Runs rounds until an interruption; returns its exit status.
    int run() {
        // Set up ahead of the first round, so that the folders are already watched while that
        // round reads its files.
        ChangeWatch watch(scope_.folders());
        std::vector<std::string> watched;
        std::string tool;
        for (const WatchRoot& root : scope_.roots) {
            if (root.holds == WatchRoot::Holds::tool) {
                tool = " and the tool " + shown(root.file);
            } else {
                watched.push_back(
                    shown(root.holds == WatchRoot::Holds::one_file ? root.file : root.path));
            }
        }
        say("watching " + listed(watched, watched.size()) + tool + "; Ctrl+C ends");
        round(everything_text());
        while (noted_interruption() == 0) {
            // Waits 50 ms at a time, five polls of 10 ms, so that Ctrl+C is noticed soon even when
            // no file changes.
            const ChangeBurst burst = watch.wait_for_changes(interruption_poll * 5);
            // Checked again after the wait, so that a Ctrl+C that came during it does not start
            // another round.
            if (burst.empty() || noted_interruption() != 0) continue;
            const RoundPlan plan = plan_round(scope_, burst);
            // Notes are said even when no round follows, as for a golden file or a tool that is
            // gone.
            for (const std::string& note : plan.notes) say(note);
            if (!plan.runs()) continue;
            const std::string what =
                plan.everything ? everything_text() : "running " + listed(plan.paths);
            round(listed(plan.changed) + " changed; " + what,
                  plan.everything ? nullptr : &plan.paths);
        }
        // Must come before the supervisor is destroyed: its folder is removed then, and a process
        // still alive could be working in a sandbox there.
        end_what_the_rounds_left();
        say("stopped");
        // Not zero here, since the loop above ends only on a noted interruption.
        return noted_interruption();
    }

  private:
    // A round's end ended what its runs started, but a process killed then may still be dying,
    // and one that left its group and cleared its environment is no run's to end: the watch
    // ends only once every process of its rounds has.
    void end_what_the_rounds_left() {
        const std::vector<std::int64_t> left = end_every_child(leftover_bound);
        if (left.empty()) return;
        std::string ids;
        for (const std::int64_t id : left) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        say("processes of the last round still run " + std::to_string(leftover_bound.count()) +
            " s after it ended, killed and not ended: " + ids);
    }

    std::string everything_text() const {
        return arguments_.paths.empty() ? "running every case and transcript"
                                        : "running " + listed(arguments_.paths);
    }

    // Runs one round: `paths`, or without them the paths first given.
    void round(const std::string& why, const std::vector<std::string>* paths = nullptr) {
        ++rounds_;
        const std::string name = "round " + std::to_string(rounds_);
        say(name + ": " + why);
        std::error_code ignored;
        // A round that dies before it writes its report would otherwise be summed up from the
        // results of the round before.
        fs::remove(folder_.report(), ignored);

        Command command;
        command.program = program_;
        command.arguments = arguments_.flags;
        // Placed after the user's flags because GoogleTest lets the last value of a flag win: a
        // `--gtest_output` of theirs cannot send the report elsewhere.
        command.arguments.push_back("--gtest_output=json:" + path_text(folder_.report()));
        const std::vector<std::string>& run = paths != nullptr ? *paths : arguments_.paths;
        command.arguments.insert(command.arguments.end(), run.begin(), run.end());
        const std::string temporary = path_text(folder_.temporary());
        // Which of the three names is read depends on the platform and library, so all of them
        // lead to the watch's folder; what a round leaves there goes with it.
        command.environment = {{"TMPDIR", temporary}, {"TMP", temporary}, {"TEMP", temporary}};
        command.merge_stderr_into_stdout = true;
        // `wait` returns false once the child has ended, which finishes the loop; otherwise it
        // comes back after 10 ms for another look at Ctrl+C. An interruption stops the child
        // instead of waiting for its tests.
        command.while_running = [](RunningChild& child) {
            while (noted_interruption() == 0)
                if (!child.wait(interruption_poll)) return;
            child.stop();
        };
        RunResult result;
        try {
            result = run_process(command);
        } catch (const RunError& error) {
            // The watch goes on after this, and the next change tries a round again.
            say(name + ": golden_cases cannot run: " + error.what());
            return;
        }
        // An interrupted round is neither printed nor summed up, as its results would be partial.
        if (noted_interruption() != 0) return;
        const std::string_view output = result.stdout_bytes.view();
        std::fwrite(output.data(), 1, output.size(), stdout);
        // Keeps the summary from being appended to an unfinished last line of the round's output.
        if (!output.empty() && output.back() != '\n') std::fputc('\n', stdout);
        summarize(name, result);
    }

    // Says how the round went in one line, then one line for each failure. Five tests with one
    // failure read `round 2: 4 passed, 1 failed in 1.500 s:` and the five names; with more than
    // eight tests the names are left out, and the failures are still named below.
    void summarize(const std::string& name, const RunResult& result) {
        const auto tests = read_round_report(folder_.report());
        if (!tests) {
            say(name + ": golden_cases ended with " + describe_ending(result) +
                " and no report, in " + round_seconds(result.elapsed));
            return;
        }
        std::size_t failed = 0;
        std::vector<std::string> names;
        for (const TestOutcome& test : *tests) {
            failed += test.failed ? 1 : 0;
            names.push_back(test.name);
        }
        std::string line = name + ": " + std::to_string(tests->size() - failed) + " passed, " +
                           std::to_string(failed) + " failed in " + round_seconds(result.elapsed);
        if (!names.empty() && names.size() <= tests_named)
            line += ": " + listed(names, tests_named);
        say(line);
        for (const TestOutcome& test : *tests)
            for (const std::string& first : test.first_lines) say("  " + test.name + ": " + first);
    }

    std::string program_;
    Arguments arguments_;
    WatchScope scope_;
    // Made with the supervisor and removed with it, so all rounds share one report path and one
    // temporary folder.
    WatchFolder folder_;
    int rounds_ = 0;
};

// Prints all the errors before the usage, so that several wrong paths can be corrected at once,
// and returns the status for the caller to pass on.
int usage_error(const std::vector<std::string>& errors) {
    for (const std::string& error : errors)
        std::fprintf(stderr, "golden_cases: %s\n", show_in_message(error).c_str());
    std::fprintf(stderr,
                 "usage: golden_cases --watch [GoogleTest flags] [-j N] [--verbose] [PATH...]\n");
    return 2;
}

}  // namespace

// Checks whatever can be wrong with the command line before the supervisor exists, so that a
// mistake ends here with status 2 and not in every round. Returns the interruption's status when
// the watch was ended by one.
int watch_case_suites(const fs::path& cases_directory, const fs::path& project_root, int argc,
                      char** argv) {
    // Before any run, so that Ctrl+C ends the round's child here, not this program.
    note_interruptions();
    Arguments arguments = split_arguments(argc, argv);
    if (!arguments.error.empty()) return usage_error({arguments.error});
    if (!arguments.paths.empty()) {
        const NamedFiles named = discover_named(arguments.paths, cases_directory, project_root);
        if (!named.errors.empty()) return usage_error(named.errors);
    }
    const std::string tool = tool_binary();
    if (tool.empty())
        return usage_error({"--watch: VANTLE_BINARY is set but empty: no tool to run"});
    const WatchScope scope = watch_scope(arguments.paths, cases_directory, project_root, tool);
    // Only the folder has to exist. The tool itself may still be missing, for its first build
    // shows up as a change in that folder and runs everything.
    for (const WatchRoot& root : scope.roots) {
        std::error_code missing;
        if (root.holds == WatchRoot::Holds::tool && !fs::is_directory(root.path, missing))
            return usage_error({"--watch: the tool's folder " + path_text(root.path) +
                                " does not exist (the tool: " + tool + ")"});
    }
    // The rounds start this same program again. A bare name that the shell found through PATH
    // becomes a file of the working directory here, which the check below turns down unless it
    // exists.
    const fs::path program = absolute_normal(path_from_text(argc > 0 ? argv[0] : ""));
    std::error_code error;
    if (!fs::is_regular_file(program, error))
        return usage_error({"--watch: cannot find this program at " + path_text(program) +
                            " to run the rounds; start it by its path"});
    try {
        // `arguments` is moved from here on; the scope was built from its paths above.
        Supervisor supervisor(path_text(program), std::move(arguments), scope);
        return supervisor.run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "golden_cases --watch: %s\n", show_in_message(failure.what()).c_str());
        return 2;
    }
}

}  // namespace golden_live

// Running one case file, or one Markdown file's transcripts, in a sandbox home of its own, and
// judging what the tool did: every expectation's verdict goes into one Outcome, an unmet one with
// a message naming the file and the expectation, a bounded diff and the run's trace.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "case_file.h"
#include "child_process.h"
#include "failing_calls.h"
#include "json_reading.h"
#include "outcome.h"
#include "text_match.h"
#include "tool_run.h"
#include "transcript.h"

namespace golden_live {

/// Runs a parsed case and judges every expectation, in the order the case file's format lists
/// them: each unmet one has its failure at the case's line of its key (line 1 of a sibling
/// file). A case with expected_failure passes only while exactly that expectation fails. What
/// stops the run before its expectations are judged (a fixture, a run that cannot start or
/// passes its limit, calls that did not fail as the case says) is the outcome's last report.
Outcome case_outcome(const CaseFile& case_file);

/// Runs the console blocks of a transcript that apply on this platform, in order, in one
/// sandbox home (a TranscriptSession), judging each command's status and output at its `$`
/// line. The transcript ends at its first command that fails, unless `every_step` goes on to
/// the end (to bless every command's output).
Outcome transcript_outcome(const Transcript& transcript, bool every_step = false);

/// The outcome of a case or transcript that does not read: its `file:line:column: what`.
Outcome unreadable_outcome(const FormatError& error);
/// The same, from the error's file, line (0: the file as a whole) and `file:line:column: what`.
Outcome unreadable_outcome(const std::string& file, std::uint32_t line, const std::string& text);

/// Reads the Markdown file at `path` into its transcript.
std::variant<Transcript, FormatError> read_transcript(const std::filesystem::path& path);

/// Runs the case and reports its outcome as the running test's (see report_outcome).
void run_case(const CaseFile& case_file);

/// Reads the case at `path`, runs it and reports its outcome; a case that cannot be read fails
/// with its `file:line:column: what`.
void run_case_file(const std::filesystem::path& path);

/// Writes the case's fixtures into `home` (directories, files, links and FIFOs, the registry,
/// the working directory, then the modes) and returns the command that runs it there, sending
/// its signal while it runs when it has one. Stops the case, at the fixture's line, when a
/// fixture needs a POSIX system and this is none.
Command case_command(const CaseFile& case_file, const std::filesystem::path& home);

/// The variables of the suite's environment a clean environment keeps (clean_env): the search
/// path, the sanitizers' settings and what a Windows program needs to start. HOME, USERPROFILE
/// and QEL_HOME are the sandbox's in every run.
inline constexpr std::string_view clean_environment_kept[] = {
    "PATH",   "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "SYSTEMROOT",
    "WINDIR", "SYSTEMDRIVE",  "COMSPEC",       "PATHEXT",      "TEMP",         "TMP",
};

/// The beginnings of the names a clean environment keeps too: the suite's own settings, which a
/// tool built to fault the suite reads (tests/faults/fault_tool), the emulator's where the
/// suite runs under Wine (its prefix, its quiet), which its every process needs the same, and
/// where a tool built for coverage writes its counters (GCOV_PREFIX, GCOV_PREFIX_STRIP), as the
/// sanitizers' settings are kept.
inline constexpr std::string_view clean_environment_kept_prefixes[] = {
    "GOLDEN_LIVE_", "FAULT_TOOL_", "WINE", "GCOV_"};

/// What a clean environment sets, whatever the suite's: one locale and one time zone.
inline constexpr std::pair<std::string_view, std::string_view> clean_environment_set[] = {
    {"LANG", "C.UTF-8"},
    {"TZ", "UTC"},
};

/// case_command, run under strace when the case makes system calls fail: `trace` then holds
/// the folder of strace's trace, which must outlive the run. A case that sets a mode, run by
/// the superuser, runs the tool without the capabilities that override modes (Linux, setpriv).
Command case_run_command(const CaseFile& case_file, const std::filesystem::path& home,
                         std::optional<TraceFolder>& trace);

/// What the tokens of expected text stand for in a run with this home: `[HOME]`, `[EXE]`, and
/// `tokens` (see suite_tokens and tokens_of).
MatchSubstitutions case_substitutions(const std::filesystem::path& home,
                                      std::vector<Redaction> tokens = {});

/// The suite's own tokens that a case's file may name: `[TOOL]`, the tool's path as the run is
/// given it (tool_binary), and `[ROOT]`, the project's root.
std::vector<Redaction> suite_tokens();

/// The settings of the project's folder of cases, `tests/cases/golden_cases.toml` (none when
/// it does not exist), read once: the tokens every case file and transcript takes.
const std::variant<FolderSettings, FormatError>& project_folder_settings();

/// The defaults file of the project's folder of cases, which every case takes (tests/cases/
/// golden_cases.toml, from the build's project root).
std::filesystem::path project_folder_settings_path();

/// The run's ending as expect.status writes it: its exit code (`3`) or the signal it died of
/// (`"SIGHUP"`); nullopt for a run that passed its limit or died of a signal no case names.
std::optional<std::string> written_status(const RunResult& result);

/// How the run's ending misses the expected status ("wanted ..., got ..."), if it does.
std::optional<std::string> status_problem(const ExpectedStatus& status, const RunResult& result);

/// The first of `expect.json` and `expect.json_absent` that stdout misses, if one does;
/// `document` receives stdout's document once it parses.
std::optional<std::string> json_problem(const CaseFile& case_file, std::string_view stdout_text,
                                        const MatchSubstitutions& substitutions,
                                        std::optional<Json>& document);

/// How the file `relative` of the home misses its expectation (content, or absent when
/// nullopt; `unordered`: its lines in any order), with a bounded diff, if it does.
std::optional<std::string> file_problem(const std::filesystem::path& home,
                                        const std::string& relative,
                                        const std::optional<std::string>& content,
                                        const MatchSubstitutions& substitutions,
                                        bool unordered = false);

/// The file every sandbox home holds of the suite's own, which no expected tree covers.
inline constexpr std::string_view sandbox_settings_path = ".claude/settings.json";

/// How the folder `at` of the home (empty: the home) misses holding exactly the tree
/// `expected`: every missing, extra and changed entry named, a bounded diff for each changed
/// file. Its actual tree, read within a tree's bounds, goes to `actual` when it could be read.
std::optional<std::string> tree_problem(const CaseTree& expected, const std::filesystem::path& home,
                                        const std::string& at,
                                        const MatchSubstitutions& substitutions,
                                        std::optional<std::vector<TreeEntry>>& actual);

/// The text of the file `relative` of the home, for blessing; nullopt when it is not a file
/// (or a link), cannot be read or is not UTF-8, which a case file cannot hold.
std::optional<std::string> file_content(const std::filesystem::path& home,
                                        const std::string& relative);

/// The names of the folder `relative` of the home, sorted, one a line, for blessing; nullopt
/// when it is not a folder or cannot be listed.
std::optional<std::string> directory_listing(const std::filesystem::path& home,
                                             const std::string& relative);

/// How the folder `expected.path` of the home misses holding exactly `expected.names`, if it
/// does: the names it lacks and those it holds besides.
std::optional<std::string> directory_problem(const std::filesystem::path& home,
                                             const ExpectedDirectory& expected);

/// A transcript command as failures name it: `<file>:<line>: $ <command>`.
std::string transcript_step_name(std::string_view file, const TranscriptCommand& step);

/// The command a transcript step runs in `home`: its here-document as stdin, stdout and stderr
/// through one pipe.
Command transcript_command(const TranscriptCommand& step, const std::filesystem::path& home);

/// How the run's ending misses the step's exit status (0, its `? N` or its `? SIGNAME`), if it
/// does.
std::optional<std::string> transcript_status_problem(const TranscriptCommand& step,
                                                     const RunResult& result);

class BackgroundJob;

/// The commands of one transcript run in order in one sandbox home, like one shell session:
/// a command in the background goes on while the next ones run, until its `wait`. Every job
/// still running when the session ends is killed, with what it started.
class TranscriptSession {
  public:
    TranscriptSession(const Transcript& transcript, std::filesystem::path home);
    TranscriptSession(const TranscriptSession&) = delete;
    TranscriptSession& operator=(const TranscriptSession&) = delete;
    ~TranscriptSession();

    /// Takes the step (commands[index], which applies here): the run to judge for a command
    /// and for a wait (the job's run, within the limit of the job's block), nothing for a
    /// command put in the background or a kill. Stops the check, naming the step, when the
    /// tool cannot be run, a run passes its limit, or kill cannot send its signal.
    std::unique_ptr<ToolRun> take(std::size_t index);

  private:
    const Transcript& transcript_;
    std::filesystem::path home_;
    std::map<std::size_t, std::unique_ptr<BackgroundJob>> jobs_;  ///< by command index
};

/// Reads the Markdown file at `path`, runs its transcript and reports its outcome.
void run_transcript_file(const std::filesystem::path& path);

/// The diff a failed text expectation shows: `aligned` (the expectation as matched, see
/// match_text) against `actual`, cut to a window around the first difference so that a flood
/// costs no more than its size; labels name the two sides.
std::string bounded_text_diff(std::string_view aligned, std::string_view actual,
                              std::string_view expected_label, std::string_view actual_label);

}  // namespace golden_live

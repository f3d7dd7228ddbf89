// Fault rows for the case engine: a tool (the probe child) that breaks each kind of expectation
// is caught with the case file and the expectation named, and no path leaves the home.
#include "case_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fixture_files.h"
#include "platform.h"
#include "sandbox_home.h"
#include "test_support.h"
#include "tool_run.h"

namespace golden_live {
namespace {

using testing_support::failure_of;
using testing_support::first_failure_of;
using testing_support::ScopedEnv;
using testing_support::whole_failure_of;

// A case running the probe child with these actions.
CaseFile probe_case(std::vector<std::string> actions) {
    CaseFile c;
    c.path = "probe.toml";
    c.args = std::move(actions);
    return c;
}

ExpectedText inline_text(std::string text, const char* source = "expect.stdout") {
    return ExpectedText{std::move(text), source, 1, 1, 1};
}

// A case read from `text` as probe.toml, its args the probe child's actions.
CaseFile probe_case_text(std::string_view text, const CaseSiblings& siblings = {}) {
    auto read = parse_case(text, "probe.toml", siblings);
    if (const auto* error = std::get_if<FormatError>(&read)) {
        ADD_FAILURE() << error->text();
        return {};
    }
    return std::get<CaseFile>(std::move(read));
}

// A case whose tool breaks an expectation fails at the case's line of that expectation's key
// (for status left out, the args line; for a sibling, the sibling's line 1), and its message
// leads with the case and that line.
struct BrokenRow {
    const char* name;
    const char* text;
    const char* file;
    int line;
    const char* message_start;
    bool stderr_sibling = false;
};

// The case fails first where the row says, with a message that starts as the row says.
void expect_first_failure(const BrokenRow& row, const CaseFile& c) {
    const auto failure = first_failure_of([&] { run_case(c); });
    ASSERT_TRUE(failure.has_value()) << row.name;
    EXPECT_EQ(failure->message.substr(0, std::string_view(row.message_start).size()),
              row.message_start)
        << row.name << ":\n"
        << failure->message;
    EXPECT_EQ(failure->file, row.file) << row.name;
    EXPECT_EQ(failure->line, row.line) << row.name;
}

TEST(CaseRunner, EachKindOfExpectationCatchesAToolThatBreaksItAtItsLine) {
    const BrokenRow rows[] = {
        {"exit code", "args = ['exit', '3']\n", "probe.toml", 1,
         "probe.toml:1: expect.status: wanted exit code 0, got exit code 3"},
        {"failure", "args = ['exit', '0']\n[expect]\nstatus = 'failure'\n", "probe.toml", 3,
         "probe.toml:3: expect.status: wanted a failure"},
        {"signal", "# killed\nargs = ['kill', '9']\n[expect]\nstatus = 'success'\n", "probe.toml",
         4, "probe.toml:4: expect.status: wanted success, got killed by signal 9"},
        {"stdout", "args = ['out', '3']\n\n[expect]\nstdout = '''\noo[..]o\nmore\n'''\n",
         "probe.toml", 4,
         "probe.toml:4: expect.stdout (stdout) does not match what the tool gave\n"
         "--- expected\n+++ actual\n"},
        {"stderr sibling", "args = ['err', '2']\n", "probe.stderr", 1,
         "probe.toml: probe.stderr (stderr) does not match what the tool gave\n", true},
        {"json",
         "args = ['raw', '7b2261223a317d']\n[expect]\njson_absent = []\njson = '{\"a\": 2}'\n",
         "probe.toml", 4, "probe.toml:4: expect.json: /a: wanted 2, got 1"},
        {"not json", "args = ['raw', '7b2261223a']\n[expect]\njson = '{\"a\": 2}'\n", "probe.toml",
         3, "probe.toml:3: expect.json: stdout is not one JSON document"},
        {"json_absent",
         "args = ['raw', '7b226572726f72223a6e756c6c7d']\n[expect]\njson_absent = ['/error']\n",
         "probe.toml", 3, "probe.toml:3: expect.json_absent: /error is present"},
        {"file absent", "args = ['write', 'made']\n[expect.files]\nkept = false\nmade = false\n",
         "probe.toml", 4, "probe.toml:4: expect.files: made should not exist, but does"},
        {"file present", "args = []\n[expect]\nfiles = { wanted = 'x' }\n", "probe.toml", 3,
         "probe.toml:3: expect.files: wanted should exist, but does not"},
        {"file content", "args = ['write', 'made']\n[expect.files]\nmade = \"content\\n\"\n",
         "probe.toml", 3, "probe.toml:3: expect.files: made does not match what the tool gave"},
        {"file through a link",
         "args = ['symlink', '/', 'outside']\n[expect.files]\n'outside/etc' = false\n",
         "probe.toml", 3, "the path 'outside/etc' leaves the home through the link "},
    };
    std::vector<BrokenRow> all(std::begin(rows), std::end(rows));
    // Lines in any order: a line missing and one the case does not expect.
    all.push_back({"unordered stdout",
                   "args = ['raw', '620a630a']\n[expect]\nunordered = ['stdout']\n"
                   "stdout = \"a\\nb\\n\"\n",
                   "probe.toml", 4,
                   "probe.toml:4: expect.stdout (stdout) does not match what the tool gave, lines "
                   "in any order\nexpected lines that no line of the output is left for:\n-a\n"
                   "output lines that no expected line takes:\n+c"});
    // A tool that takes the signal but goes on as if none came; one that never handles it
    // ends before it is sent where that can be seen, and dies of it where it cannot. Where
    // handling cannot be seen (the portable path) only the delay keeps the signal from coming
    // before the probe blocks it, so the delay is ample.
    all.push_back({"signal ignored",
                   "args = ['await_signal', '0', 'sleep', '1500']\n"
                   "signal = { name = 'TERM', after = '300ms' }\n"
                   "[expect]\nstdout = \"got SIGTERM\\n\"\n",
                   "probe.toml", 4, "probe.toml:4: expect.stdout (stdout) does not match"});
    if (can_see_signal_handling()) {
        all.push_back({"signal never handled",
                       "args = ['sleep', '300']\nsignal = { name = 'INT', after = '10ms' }\n",
                       "probe.toml", 2,
                       "probe.toml:2: signal: SIGINT was not sent: the tool ended (exit code 0) "
                       "before it showed SIGINT blocked or caught, 10 ms after it started"});
    } else {
        all.push_back({"signal never handled",
                       "args = ['sleep', '300']\nsignal = { name = 'INT', after = '10ms' }\n",
                       "probe.toml", 1,
                       "probe.toml:1: expect.status: wanted exit code 0, got "
                       "killed by signal 2 (SIGINT)"});
    }
    // A death by a signal wanted, and an exit or another signal got.
    all.push_back({"death wanted", "args = ['exit', '0']\n[expect]\nstatus = 'SIGTERM'\n",
                   "probe.toml", 3,
                   "probe.toml:3: expect.status: wanted death by SIGTERM, got exit code 0"});
    all.push_back({"another death", "args = ['kill', '9']\n[expect]\nstatus = 'SIGHUP'\n",
                   "probe.toml", 3,
                   "probe.toml:3: expect.status: wanted death by SIGHUP, got killed by signal 9 "
                   "(SIGKILL)"});
    for (const BrokenRow& row : all) {
        CaseSiblings siblings;
        if (row.stderr_sibling) siblings.stderr_text = "ee\n";
        expect_first_failure(row, probe_case_text(row.text, siblings));
    }
}

// A signal the tool never handles is sent after its delay when the case says so (KILL always),
// and the death it brings is expected by name.
TEST(CaseRunner, ASignalSentAfterItsDelayAloneKillsAToolThatNeverHandlesIt) {
    const struct {
        const char* signal;
        const char* status;
    } rows[] = {
        {"name = 'HUP', after = '10ms', wait = 'delay'", "SIGHUP"},
        {"name = 'USR1', wait = 'delay'", "SIGUSR1"},
        {"name = 'KILL', after = '10ms'", "SIGKILL"},
    };
    for (const auto& row : rows) {
        const CaseFile c =
            probe_case_text("args = ['sleep', '20000']\nsignal = { " + std::string(row.signal) +
                            " }\n[expect]\nstatus = '" + row.status + "'\nstdout = ''\n");
        EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt) << row.signal;
    }
}

// A run past a time limit fails with the limit and where it was set; one still waiting to send
// its signal says that first. Where handling cannot be seen, the signal goes after its delay.
TEST(CaseRunner, ARunPastItsTimeLimitNamesTheLimitAndTheSignalItNeverSent) {
    std::vector<BrokenRow> rows = {
        {"case limit", "args = ['sleep', '20000']\n\ntime_limit = '300ms'\n", "probe.toml", 3,
         "probe.toml:3: the tool cannot be run: timed out after 0.3 s (time_limit, probe.toml:3)"},
    };
    if (can_see_signal_handling()) {
        rows.push_back({"sent, then the limit",
                        "args = ['await_signal', '20000', 'sleep', '20000']\n"
                        "signal = { name = 'TERM', after = '10ms' }\ntime_limit = '500ms'\n",
                        "probe.toml", 2,
                        "probe.toml:2: the tool cannot be run: timed out after 0.5 s (time_limit, "
                        "probe.toml:3)"});
        rows.push_back({"never handled",
                        "args = ['sleep', '20000']\nsignal = { name = 'HUP', after = '10ms' }\n"
                        "time_limit = '300ms'\n",
                        "probe.toml", 2,
                        "probe.toml:2: signal: SIGHUP was never sent: the tool did not show it "
                        "blocked or caught within the time limit of 0.3 s (time_limit, "
                        "probe.toml:3); wait = \"delay\" sends it regardless"});
    }
    for (const BrokenRow& row : rows) expect_first_failure(row, probe_case_text(row.text));

    // Without a limit of its own, GOLDEN_LIVE_TIMEOUT's applies and is named; with one, the
    // variable is not read. A case's own limit before its delay is refused when it is read;
    // the variable's is met when the case runs.
    {
        const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", "0.3");
        expect_first_failure({"variable", "", "probe.toml", 1,
                              "probe.toml:1: the tool cannot be run: timed out after 0.3 s "
                              "(GOLDEN_LIVE_TIMEOUT)"},
                             probe_case_text("args = ['sleep', '20000']\n"));
        expect_first_failure(
            {"variable before the delay", "", "probe.toml", 2,
             "probe.toml:2: signal: SIGTERM was never sent: the time limit of 0.3 s "
             "(GOLDEN_LIVE_TIMEOUT) came before its delay of 5000 ms"},
            probe_case_text(
                "args = ['sleep', '20000']\nsignal = { name = 'TERM', after = '5s' }\n"));
    }
    const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", "0.1");
    EXPECT_EQ(whole_failure_of([&] {
                  run_case(probe_case_text("args = ['sleep', '300']\ntime_limit = '20s'\n"));
              }),
              std::nullopt);
}

// A case with a known bug passes while exactly the expectation it names fails, and turns red,
// at the line that says why, when another one fails or that one holds.
TEST(CaseRunner, AnExpectedFailurePassesOnlyWhileExactlyItsExpectationFails) {
    const char* known_stderr =
        "args = ['err', '2', 'write', 'made']\n"
        "expected_failure = { expect = 'stderr', reason = 'issue 31: the message loses a letter' "
        "}\n"
        "[expect]\n"
        "stderr = 'eee'\n";
    EXPECT_EQ(whole_failure_of([&] { run_case(probe_case_text(known_stderr)); }), std::nullopt);
    const char* known_file =
        "args = ['write', 'made']\n"
        "expected_failure = { expect = 'files.made', reason = 'issue 32' }\n"
        "[expect.files]\n"
        "made = 'content'\n";
    EXPECT_EQ(whole_failure_of([&] { run_case(probe_case_text(known_file)); }), std::nullopt);

    const BrokenRow rows[] = {
        {"another fails",
         "args = ['err', '2', 'exit', '3']\n"
         "expected_failure = { expect = 'stderr', reason = 'issue 31' }\n"
         "[expect]\nstderr = 'eee'\n",
         "probe.toml", 1,
         "probe.toml:1: expect.status: wanted exit code 0, got exit code 3\n"
         "(only expect.stderr may fail: expected_failure names it, for issue 31)"},
        {"it holds now",
         "args = ['err', '2']\n\n"
         "expected_failure = { expect = 'stderr', reason = 'issue 31' }\n"
         "[expect]\nstderr = 'ee'\n",
         "probe.toml", 3,
         "probe.toml:3: expected_failure: expect.stderr holds now, so the bug it names looks fixed "
         "(issue 31): remove expected_failure"},
    };
    for (const BrokenRow& row : rows) {
        expect_first_failure(row, probe_case_text(row.text));
    }
}

// Every unmet expectation of a case is a failure of its own, at the case's line of its key, in
// the order the expectations are judged (the first leads); a known one is none of them, and the
// others say it is the only one that may fail. The outcome holds each verdict, met ones too.
TEST(CaseRunner, EachUnmetExpectationFailsAtItsOwnLine) {
    const struct {
        const char* name;
        const char* text;
        std::vector<std::pair<int, std::string>> failures;  ///< line, message start
    } rows[] = {
        {"three unmet",
         "args = ['out', '2', 'err', '1', 'exit', '3']\n"
         "[expect]\n"
         "stderr = 'e'\n"
         "status = 0\n"
         "stdout = 'ooo'\n"
         "[expect.files]\n"
         "made = 'x'\n",
         {{4, "probe.toml:4: expect.status: wanted exit code 0, got exit code 3"},
          {5, "probe.toml:5: expect.stdout (stdout) does not match what the tool gave"},
          {7, "probe.toml:7: expect.files: made should exist, but does not"}}},
        {"two besides a known one",
         "args = ['out', '2', 'mkdir', 'd', 'exit', '3']\n"
         "expected_failure = { expect = 'stdout', reason = 'issue 9' }\n"
         "[expect]\n"
         "stdout = 'ooo'\n"
         "directories = { d = ['nothing'] }\n",
         {{1,
           "probe.toml:1: expect.status: wanted exit code 0, got exit code 3\n(only "
           "expect.stdout may fail"},
          {5, "probe.toml:5: expect.directories: d does not hold exactly the names"}}},
    };
    for (const auto& row : rows) {
        const CaseFile c = probe_case_text(row.text);
        ::testing::TestPartResultArray failures;
        testing_support::record_failures_of([&] { run_case(c); }, failures);
        ASSERT_EQ(failures.size(), static_cast<int>(row.failures.size())) << row.name;
        for (int k = 0; k < failures.size(); ++k) {
            const ::testing::TestPartResult& failure = failures.GetTestPartResult(k);
            const auto& [line, start] = row.failures[static_cast<std::size_t>(k)];
            EXPECT_EQ(std::string(failure.file_name()), "probe.toml") << row.name;
            EXPECT_EQ(failure.line_number(), line) << row.name;
            EXPECT_TRUE(std::string_view(failure.message()).starts_with(start))
                << row.name << ":\n"
                << failure.message();
        }
    }
    const Outcome outcome = case_outcome(probe_case_text(rows[0].text));
    std::vector<std::string> verdicts;
    for (const ExpectationVerdict& verdict : outcome.verdicts)
        verdicts.push_back(verdict.expectation +
                           (verdict.state == ExpectationVerdict::State::met ? " met" : " unmet"));
    EXPECT_EQ(verdicts, (std::vector<std::string>{"status unmet", "stdout unmet", "stderr met",
                                                  "files.made unmet"}));
    EXPECT_EQ(outcome.verdicts[1].actual, "oo");
    EXPECT_EQ(outcome.verdicts[2].actual, std::nullopt) << "a met stream keeps no copy";
    ASSERT_EQ(outcome.runs.size(), 1U);
    EXPECT_EQ(outcome.runs[0].exit_code, 3);
    EXPECT_EQ(outcome.runs[0].ending, "exit code 3");
}

TEST(CaseRunner, LinesInAnyOrderPassInAnyOrder) {
    // "b\na\nb\n" on stdout and in a file.
    const CaseFile c = probe_case_text(
        "args = ['raw', '620a610a620a', 'write', 'f']\n"
        "[expect]\n"
        "unordered = ['stdout', 'files.f']\n"
        "stdout = \"b\\nb\\na\\n\"\n"
        "files = { f = '...' }\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
}

TEST(CaseRunner, ADirectoryFixtureIsThereBeforeTheRun) {
    // The probe makes a file only in a directory that exists (exit 92 otherwise).
    const CaseFile c = probe_case_text(
        "args = ['write', 'd/e/f']\ndirectories = ['d/e', 'g']\n"
        "[expect]\nfiles = { 'd/e/f' = '', 'g/h' = false }\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
    const SandboxHome outside;
    const SandboxHome home = setup_home();
    std::filesystem::create_directory_symlink(outside.path(), home.path() / "link");
    const CaseFile through_link = probe_case_text("args = []\ndirectories = ['link/d']\n");
    const auto failure = failure_of([&] { (void)case_command(through_link, home.path()); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("leaves the home through the link"), std::string::npos) << *failure;
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "d"));
}

// A transcript's command takes its here-document as stdin, and one whose output differs fails
// at its `$` line; a block for another platform does not run.
TEST(CaseRunner, ATranscriptFeedsItsHereDocumentAndFailsAtTheCommandsLine) {
    const SandboxHome dir;
    const std::filesystem::path file = dir.path() / "doc.md";
    const std::string other = is_posix_platform() ? "windows" : "posix";
    ASSERT_EQ(write_whole_file(file,
                               "Intro.\n\n```console\n"
                               "$ vantle stdin <<'EOF'\n"
                               "12345\n"
                               "EOF\n"
                               "stdin 6 bytes\n"
                               "```\n"
                               "```console platforms=" +
                                   other +
                                   "\n"
                                   "$ vantle exit 3\n"
                                   "```\n"
                                   "```console\n"
                                   "$ vantle out 2\n"
                                   "ooo\n"
                                   "```\n"),
              "");
    const auto failure = first_failure_of([&] { run_transcript_file(file); });
    ASSERT_TRUE(failure.has_value());
    const std::string name = path_text(file);
    EXPECT_EQ(failure->file, name);
    EXPECT_EQ(failure->line, 13);
    EXPECT_EQ(failure->message.rfind(name + ":13: $ vantle out 2: output does not match", 0), 0U)
        << failure->message;
}

// A transcript's command with a known bug passes while exactly the part its block's fence names
// fails as written, and the transcript goes on; it turns red at the fence when that part holds,
// and at the command's line when its other part fails.
TEST(CaseRunner, ATranscriptsKnownBugPassesOnlyWhileExactlyThePartItNamesFails) {
    const SandboxHome dir;
    const std::filesystem::path file = dir.path() / "doc.md";
    const std::string name = path_text(file);
    ASSERT_EQ(
        write_whole_file(file,
                         "```console expected_failure=2:output reason=\"issue 31: a letter\"\n"
                         "$ vantle out 2\n"
                         "oo\n"
                         "\\ No newline at end of output\n"
                         "$ vantle out 2\n"
                         "ooo\n"
                         "\\ No newline at end of output\n"
                         "$ vantle exit 0\n"
                         "```\n"
                         "```console expected_failure=1:status reason=issue-32\n"
                         "$ vantle exit 3\n"
                         "$ vantle out 1\n"
                         "o\n"
                         "\\ No newline at end of output\n"
                         "```\n"),
        "");
    testing::internal::CaptureStdout();
    const auto passed = whole_failure_of([&] { run_transcript_file(file); });
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(passed, std::nullopt);
    EXPECT_NE(said.find("[ KNOWN    ] " + name +
                        ":5: $ vantle out 2: output fails as expected: issue 31: a letter\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[ KNOWN    ] " + name +
                        ":11: $ vantle exit 3: status fails as expected: issue-32\n"),
              std::string::npos)
        << said;

    const struct {
        const char* name;
        const char* text;
        int line;
        std::string message_start;
    } rows[] = {
        {"it holds now",
         "Intro.\n```console expected_failure=1:output reason=\"issue 31\"\n$ vantle out 2\n"
         "oo\n\\ No newline at end of output\n```\n",
         2,
         ":2: expected_failure: the output of command 1 (line 3: $ vantle out 2) holds now, so "
         "the bug it names looks fixed (issue 31): remove expected_failure"},
        {"its other part fails",
         "```console expected_failure=1:output reason=\"issue 31\"\n$ vantle exit 3\nx\n```\n", 2,
         ":2: $ vantle exit 3: wanted exit status 0, got exit code 3\n(only its output may fail: "
         "expected_failure=1:output on line 1 names it, for issue 31)"},
        {"another command fails",
         "```console expected_failure=1:status reason=\"issue 31\"\n$ vantle exit 3\n"
         "$ vantle out 1\n```\n",
         3, ":3: $ vantle out 1: output does not match what the tool gave"},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(write_whole_file(file, row.text), "");
        const auto failure = first_failure_of([&] { run_transcript_file(file); });
        ASSERT_TRUE(failure.has_value()) << row.name;
        EXPECT_EQ(failure->file, name) << row.name;
        EXPECT_EQ(failure->line, row.line) << row.name;
        EXPECT_EQ(failure->message.substr(0, name.size() + row.message_start.size()),
                  name + row.message_start)
            << row.name << ":\n"
            << failure->message;
    }
}

// A console block's time limit bounds each of its commands; a command past it fails at its `$`
// line naming the block's limit.
TEST(CaseRunner, ATranscriptBlocksTimeLimitBoundsItsCommands) {
    const SandboxHome dir;
    const std::filesystem::path file = dir.path() / "doc.md";
    ASSERT_EQ(write_whole_file(file,
                               "```console time_limit=20s\n$ vantle sleep 10\n```\n\n"
                               "```console time_limit=300ms\n$ vantle exit 0\n$ vantle sleep "
                               "20000\n```\n"),
              "");
    const auto failure = first_failure_of([&] { run_transcript_file(file); });
    ASSERT_TRUE(failure.has_value());
    const std::string name = path_text(file);
    EXPECT_EQ(failure->line, 7);
    EXPECT_EQ(failure->message.substr(0, failure->message.find('\n')),
              name +
                  ":7: $ vantle sleep 20000: the tool cannot be run: timed out after 0.3 s "
                  "(time_limit, " +
                  name + ":5)");
}

// A command in the background goes on while the next ones run; its status and output are judged
// at its `wait`, and a kill reaches it once it handles the signal (or at once for KILL).
TEST(CaseRunner, ATranscriptJudgesAJobInTheBackgroundAtItsWait) {
    const SandboxHome dir;
    const std::filesystem::path file = dir.path() / "doc.md";
    ASSERT_EQ(write_whole_file(file,
                               "```console\n"
                               "$ vantle sleep 300 out 3 &\n"
                               "$ vantle exit 0\n"
                               "$ wait %1\n"
                               "ooo\n"
                               "\\ No newline at end of output\n"
                               "```\n"
                               "```console platforms=posix\n"
                               "$ vantle await_signal 20000 &\n"
                               "$ vantle sleep 20000 &\n"
                               "$ kill -KILL %2\n"
                               "$ kill %1\n"
                               "$ wait %1\n"
                               "got SIGTERM\n"
                               "$ wait %2\n"
                               "? SIGKILL\n"
                               "```\n"),
              "");
    const auto failure = first_failure_of([&] { run_transcript_file(file); });
    EXPECT_FALSE(failure.has_value()) << failure->message;
}

// A job the transcript's failure leaves running is killed, so the transcript ends at once. A kill
// that cannot be sent fails at its line, saying how the job ended (where the system shows what a
// child handles, so that the kill waits; where signals cannot be sent at all, saying that).
TEST(CaseRunner, AKillThatCannotBeSentFailsAtItsLineAndNoJobOutlivesTheTranscript) {
    const SandboxHome dir;
    const std::filesystem::path left = dir.path() / "left.md";
    ASSERT_EQ(write_whole_file(left,
                               "```console\n$ vantle sleep 60000 &\n$ vantle exit 3\n$ "
                               "wait %1\n```\n"),
              "");
    const auto started = std::chrono::steady_clock::now();
    const auto stopped = first_failure_of([&] { run_transcript_file(left); });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->line, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    if (is_posix_platform() && !can_see_signal_handling()) return;
    const std::filesystem::path file = dir.path() / "doc.md";
    ASSERT_EQ(write_whole_file(file, "```console\n$ vantle exit 0 &\n$ kill %1\n$ wait %1\n```\n"),
              "");
    const auto failure = first_failure_of([&] { run_transcript_file(file); });
    ASSERT_TRUE(failure.has_value());
    const std::string name = path_text(file);
    EXPECT_EQ(failure->line, 3);
    EXPECT_EQ(failure->message.substr(0, failure->message.find('\n')),
              name + ":3: $ kill %1: " +
                  (is_posix_platform()
                       ? "SIGTERM was not sent: the job ended (exit code 0) before it showed "
                         "SIGTERM blocked or caught"
                       : "kill: signals are sent on POSIX systems only; give the block "
                         "platforms=posix"));

    // A job that never handles the signal: the kill waits for the block's limit, and says so,
    // with the case file's way to send a signal regardless.
    if (!is_posix_platform()) return;
    const std::filesystem::path never = dir.path() / "never.md";
    ASSERT_EQ(write_whole_file(never,
                               "```console time_limit=300ms\n$ vantle sleep 20000 &\n"
                               "$ kill -HUP %1\n$ wait %1\n```\n"),
              "");
    const auto waited = first_failure_of([&] { run_transcript_file(never); });
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(waited->message.substr(0, waited->message.find('\n')),
              path_text(never) +
                  ":3: $ kill -HUP %1: SIGHUP was not sent: the job did not show it blocked or "
                  "caught within its time limit of 0.3 s (time_limit, " +
                  path_text(never) +
                  ":1) and was killed at it; a case file's signal with wait = \"delay\" sends "
                  "it after its delay regardless");
}

// A token of a name the case does not have is text; when it misses, the failure says so and
// names the tokens there are (the fixture project's folder gives [AGE]).
TEST(CaseRunner, AMissedWordOfNoTokenIsNamedWithTheTokensThereAre) {
    // "holmes\t3 seconds ago\n"
    const char* prints = "args = ['raw', '686F6C6D65730933207365636F6E64732061676F0A']\n";
    EXPECT_EQ(whole_failure_of([&] {
                  run_case(probe_case_text(std::string(prints) +
                                           "[expect]\nstdout = \"holmes\\t[AGE]\\n\"\n"));
              }),
              std::nullopt);
    const auto failure = first_failure_of([&] {
        run_case(
            probe_case_text(std::string(prints) + "[expect]\nstdout = \"holmes\\t[AGES]\\n\"\n"));
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->line, 3);
    EXPECT_NE(failure->message.find("probe.toml:3: expect.stdout (stdout) does not match what the "
                                    "tool gave\nnote: [AGES] names no token here, so it is "
                                    "matched as text (the tokens: [AGE], [EXE], [HOME], [ROOT], "
                                    "[TOOL])\n"),
              std::string::npos)
        << failure->message;
}

TEST(CaseRunner, PassesWhenEveryExpectationHolds) {
    CaseFile c =
        probe_case({"env", "QEL_HOME", "env", "TZ", "cwd", "stdin", "write", "f", "exit", "4"});
    c.env_remove = {"QEL_HOME"};
    c.env = {{"TZ", "UTC"}};
    c.cwd = "repo/sub";
    c.stdin_text = "12345";
    c.files = {FileFixture{.path = "repo/.qel/in.md", .text = "x"}};
    c.status.value.code = 4;
    c.stdout_text = inline_text("QEL_HOME unset\nTZ=UTC\n[HOME]/repo/sub\nstdin 5 bytes\n");
    c.stderr_text = inline_text("");
    c.expected_files = {{"repo/sub/f", ""}, {"repo/.qel/in.md", "x"}, {"gone", std::nullopt}};
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
}

// A clean environment gives the tool the suite's own variables and the case's env alone,
// whatever the suite's environment holds: its locale, time zone and terminal do not leak.
TEST(CaseRunner, ACleanEnvironmentGivesTheToolOnlyTheSuitesVariablesAndItsEnv) {
    const ScopedEnv lang("LANG", "de_DE.ISO-8859-1");
    const ScopedEnv term("TERM", "vt52");
    const ScopedEnv columns("COLUMNS", "7");
    const ScopedEnv stray("VANTLE_STRAY", "x");
    const ScopedEnv own("GOLDEN_LIVE_FAULT", "none");
    CaseFile c = probe_case({"env", "LANG", "env", "TZ", "env", "TERM", "env", "COLUMNS", "env",
                             "VANTLE_STRAY", "env", "GOLDEN_LIVE_FAULT", "env", "MINE", "env",
                             "PATH", "env", "HOME"});
    c.clean_env = true;
    c.env = {{"MINE", "1"}, {"TZ", "Asia/Tokyo"}};
    c.stdout_text = inline_text(
        "LANG=C.UTF-8\nTZ=Asia/Tokyo\nTERM unset\nCOLUMNS unset\nVANTLE_STRAY unset\n"
        "GOLDEN_LIVE_FAULT=none\n"
        "MINE=1\nPATH=[..]\nHOME=[HOME]\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
    // Without it, the suite's environment reaches the tool.
    c.clean_env = false;
    c.stdout_text = inline_text(
        "LANG=de_DE.ISO-8859-1\nTZ=Asia/Tokyo\nTERM=vt52\nCOLUMNS=7\n"
        "VANTLE_STRAY=x\n...\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
}

// A run past a time limit its folder's defaults set fails at the defaults file's line, which
// the message names.
TEST(CaseRunner, AnInheritedTimeLimitIsNamedWhereItWasSet) {
    const SandboxHome sandbox;
    const std::filesystem::path folder = sandbox.path() / "cases";
    std::filesystem::create_directories(folder / ".git");
    ASSERT_EQ(write_whole_file(folder / "golden_cases.toml", "# slow\ntime_limit = '300ms'\n"), "");
    ASSERT_EQ(write_whole_file(folder / "probe.toml", "args = ['sleep', '20000']\n"), "");
    auto read = read_case(folder / "probe.toml");
    ASSERT_TRUE(std::holds_alternative<CaseFile>(read));
    const std::string settings = path_text(folder / "golden_cases.toml");
    const auto failure = first_failure_of([&] { run_case(std::get<CaseFile>(read)); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->file, settings);
    EXPECT_EQ(failure->line, 2);
    const std::string wanted = settings + ":2: the tool cannot be run: timed out after 0.3 s " +
                               "(time_limit, " + settings + ":2)";
    EXPECT_EQ(failure->message.substr(0, wanted.size()), wanted) << failure->message;
}

TEST(CaseRunner, ASignalReachesAToolOnceItHandlesIt) {
    // The probe blocks its stop signals only after 200 ms; sent at once, TERM would kill it.
    const CaseFile c = probe_case_text(
        "args = ['sleep', '200', 'await_signal', '20000']\n"
        "signal = { name = 'TERM', after = '0ms' }\n"
        "[expect]\nstdout = \"got SIGTERM\\n\"\n");
    if (can_see_signal_handling()) {
        EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
    }
}

TEST(CaseRunner, TheToolsRunAloneGivesItsInputAndDropsWhatTheCaseRemoves) {
    CaseFile c = probe_case({"stdin", "exit", "1"});
    c.stdin_text = "12345";
    c.env_remove = {"QEL_HOME"};
    const auto failure = whole_failure_of([&] { run_case(c); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(" && printf '%s' '12345' | env -u 'QEL_HOME' HOME="), std::string::npos)
        << *failure;
    EXPECT_EQ(failure->find("QEL_HOME='"), std::string::npos) << *failure;
}

TEST(CaseRunner, MergedStreamsKeepTheOrderWritten) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    command.arguments = {"out", "3", "err", "2", "out", "1"};
    command.merge_stderr_into_stdout = true;
    const RunResult result = run_process(command);
    EXPECT_EQ(result.stdout_bytes.view(), "oooeeo");
    EXPECT_EQ(result.stderr_bytes.view(), "");
}

TEST(CaseRunner, NoFixtureIsWrittenThroughALink) {
    const SandboxHome outside;
    const SandboxHome home = setup_home();
    std::filesystem::create_directory_symlink(outside.path(), home.path() / "link");
    const auto failure = failure_of([&] { write_inside_home(home.path(), "link/f", "x"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("leaves the home through the link"), std::string::npos) << *failure;
    EXPECT_TRUE(failure_of([&] { write_inside_home(home.path(), "../f", "x"); }).has_value());
    // Nor a link, a FIFO or a file of a size; nor a mode.
    using Kind = FileFixture::Kind;
    for (const Kind kind : {Kind::text, Kind::link, Kind::fifo, Kind::sized}) {
        const FileFixture fixture{
            .path = "link/f", .text = "t", .kind = kind, .size = 3, .fill = "x"};
        EXPECT_TRUE(failure_of([&] { lay_inside_home(home.path(), fixture); }).has_value());
    }
    CaseFile c = probe_case({});
    c.modes = {{"link", 0500, 1}};
    EXPECT_TRUE(failure_of([&] { (void)case_command(c, home.path()); }).has_value());
    // A link the case lays itself carries no later fixture out of the home either.
    const CaseFile laid = probe_case_text("args = []\n[files]\nout = { link = '" +
                                          path_text(outside.path()) + "' }\n'out/f' = 'x'\n");
    const SandboxHome other = setup_home();
    const auto through_own = failure_of([&] { (void)case_command(laid, other.path()); });
    ASSERT_TRUE(through_own.has_value());
    EXPECT_NE(through_own->find("leaves the home through the link"), std::string::npos)
        << *through_own;
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_EQ((std::filesystem::status(outside.path()).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);
}

// Every kind of fixture is laid as written before the run: links to a file, to nothing and out
// of the home, a FIFO, files cut from their fill, modes; and the sandbox goes with all of it.
TEST(CaseRunner, FixturesOfEveryKindAreLaidAsWritten) {
    namespace fs = std::filesystem;
    const CaseFile c = probe_case_text(R"(
args = []
directories = ["ro/inner"]
modes = { ro = "0555" }
[files]
"a/to_file" = { link = "../target.txt" }
"a/dangling" = { link = "nowhere" }
"a/outside" = { link = "/" }
"pipe" = { fifo = true, mode = "0600" }
"cut" = { size = 10, fill = "abc" }
"big" = { size = "3MiB", fill = "0123456" }
"ro/file" = { text = "kept", mode = "0444" }
"target.txt" = "t"
)");
    const auto permissions = [](const fs::path& path) {
        return fs::symlink_status(path).permissions() & fs::perms::all;
    };
    fs::path removed;
    {
        const SandboxHome home = setup_home();
        removed = home.path();
        (void)case_command(c, home.path());
        EXPECT_EQ(fs::read_symlink(home.path() / "a/to_file"), "../target.txt");
        EXPECT_EQ(read_file(home.path() / "a/to_file").bytes, "t");
        EXPECT_EQ(fs::read_symlink(home.path() / "a/dangling"), "nowhere");
        EXPECT_EQ(fs::read_symlink(home.path() / "a/outside"), "/");
        EXPECT_EQ(fs::symlink_status(home.path() / "pipe").type(), fs::file_type::fifo);
        EXPECT_EQ(permissions(home.path() / "pipe"), fs::perms(0600));
        EXPECT_EQ(read_file(home.path() / "cut").bytes, "abcabcabca");
        // Written a piece at a time, the fill runs on across the pieces.
        std::string expected;
        while (expected.size() < (3U << 20)) expected += "0123456";
        expected.resize(3U << 20);
        const std::string big = read_file(home.path() / "big").bytes;
        EXPECT_EQ(big.size(), expected.size());
        EXPECT_TRUE(big == expected);
        EXPECT_EQ(permissions(home.path() / "ro"), fs::perms(0555));
        EXPECT_EQ(permissions(home.path() / "ro/file"), fs::perms(0444));
        EXPECT_EQ(read_file(home.path() / "ro/file").bytes, "kept");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
}

// The superuser's capabilities override modes; the tool of a case with modes runs without them.
TEST(CaseRunner, AModeBindsTheToolWhoeverRunsTheSuite) {
    // The probe exits 92 when it cannot make the file.
    const CaseFile c = probe_case_text(
        "args = ['write', 'ro/f']\ndirectories = ['ro']\nmodes = { ro = '0555' }\n"
        "[expect]\nstatus = 92\nfiles = { 'ro/f' = false }\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
    const CaseFile open = probe_case_text(
        "args = ['write', 'ro/f']\ndirectories = ['ro']\nmodes = { ro = '0755' }\n"
        "[expect]\nfiles = { 'ro/f' = '' }\n");
    EXPECT_EQ(whole_failure_of([&] { run_case(open); }), std::nullopt);
}

TEST(CaseRunner, ADiffOfAFloodIsBounded) {
    std::string flood;
    for (int k = 0; k < 200'000; ++k) flood += "line " + std::to_string(k) + "\n";
    std::string aligned = flood;
    aligned.replace(aligned.find("line 150000\n"), 11, "wanted");
    const std::string diff = bounded_text_diff(aligned, flood, "expected", "actual");
    EXPECT_LT(diff.size(), 200U * 1024);
    EXPECT_NE(diff.find("(the first 149997 lines are the same)"), std::string::npos)
        << diff.substr(0, 300);
    EXPECT_NE(diff.find("-wanted\n+line 150000"), std::string::npos) << diff.substr(0, 600);
}

}  // namespace
}  // namespace golden_live

// Tests of console transcripts: word splitting as a POSIX shell does it, and block reading.
#include "transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace golden_live {
namespace {

using Words = std::vector<std::string>;
using SplitError = std::pair<std::size_t, std::string>;

TEST(Transcript, SplitsWordsAsAShell) {
    // Pieces that touch join into one word, so `a'b'"c"d` is `abcd`, and `''` is still a word, an
    // empty one. Within double quotes a backslash escapes a quote, a backslash or a dollar sign
    // but stays before other letters: `"\n"` is a backslash and an n. `#` and `~` are plain text
    // inside a word.
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"vantle live list", {"vantle", "live", "list"}},
        {"  a\t b  ", {"a", "b"}},
        {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
        {"a'b'\"c\"d", {"abcd"}},
        {"''", {""}},
        {R"(a\ b \$x "\"\\\$" "\n")", {"a b", "$x", "\"\\$", "\\n"}},
        {"'$(x) | > ;'", {"$(x) | > ;"}},
        {"a#b a~", {"a#b", "a~"}},
    };
    for (const auto& c : cases) {
        auto split = split_words(c.line);
        // This has to hold before std::get, which throws when the variant holds the error instead.
        ASSERT_TRUE(std::holds_alternative<Words>(split)) << c.line;
        EXPECT_EQ(std::get<Words>(split), c.words) << c.line;
    }
    // Each of these asks a shell for more than splitting (pipes, redirections, expansions,
    // patterns, comments) or ends inside a quote or after a lone backslash. `~/x` and `# c` are
    // refused because the sign starts a word, where `a~` and `a#b` above pass.
    for (const char* refused : {"a | b", "a > f", "a; b", "$HOME", "a*", "\"$x\"", "`x`", "~/x",
                                "# c", "'open", "\"open", "a\\", "a && b", "(a)", "a?"}) {
        EXPECT_TRUE(std::holds_alternative<SplitError>(split_words(refused))) << refused;
    }
}

TEST(Transcript, ReadsCommandsStatusAndOutput) {
    // The `sh` block holds a line starting with `$ ` too, but only `console` blocks give commands,
    // so four are expected and not five.
    const auto parsed = parse_transcript(R"(# Title
```sh
$ not a transcript
```
```console
$ vantle live list
No live agents.
$ vantle live psyche-download 'test id'
? 1
NO-CONTEXT:test id
```
text
```console time_limit=2s platforms=linux,macos
$ vantle live psyche-download testid
test context
\ No newline at end of output
$ vantle live clear-psyche testid
```
)",
                                         "d.md");
    // The message is built only when the assertion fails; std::get<FormatError> would throw on a
    // transcript that parsed.
    ASSERT_TRUE(std::holds_alternative<Transcript>(parsed)) << std::get<FormatError>(parsed).text();
    const auto& commands = std::get<Transcript>(parsed).commands;
    ASSERT_EQ(commands.size(), 4U);
    EXPECT_EQ(commands[0].line, 6U);
    // The leading `vantle` is not among the arguments.
    EXPECT_EQ(commands[0].arguments, (Words{"live", "list"}));
    EXPECT_EQ(commands[0].output, "No live agents.\n");
    EXPECT_EQ(commands[1].arguments, (Words{"live", "psyche-download", "test id"}));
    EXPECT_EQ(commands[1].status, 1);
    // The `? 1` line went to the status, so it is no part of the output.
    EXPECT_EQ(commands[1].output, "NO-CONTEXT:test id\n");
    // The marker line takes the line end off the output line before it and is not output itself.
    EXPECT_EQ(commands[2].output, "test context");
    EXPECT_EQ(commands[3].output, "");
    // A command without a `? ` line is expected to exit with 0.
    EXPECT_EQ(commands[3].status, 0);
    EXPECT_TRUE(commands[0].platforms.empty());
    EXPECT_EQ(commands[3].platforms, (Words{"linux", "macos"}));
    EXPECT_EQ(commands[3].block_line, 13U);
    EXPECT_EQ(commands[0].time_limit, std::nullopt);
    EXPECT_EQ(commands[3].time_limit, std::chrono::seconds(2));
}

TEST(Transcript, AHereDocumentIsTheCommandsStdin) {
    // The here-document's body is read before anything else is looked for, so a line starting with
    // `$ ` or an empty line within it is input. Only after its closing word do `? 1` and the
    // output count. Spaces after the opening word, as after `<<'END'`, do no harm.
    const auto parsed = parse_transcript(
        "```console\n"
        "$ vantle live context-save piped - <<'EOF'\n"
        "from stdin\n"
        "$ not a command\n"
        "\n"
        "EOF\n"
        "? 1\n"
        "out\n"
        "$ vantle live list <<'END'  \n"
        "END\n"
        "```\n",
        "d.md");
    ASSERT_TRUE(std::holds_alternative<Transcript>(parsed)) << std::get<FormatError>(parsed).text();
    const auto& commands = std::get<Transcript>(parsed).commands;
    ASSERT_EQ(commands.size(), 2U);
    // The `<<'EOF'` is taken off the line before it becomes arguments; the lone `-` is an ordinary
    // one.
    EXPECT_EQ(commands[0].arguments, (Words{"live", "context-save", "piped", "-"}));
    EXPECT_EQ(commands[0].input, "from stdin\n$ not a command\n\n");
    EXPECT_EQ(commands[0].status, 1);
    EXPECT_EQ(commands[0].output, "out\n");
    EXPECT_EQ(commands[1].arguments, (Words{"live", "list"}));
    // A here-document closed on the very next line gives empty input.
    EXPECT_EQ(commands[1].input, "");
}

// Jobs are numbered as a shell numbers them: one above the highest still running.
TEST(Transcript, ReadsJobsKillsAndWaits) {
    // Traced: a is job 1 and b is job 2. The kill leaves number 2 taken, and only `wait %2` frees
    // it, so c becomes job 2 again while job 1 still runs. The last `wait %2` therefore means c
    // and not b.
    const auto parsed = parse_transcript(
        "```console platforms=posix\n"
        "$ vantle live pulse-wait 60 --id a &\n"
        "$ vantle live pulse-wait 60 --id b  &  \n"
        "$ kill -SIGHUP %2\n"
        "$ wait %2\n"
        "? SIGHUP\n"
        "$ vantle live pulse-wait 60 --id c <<'EOF' &\n"
        "in\n"
        "EOF\n"
        "$ kill %1\n"
        "$ wait %1\n"
        "out\n"
        "$ wait %2\n"
        "$ vantle live 'a&' \\&\n"
        "```\n",
        "d.md");
    ASSERT_TRUE(std::holds_alternative<Transcript>(parsed)) << std::get<FormatError>(parsed).text();
    const auto& commands = std::get<Transcript>(parsed).commands;
    // The loop below indexes `wanted` by the command's position, so the count must be nine before
    // it runs.
    ASSERT_EQ(commands.size(), 9U);
    using Action = TranscriptAction;
    // `job_command` is the position in `commands` of the command that started the job, which tells
    // apart jobs that had the same number: `%2` is command 1 at first and command 4 later. Its 0
    // in the background and run rows is only a filler.
    const struct {
        Action action;
        std::uint32_t job;
        std::size_t job_command;
    } wanted[] = {{Action::background, 1, 0}, {Action::background, 2, 0}, {Action::kill, 2, 1},
                  {Action::wait, 2, 1},       {Action::background, 2, 0}, {Action::kill, 1, 0},
                  {Action::wait, 1, 0},       {Action::wait, 2, 4},       {Action::run, 0, 0}};
    for (std::size_t k = 0; k < commands.size(); ++k) {
        EXPECT_EQ(commands[k].action, wanted[k].action) << k;
        EXPECT_EQ(commands[k].job, wanted[k].job) << k;
        // Only a kill or a wait refers back to another command, so the field is compared for those
        // alone.
        if (wanted[k].action == Action::kill || wanted[k].action == Action::wait) {
            EXPECT_EQ(commands[k].job_command, wanted[k].job_command) << k;
        }
    }
    EXPECT_EQ(commands[0].arguments, (Words{"live", "pulse-wait", "60", "--id", "a"}));
    // The signal may be written with its SIG prefix; the error cases below use the short form, as
    // in `-TERM`.
    EXPECT_EQ(commands[2].signal, ChildSignal::hangup);
    // A death by a signal is given by name after the wait, in place of an exit status.
    EXPECT_EQ(commands[3].status_signal, "SIGHUP");
    // A command can have both a here-document and a closing `&`; the body still comes from the
    // lines that follow it.
    EXPECT_EQ(commands[4].input, "in\n");
    // A kill that names no signal sends the terminate signal.
    EXPECT_EQ(commands[5].signal, ChildSignal::terminate);
    // Output of a background job is written under its wait and kept there, not with the command
    // that started it.
    EXPECT_EQ(commands[6].output, "out\n");
    // A quoted or escaped `&` is text, so this command has two arguments after `live` and runs in
    // the foreground.
    EXPECT_EQ(commands[8].arguments, (Words{"live", "a&", "&"}));
}

// A fence's expected_failure names a command of its own block, counted from 1, and what of it
// fails; the other commands know of no bug.
TEST(Transcript, AFencesExpectedFailureMarksTheCommandItNames) {
    // The attributes of a fence may come in any order, and a reason is either one bare word or a
    // text in double quotes, whose quotes are dropped.
    const auto parsed = parse_transcript(
        "```console\n$ vantle live list\n```\n"
        "```console expected_failure=2:output reason=\"issue 31: a lost line end\" "
        "platforms=posix\n"
        "$ vantle live pulse-wait 60 &\n"
        "$ wait %1\n"
        "$ vantle live list\n"
        "```\n"
        "```console reason=issue-32  expected_failure=1:status\n$ vantle live list\n```\n",
        "d.md");
    ASSERT_TRUE(std::holds_alternative<Transcript>(parsed)) << std::get<FormatError>(parsed).text();
    const auto& commands = std::get<Transcript>(parsed).commands;
    ASSERT_EQ(commands.size(), 5U);
    using Part = TranscriptKnownFailure::Part;
    // `command` counts from 0 over the whole transcript, `number` from 1 within the block, as the
    // fence writes it. The second block's commands are 1, 2 and 3 of the transcript, so its
    // `2:output` marks command 2, the wait.
    const struct {
        std::size_t command;
        Part part;
        std::uint32_t number;
        const char* reason;
        std::uint32_t line;
    } known[] = {{2, Part::output, 2, "issue 31: a lost line end", 4},
                 {4, Part::status, 1, "issue-32", 9}};
    for (std::size_t k = 0; k < commands.size(); ++k) {
        const auto* row = std::find_if(std::begin(known), std::end(known),
                                       [k](const auto& r) { return r.command == k; });
        if (row == std::end(known)) {
            // A command without a row must carry no mark, so a failure that spread to the rest of
            // its block would show here.
            EXPECT_FALSE(commands[k].expected_failure.has_value()) << k;
            continue;
        }
        // The checks below dereference the optional, which is undefined when it is empty.
        ASSERT_TRUE(commands[k].expected_failure.has_value()) << k;
        EXPECT_EQ(commands[k].expected_failure->part, row->part) << k;
        EXPECT_EQ(commands[k].expected_failure->command, row->number) << k;
        EXPECT_EQ(commands[k].expected_failure->reason, row->reason) << k;
        EXPECT_EQ(commands[k].expected_failure->line, row->line) << k;
    }
}

TEST(Transcript, BadBlocksFailAtTheirPlace) {
    // An error reads `file:line:column: message`, both counted from 1, with a tab as one column:
    // in `holmes`, a tab and `{{`, the pattern opens at column 8. A fault in a command's words
    // points at the word, as the `|` at column 20, while a fault of the whole command points at
    // column 3, after the `$ `. A block, here-document or job left open is reported at the line
    // that opened it, not where the text ends.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"```console\nNo command first\n```\n",
         "d.md:2:1: a console block starts with a command: `$ vantle ...`"},
        // A pattern in an output line is checked where it stands.
        {"```console\n$ vantle live list\nholmes\t{{\\d+ (s}} ago\n```\n",
         "d.md:3:8: the pattern `\\d+ (s` does not compile: missing ): \\d+ (s"},
        {"```console\n$ vantle live list\nok {{x\n```\n",
         "d.md:3:4: a pattern `{{` without its `}}` on the line (`[{{]` is the text `{{`)"},
        {"```console\n$ ls\n```\n",
         "d.md:2:3: a transcript's command runs vantle (`$ vantle live ...`, ending in ` &` to "
         "run it in the background), or kill or wait a job"},
        {"```console\n$ vantle live list | head\n```\n",
         "d.md:2:20: '|' means more than a word to a shell; transcripts are never run by one: "
         "quote it"},
        {"```console\n$ vantle live list\n? x\n```\n",
         "d.md:3:3: `? N` gives the exit status as a whole number (`? SIGTERM` a death by a "
         "signal)"},
        {"```console\n$ vantle live list\n? SIGSTOP\n```\n",
         "d.md:3:3: `? SIGNAME` names the signal the tool died of: SIGHUP, SIGINT, SIGQUIT, "
         "SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGKILL, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM "
         "or SIGTERM"},
        // Jobs: output where a job shows none, jobs that do not run, a job never waited for.
        {"```console\n$ vantle live pulse-wait 60 &\n? 1\n```\n$ wait %1\n",
         "d.md:3:1: a command in the background shows its status and output after its `wait %1`"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ kill %1\nx\n$ wait %1\n```\n",
         "d.md:4:1: kill shows no status and no output"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ kill -STOP %1\n$ wait %1\n```\n",
         "d.md:3:8: kill sends one of -HUP, -INT, -QUIT, -ABRT, -KILL, -USR1, -USR2, -PIPE, "
         "-ALRM, -TERM, got '-STOP'"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ wait 1\n```\n",
         "d.md:3:3: wait names one job: `wait %N`"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ kill -TERM %1 %1\n```\n",
         "d.md:3:3: kill names one job: `kill -TERM %N`"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ wait %2\n```\n",
         "d.md:3:3: no job %2 runs here: a command ending in ` &` starts one, and its `wait` "
         "ends it"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ wait %1\n$ kill %1\n```\n",
         "d.md:4:3: no job %1 runs here: a command ending in ` &` starts one, and its `wait` "
         "ends it"},
        {"```console\n$ wait %1 &\n```\n",
         "d.md:2:3: wait takes no input and runs in the foreground: `wait %N`"},
        {"```console\n$ vantle live pulse-wait 60 &\n```\n```console platforms=posix\n"
         "$ wait %1\n```\n",
         "d.md:5:3: wait %1 stands in a block of other platforms than its job (line 2)"},
        {"```console\n$ vantle live pulse-wait 60 &\n$ vantle live pulse-wait 61 &\n"
         "$ wait %2\n```\n",
         "d.md:2:1: job %1 is never waited for: `wait %1` judges how it ended"},
        {"```console\n$ vantle live list\n\\ No newline at end of output\n```\n",
         "d.md:3:1: `\\ No newline at end of output` follows an output line"},
        {"```console\n$ vantle live list\na\n\\ No newline at end of output\nb\n```\n",
         "d.md:5:1: output continues after `\\ No newline at end of output`"},
        {"text\n```console\n$ vantle live list\n",
         "d.md:2:1: the console block is not closed with ```"},
        {"```console\n$ vantle live list <<EOF\nx\nEOF\n```\n",
         "d.md:2:20: a here-document's word is quoted (<<'EOF'), so that its lines are taken as "
         "written"},
        {"```console\n$ vantle live list <<'EOF'\nx\n```\n",
         "d.md:2:1: the here-document is not closed with a line EOF before the block ends"},
        {"```console\n$ vantle live list <<'EOF'\nx\n",
         "d.md:2:1: the here-document is not closed with a line EOF"},
        {"```console\n$ vantle live list <<'E F'\n```\n",
         "d.md:2:20: '<' means more than a word to a shell; transcripts are never run by one: "
         "quote it"},
        {"```console  linux\n$ vantle live list\n```\n",
         "d.md:1:13: a console block's fence takes only platforms=<name>,... (linux, macos, "
         "windows, posix), time_limit=<duration> and expected_failure=<N>:status|output with "
         "reason=\"...\", each once"},
        {"```console time_limit=1s platforms=posix time_limit=2s\n$ vantle live list\n```\n",
         "d.md:1:42: a console block's fence takes only platforms=<name>,... (linux, macos, "
         "windows, posix), time_limit=<duration> and expected_failure=<N>:status|output with "
         "reason=\"...\", each once"},
        {"```console time_limit=0s\n$ vantle live list\n```\n",
         "d.md:1:12: time_limit must be a duration above 0 such as \"1500ms\" or \"2s\", at most "
         "an hour"},
        {"```console platforms=posix,bsd\n$ vantle live list\n```\n",
         "d.md:1:12: platforms holds 'bsd'; a platform is linux, macos, windows or posix"},
        {"```console platforms=\n$ vantle live list\n```\n",
         "d.md:1:12: platforms holds ''; a platform is linux, macos, windows or posix"},
        // A known bug: which command and what of it, why, and a command that shows both.
        {"```console expected_failure=1 reason=x\n$ vantle live list\n```\n",
         "d.md:1:12: expected_failure=<N>:status or <N>:output names the command of the block "
         "(counted from 1) and what of it is known to fail"},
        {"```console expected_failure=0:status reason=x\n$ vantle live list\n```\n",
         "d.md:1:12: expected_failure=<N>:status or <N>:output names the command of the block "
         "(counted from 1) and what of it is known to fail"},
        {"```console expected_failure=1:stderr reason=x\n$ vantle live list\n```\n",
         "d.md:1:12: expected_failure=<N>:status or <N>:output names the command of the block "
         "(counted from 1) and what of it is known to fail"},
        {"```console expected_failure=1:output\n$ vantle live list\n```\n",
         "d.md:1:12: expected_failure needs a reason=\"...\" saying why the command fails (the "
         "issue that tracks it)"},
        {"```console reason=\"issue 31\"\n$ vantle live list\n```\n",
         "d.md:1:12: reason goes with expected_failure=<N>:status or <N>:output, which it "
         "explains"},
        {"```console expected_failure=1:output reason=\"\"\n$ vantle live list\n```\n",
         "d.md:1:38: reason says why the command is known to fail: reason=\"issue 31: ...\""},
        {"```console expected_failure=1:output reason=\"issue 31\n$ vantle live list\n```\n",
         "d.md:1:45: the quote opened here is not closed on the fence"},
        {"```console expected_failure=1:output reason=a\"b\"c\n$ vantle live list\n```\n",
         "d.md:1:38: reason is one word or one text in double quotes, with no quote inside: "
         "reason=\"issue 31: ...\""},
        {"```console expected_failure=1:output reason=x expected_failure=1:status\n"
         "$ vantle live list\n```\n",
         "d.md:1:47: a console block's fence takes only platforms=<name>,... (linux, macos, "
         "windows, posix), time_limit=<duration> and expected_failure=<N>:status|output with "
         "reason=\"...\", each once"},
        {"```console\n$ vantle live list\n```\n"
         "```console expected_failure=2:output reason=x\n$ vantle live list\n```\n",
         "d.md:4:12: expected_failure names command 2, but the block has 1"},
        {"```console expected_failure=1:output reason=x\n$ vantle live pulse-wait 60 &\n"
         "$ wait %1\n```\n",
         "d.md:1:12: expected_failure names command 1 (line 2), which shows no status and no "
         "output; a job shows its own at its `wait`"},
        {"```console platforms=posix expected_failure=2:status reason=x\n"
         "$ vantle live pulse-wait 60 &\n$ kill %1\n$ wait %1\n```\n",
         "d.md:1:28: expected_failure names command 2 (line 3), which shows no status and no "
         "output; a job shows its own at its `wait`"},
    };
    // Each text gives one error, the first one met, and the order of checks shows in some rows.
    // `wait %1 &` fails for its form although no job 1 runs either, and `kill -TERM %1 %1` fails
    // at the kill although its job is never waited for. On a fence, the column is that of the
    // attribute at fault: a repeated `time_limit` is reported where it stands the second time, at
    // column 42.
    for (const auto& c : cases) {
        const auto parsed = parse_transcript(c.text, "d.md");
        // A text that parses after all ends the test here, so the rows after it are not tried; a
        // wrong message below lets the loop go on.
        ASSERT_TRUE(std::holds_alternative<FormatError>(parsed)) << c.text;
        // The whole message is compared, so a change of wording in the parser, or a new platform
        // or signal in one of its lists, has to be made in this table too.
        EXPECT_EQ(std::get<FormatError>(parsed).text(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace golden_live

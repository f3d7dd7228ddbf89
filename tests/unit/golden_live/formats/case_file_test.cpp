// Tests of the case file reader: every key read into its place, defaults, and a table of bad
// files with the place of their error.
#include "case_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "case_keys.h"
#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

CaseFile parsed(std::string_view text, const CaseSiblings& siblings = {}) {
    auto result = parse_case(text, "c.toml", siblings);
    // The error is looked for with get_if, which gives null when the variant holds something else.
    // Calling std::get for the wrong alternative would throw and hide the reader's own message.
    if (const auto* error = std::get_if<FormatError>(&result)) {
        ADD_FAILURE() << error->text();
        return {};
    }
    // Moving the variant lets the CaseFile, with its lists and strings, be moved out of it rather
    // than copied; the local is not used again.
    return std::get<CaseFile>(std::move(result));
}

// Only args has to be given. The test pins what each left-out key becomes: cwd is unset rather
// than empty, stdin is the empty text, and the expected status is exit code 0, so a case that says
// nothing of its status still demands success.
TEST(CaseFile, DefaultsOfTheSmallestCase) {
    const CaseFile c = parsed(R"(args = ["live", "list"])");
    EXPECT_EQ(c.args.value, (std::vector<std::string>{"live", "list"}));
    EXPECT_EQ(c.cwd, std::nullopt);
    EXPECT_EQ(c.stdin_text, "");
    EXPECT_EQ(c.status.value.kind, ExpectedStatus::Kind::exit_code);
    EXPECT_EQ(c.status.value.code, 0);
    // The optionals are joined with ||, so a single one that is set fails the line; the failure
    // does not tell which. Unset means the case expects nothing of that output, unlike an expected
    // empty text, which would be set.
    EXPECT_FALSE(c.stdout_text || c.stderr_text || c.json.value || c.registry ||
                 c.time_limit.value);
}

// One case uses the top-level keys together with [files], [registry] and [expect], so that a key
// stored in another key's field shows up. The line numbers checked below depend on the layout of
// the text: adding or removing a line in it shifts each number that follows.
TEST(CaseFile, ReadsEveryKey) {
    const CaseFile c = parsed(R"(
args = ["live", "pick-spec"]
cwd = "repo"
stdin = "in"
env = { TZ = "UTC" }
env_remove = ["QEL_HOME"]
directories = ["repo/empty"]
signal = { name = "INT", after = "1s", wait = "delay" }
platforms = ["linux", "macos"]
time_limit = "1500ms"
expected_failure = { expect = "files.a/new.md", reason = "issue 7" }
[files]
".qel/psyches/tracked/testid.md" = "test context"
[registry]
last_used = "doyle"
agents = [{ id = "doyle", last_active = "3h" }]
[expect]
status = "failure"
stdout = "out[..]\n"
stderr = ""
json = '{"kind": "pick"}'
json_absent = ["/error"]
files = { "a/new.md" = "text", ".qel/gone.md" = false }
unordered = ["stdout", "files.a/new.md"]
)");
    EXPECT_EQ(c.cwd, "repo");
    // The key is named stdin in the file and stdin_text in the struct, since stdin, stdout and
    // stderr are macros of the C library and cannot serve as member names portably.
    EXPECT_EQ(c.stdin_text, "in");
    EXPECT_EQ(c.env, (std::vector<std::pair<std::string, std::string>>{{"TZ", "UTC"}}));
    EXPECT_EQ(c.env_remove.value, std::vector<std::string>{"QEL_HOME"});
    ASSERT_TRUE(c.signal);
    EXPECT_EQ(c.signal->signal, ChildSignal::interrupt);
    EXPECT_EQ(c.signal->after, std::chrono::seconds(1));
    EXPECT_EQ(c.signal->line, 8U);
    // False because the case says wait = "delay". Without that key an INT would wait until the
    // tool handles it, as the signal table in the next test shows for HUP.
    EXPECT_FALSE(c.signal->until_handled);
    // The text "1500ms" is stored as a duration, so it compares equal to 1500 milliseconds
    // whatever unit the case used. The line is kept beside the value so that later messages can
    // point at the key.
    EXPECT_EQ(c.time_limit.value, std::chrono::milliseconds(1500));
    EXPECT_EQ(c.time_limit.line, 10U);
    EXPECT_EQ(c.directories, std::vector<std::string>{"repo/empty"});
    EXPECT_EQ(c.platforms.value, (std::vector<std::string>{"linux", "macos"}));
    EXPECT_EQ(c.platforms.line, 9U);
    ASSERT_TRUE(c.expected_failure);
    EXPECT_EQ(c.expected_failure->expectation, "files.a/new.md");
    EXPECT_EQ(c.expected_failure->reason, "issue 7");
    ASSERT_EQ(c.files.size(), 1U);
    // The key is quoted in the case because a bare dot in TOML splits a key into nested tables.
    // Quoted, the whole path with its dots is one key and arrives here unchanged.
    EXPECT_EQ(c.files[0].path, ".qel/psyches/tracked/testid.md");
    EXPECT_EQ(c.files[0].kind, FileFixture::Kind::text);
    EXPECT_EQ(c.files[0].text, "test context");
    EXPECT_EQ(c.files[0].line, 13U);
    ASSERT_TRUE(c.registry);
    EXPECT_EQ(c.registry->last_used, "doyle");
    ASSERT_EQ(c.registry->agents.size(), 1U);
    EXPECT_EQ(c.registry->agents[0].last_active, "3h");
    EXPECT_EQ(c.status.value.kind, ExpectedStatus::Kind::failure);
    ASSERT_TRUE(c.stdout_text);
    EXPECT_EQ(c.stdout_text->text, "out[..]\n");
    // The source names where the expected text came from, here the key itself. A text taken from a
    // file beside the case carries that file's name instead, as the siblings test checks.
    EXPECT_EQ(c.stdout_text->source, "expect.stdout");
    // The document is kept as the text the case wrote, inner space included, and not as a parsed
    // and reprinted value.
    EXPECT_EQ(c.json.value, R"({"kind": "pick"})");
    // Tables are read in key order.
    ASSERT_EQ(c.expected_files.size(), 2U);
    // The path ".qel/gone.md" is written second but comes first, as '.' (0x2E) sorts before 'a'
    // (0x61). The indexes below rely on this order, not on the order in the text.
    EXPECT_EQ(c.expected_files[0].path, ".qel/gone.md");
    // A value of false becomes an empty optional, meaning the file must be absent. An expected
    // empty file would hold an empty string instead, so the two must not be folded together.
    EXPECT_EQ(c.expected_files[0].content, std::nullopt);
    EXPECT_EQ(c.expected_files[1].content, "text");
    EXPECT_TRUE(c.stdout_text->unordered);
    EXPECT_FALSE(c.expected_files[0].unordered);
    EXPECT_TRUE(c.expected_files[1].unordered);
}

// Any signal of the list is sent; it waits until the tool handles it unless the case says
// otherwise, but KILL, which no tool handles, never does; a death by a signal is expected by the
// signal's whole name.
TEST(CaseFile, SignalsWaitUntilHandledUnlessToldOrKillAndDeathsAreExpectedByName) {
    // Each row holds a signal key, the signal it must give and whether sending waits for the tool.
    // The third row puts wait before name, so a reader that relied on the order of the keys would
    // fail it. The last two rows give false for KILL both by default and when "delay" is spelled
    // out.
    const struct {
        const char* text;
        ChildSignal signal;
        bool until_handled;
    } rows[] = {
        {"signal = { name = 'HUP' }", ChildSignal::hangup, true},
        {"signal = { name = 'USR2', wait = 'handled' }", ChildSignal::user2, true},
        {"signal = { wait = 'delay', name = 'TERM' }", ChildSignal::terminate, false},
        {"signal = { name = 'KILL' }", ChildSignal::kill, false},
        {"signal = { name = 'KILL', wait = 'delay' }", ChildSignal::kill, false},
    };
    // The signal key has to stand before the [expect] header, since in TOML a key after a header
    // belongs to that table. The expected death is the same SIGKILL in each row, which shows that
    // it is independent of the signal being sent.
    for (const auto& row : rows) {
        const CaseFile c =
            parsed("args = []\n" + std::string(row.text) + "\n[expect]\nstatus = 'SIGKILL'\n");
        // A fatal check, because the lines below dereference the optional. It ends the whole test,
        // so rows after a failing one are not tried; the row's text in the message tells where it
        // stopped.
        ASSERT_TRUE(c.signal) << row.text;
        EXPECT_EQ(c.signal->signal, row.signal) << row.text;
        EXPECT_EQ(c.signal->until_handled, row.until_handled) << row.text;
        EXPECT_EQ(c.status.value.kind, ExpectedStatus::Kind::signal);
        EXPECT_EQ(c.status.value.signal, "SIGKILL");
    }
    // Every signal a case may send is named as the case writes it.
    for (const ChildSignal signal : child_signals) {
        // The name comes with its SIG prefix, and a case writes it without, so the first three
        // characters are dropped: "SIGHUP" becomes "HUP". Looping over child_signals means that a
        // signal added there is covered without a new row, provided its name has that prefix.
        const std::string name(child_signal_name(signal).substr(3));
        const CaseFile c = parsed("args = []\nsignal = { name = '" + name + "' }\n");
        ASSERT_TRUE(c.signal) << name;
        EXPECT_EQ(c.signal->signal, signal) << name;
    }
}

// A case with fail and no platforms key must come out as Linux only, and its expected directories
// must come out sorted. The expected_failure entry also shows that a directory can be named as
// "directories." plus its path, which is accepted only because [expect] lists a/b.
TEST(CaseFile, FailingCallsMakeTheCaseLinuxOnly) {
    const CaseFile c = parsed(R"(
args = ["live", "fork", "doyle", "copy"]
fail = [
    { call = "unlinkat", errno = "EIO", at = 1 },
    { call = "fsync", errno = "ENOSPC", at = "every" },
]
expected_failure = { expect = "directories.a/b", reason = "issue 9" }
[expect]
directories = { "a/b" = ["z.md", ".a.md"], c = [] }
)");
    ASSERT_EQ(c.fail.value.size(), 2U);
    // The list as a whole carries the line of the fail key, 3, while its first entry carries its
    // own line, 4. Messages about one entry can then point closer than messages about the key.
    EXPECT_EQ(c.fail.line, 3U);
    EXPECT_EQ(c.fail.value[0].call, "unlinkat");
    EXPECT_EQ(c.fail.value[0].error, "EIO");
    EXPECT_EQ(c.fail.value[0].at, 1U);
    EXPECT_EQ(c.fail.value[0].line, 4U);
    // The marker 0 cannot be mixed up with a number from a case, since the reader refuses at = 0
    // and accepts 1 to 65535 or "every".
    EXPECT_EQ(c.fail.value[1].at, 0U);  // every one
    EXPECT_EQ(c.fail.value[1].in, "");
    // Left out elsewhere as a case for Linux is, at the line of fail.
    EXPECT_EQ(c.platforms.value, std::vector<std::string>{"linux"});
    // The case has no platforms key, so the line of fail, 3, stands in for it. Anything that
    // reports why the case is left out elsewhere then has a line of the file to show.
    EXPECT_EQ(c.platforms.line, 3U);
    ASSERT_EQ(c.expected_directories.size(), 2U);
    EXPECT_EQ(c.expected_directories[0].path, "a/b");
    // The names are sorted on reading: the case writes "z.md" before ".a.md" and gets them back
    // the other way round. A comparison with a real folder thus need not depend on the order the
    // case wrote.
    EXPECT_EQ(c.expected_directories[0].names, (std::vector<std::string>{".a.md", "z.md"}));
    EXPECT_EQ(c.expected_directories[0].line, 9U);
    // An empty list is a real expectation, a folder with no entries, and is kept as an element of
    // its own rather than dropped.
    EXPECT_TRUE(c.expected_directories[1].names.empty());

    // Here platforms is given as well, which is allowed with fail as long as it is exactly
    // ["linux"]; "posix" is refused in the table of bad files.
    const CaseFile in_folder = parsed(R"(
args = []
platforms = ["linux"]
fail = [{ call = "openat", errno = "ENOSPC", at = 2, in = ".qel/pulse" }]
)");
    EXPECT_EQ(in_folder.fail.value[0].in, ".qel/pulse");
    EXPECT_EQ(in_folder.platforms.line, 3U);
}

// A [files] entry is a file of its text, or an inline table for a link, a FIFO or a file of a
// given size (and a mode); modes set a mode on what the other keys lay, folders above included.
TEST(CaseFile, FixturesOfEveryKindAndTheirModes) {
    // The names are chosen so that each way of laying a folder is used by modes: "a" exists only
    // as the folder above the a/... files, "d" as the folder above the directory d/e, and "repo"
    // as the folder above the working directory repo/in. A mode on a path that nothing lays would
    // be refused.
    const CaseFile c = parsed(R"(
args = []
cwd = "repo/in"
directories = ["d/e"]
modes = { d = "0555", repo = "700", "a/plain" = "0444", a = "1777" }
[registry]
[files]
"a/link" = { link = "../outside" }
"a/dangling" = { link = "/nowhere/at/all" }
"a/pipe" = { fifo = true, mode = "0600" }
"a/plain" = { text = "kept" }
"big" = { size = "17MiB", fill = "ab" }
"lines" = { size = 10 }
"ro" = { text = "read only", mode = "0444" }
)");
    // Seven entries in key order: a/dangling, a/link, a/pipe, a/plain, big, lines, ro. The indexes
    // below follow this order, so a new entry in the text can shift them.
    ASSERT_EQ(c.files.size(), 7U);
    using Kind = FileFixture::Kind;
    // Tables are read in key order.
    EXPECT_EQ(c.files[0].path, "a/dangling");
    EXPECT_EQ(c.files[0].kind, Kind::link);
    // A link's target is kept as written, in the field that holds a plain file's text. Unlike a
    // fixture's own path, it may be absolute or climb with "..", and need not exist.
    EXPECT_EQ(c.files[0].text, "/nowhere/at/all");
    EXPECT_EQ(c.files[1].kind, Kind::link);
    EXPECT_EQ(c.files[1].text, "../outside");
    EXPECT_EQ(c.files[1].line, 8U);
    EXPECT_EQ(c.files[2].kind, Kind::fifo);
    // Modes are written as strings of octal digits and compared with octal literals: "0600" gives
    // 0600, which is 384 in decimal. A plain number in the case, such as 444, is refused rather
    // than read as decimal.
    EXPECT_EQ(c.files[2].mode, 0600U);
    EXPECT_EQ(c.files[3].kind, Kind::text);
    EXPECT_EQ(c.files[3].text, "kept");
    // The modes key gives a/plain the mode 0444, yet the entry's own mode stays unset: the two
    // sources are kept apart. Giving a mode for one file in both places is an error, so there is
    // no order of precedence between them.
    EXPECT_EQ(c.files[3].mode, std::nullopt);
    EXPECT_EQ(c.files[4].kind, Kind::sized);
    // "17MiB" is 17 times 1048576, so 17825792 bytes; the shift by 20 is the same product. Only
    // the size and the fill are held, not the content itself.
    EXPECT_EQ(c.files[4].size, 17U << 20);
    EXPECT_EQ(c.files[4].fill, "ab");
    EXPECT_EQ(c.files[5].size, 10U);
    EXPECT_EQ(c.files[5].fill, "\n");  // the fill when none is given
    EXPECT_EQ(c.files[6].kind, Kind::text);
    EXPECT_EQ(c.files[6].mode, 0444U);
    ASSERT_EQ(c.modes.size(), 4U);
    // Four paths in key order: a, a/plain, d, repo. A folder therefore comes before what lies in
    // it, since a path sorts before its own extensions.
    EXPECT_EQ(c.modes[0].path, "a");
    // Four digits leave room for the bits above the permissions: "1777" is the sticky bit plus
    // 0777. Three digits, as in "700" for repo, give the same value as with a leading zero.
    EXPECT_EQ(c.modes[0].mode, 01777U);
    EXPECT_EQ(c.modes[0].line, 5U);
    EXPECT_EQ(c.modes[1].path, "a/plain");
    EXPECT_EQ(c.modes[2].path, "d");
    EXPECT_EQ(c.modes[2].mode, 0555U);
    EXPECT_EQ(c.modes[3].path, "repo");
    EXPECT_EQ(c.modes[3].mode, 0700U);
    // The registry's folders are laid by [registry], the working directory's by cwd.
    EXPECT_EQ(parsed("args = []\nmodes = { 'repo/.claude' = '0500' }\n[registry]\n").modes.size(),
              1U);
    // The folder w is not written as a fixture anywhere; it exists because cwd is w/x. Were cwd
    // not counted, parsing would fail and the size would be 0, as the helper returns an empty
    // case.
    EXPECT_EQ(parsed("args = []\ncwd = 'w/x'\nmodes = { w = '0500' }\n").modes.size(), 1U);
}

// Texts in files beside the case act as if its keys had given them. The case sets only a status,
// so stdin and stdout come from the siblings, while stderr, which neither gives, stays unset.
// Giving a text in both places is an error, tested with the bad files.
TEST(CaseFile, SiblingsGiveWhatTheCaseLeavesOut) {
    CaseSiblings siblings;
    siblings.stdin_text = "piped\n";
    siblings.stdout_text = "out\n";
    const CaseFile c = parsed("args = []\n[expect]\nstatus = 1\n", siblings);
    EXPECT_EQ(c.stdin_text, "piped\n");
    ASSERT_TRUE(c.stdout_text);
    EXPECT_EQ(c.stdout_text->text, "out\n");
    // The name is that of the case, c.toml, with its extension replaced. It lets a message about
    // this text name the file that holds it rather than a key that the case does not have.
    EXPECT_EQ(c.stdout_text->source, "c.stdout");
    EXPECT_FALSE(c.stderr_text);
    // With no [expect] at all the siblings still count.
    EXPECT_TRUE(parsed("args = []\n", siblings).stdout_text);
}

// Runs each bad text through parse_case and compares the message with its place, file:line:column,
// counted from 1. Boundaries are probed from the refused side: a size of 1025MiB, a call number of
// 0 or 65536, and a signal delay of 1000 ms under a limit of 1000 ms, where equal already counts
// as too late.
TEST(CaseFile, BadFilesFailAtThePlaceOfTheError) {
    // A sibling is an error only together with the key it stands for, so these are used by the
    // rows that also set expect.stdout or stdin. Each row carries its own siblings, and most pass
    // none.
    CaseSiblings with_stdout;
    with_stdout.stdout_text = "x";
    CaseSiblings with_stdin;
    with_stdin.stdin_text = "x";
    CaseSiblings with_pattern_sibling;
    // The broken pattern is on the second line of the sibling, which is why the row expects
    // c.stdout:2:1. The place is counted in the sibling's own text, not in the case, whose single
    // line is fine.
    with_pattern_sibling.stdout_text = "fine\n{{(}}\n";
    // The text is a string_view rather than a C string because one row holds a NUL and has to give
    // its length, 4; built from a plain pointer it would end before the NUL. Columns count
    // characters, not bytes: in the row with "\xC3\xA9\x1B" the two-byte letter is column 10 and
    // the control character column 11.
    const struct {
        std::string_view text;
        const char* error;
        CaseSiblings siblings;
    } cases[] = {
        {"args = [\"live\"\n", "c.toml:1:16: ", {}},  // toml++'s own words follow
        // Tokens: each a token name the suite does not set, a text or a pattern RE2 takes that
        // matches some text; patterns in expected text, at their own line and column.
        {"args = []\n[redactions]\nage = \"x\"\n",
         "c.toml:3:1: `age` is no token name: an upper-case letter, then upper-case letters, "
         "digits or _",
         {}},
        {"args = []\n[redactions]\nTOOL = \"x\"\n",
         "c.toml:3:1: [TOOL] is the suite's own token",
         {}},
        {"args = []\n[redactions]\nX = 3\n",
         "c.toml:3:5: a token stands for a string, or for { pattern = '...' }",
         {}},
        {"args = []\n[redactions]\nX = { patern = 'a' }\n",
         "c.toml:3:7: unknown key 'patern' in a redaction (pattern)",
         {}},
        {"args = []\n[redactions]\nX = { pattern = '(a' }\n",
         "c.toml:3:1: the pattern of [X] does not compile: missing ): (a",
         {}},
        {"args = []\n[redactions]\nX = { pattern = 'a*' }\n",
         "c.toml:3:1: the pattern of [X] matches empty text",
         {}},
        {"args = []\n[expect]\nstdout = \"a {{(b}} c\"\n",
         "c.toml:3:13: the pattern `(b` does not compile: missing ): (b",
         {}},
        {"args = []\n[expect]\nstderr = '''\nok\n  {{x\n'''\n",
         "c.toml:5:3: a pattern `{{` without its `}}` on the line (`[{{]` is the text `{{`)",
         {}},
        {"args = []\n[expect]\nstdout = '''one {{[}}\n'''\n",
         "c.toml:3:17: the pattern `[` does not compile: ",
         {}},
        {"args = []\n", "c.stdout:2:1: the pattern `(` does not compile: ", with_pattern_sibling},
        {"args = []\nbogus = 1\n",
         "c.toml:2:1: unknown key 'bogus' (args, cwd, stdin, env, "
         "env_remove, files, directories, modes, registry, signal, time_limit, fail, platforms, "
         "clean_env, tree_in, expect, expected_failure, redactions)",
         {}},
        {"cwd = \"x\"\n", "c.toml:1:1: a case needs args, the tool's arguments", {}},
        {"args = \"live list\"\n", "c.toml:1:8: args must be an array of strings", {}},
        {"args = [\"live\", 3]\n", "c.toml:1:17: args[] must be a string", {}},
        {"args = [\"a\\u0000b\"]\n", "c.toml:1:8: args cannot hold a NUL", {}},
        {"args = []\ncwd = \"../up\"\n",
         "c.toml:2:7: cwd must be relative to the home, '/'-separated, without '.' or '..'",
         {}},
        {"args = []\n[files]\n\"/etc/passwd\" = \"x\"\n",
         "c.toml:3:1: a fixture '/etc/passwd' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\n[files]\n\"a/../../x\" = \"x\"\n",
         "c.toml:3:1: a fixture 'a/../../x' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\n[files]\n\"C:/x\" = \"x\"\n",
         "c.toml:3:1: a fixture 'C:/x' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\n[files]\nnote.md = \"x\"\n",
         "c.toml:3:1: a fixture is its text (a string) or an inline table such as { link = "
         "\"target\" } (quote paths with a dot)",
         {}},
        {"args = []\n[files]\na = 3\n",
         "c.toml:3:5: a fixture is its text (a string) or an inline table such as { link = "
         "\"target\" } (quote paths with a dot)",
         {}},
        {"args = []\n[files]\na = { link = \"\" }\n",
         "c.toml:3:14: a link's target cannot be empty",
         {}},
        {"args = []\n[files]\na = { link = \"b\\u0000\" }\n",
         "c.toml:3:14: a link's target cannot hold a NUL",
         {}},
        {"args = []\n[files]\na = { fifo = false }\n", "c.toml:3:14: fifo must be true", {}},
        {"args = []\n[files]\na = { fifo = \"yes\" }\n", "c.toml:3:14: fifo must be true", {}},
        {"args = []\n[files]\na = { size = \"1025MiB\" }\n",
         "c.toml:3:14: a fixture's size must be a whole number of bytes, or of KiB or MiB such as "
         "\"17MiB\", at most 1 GiB",
         {}},
        {"args = []\n[files]\na = { size = -1 }\n",
         "c.toml:3:14: a fixture's size must be [..]",
         {}},
        {"args = []\n[files]\na = { size = 1.5 }\n",
         "c.toml:3:14: a fixture's size must be [..]",
         {}},
        {"args = []\n[files]\na = { text = \"x\", fill = \"y\" }\n",
         "c.toml:3:26: a fixture's fill goes with its size",
         {}},
        {"args = []\n[files]\na = { size = 1, fill = \"\" }\n",
         "c.toml:3:24: a fixture's fill must be at least one byte",
         {}},
        {"args = []\n[files]\na = { link = \"b\", mode = \"0444\" }\n",
         "c.toml:3:26: a link has no mode of its own: give its target the mode where it is laid",
         {}},
        {"args = []\n[files]\na = { text = \"x\", mode = \"0944\" }\n",
         "c.toml:3:26: a mode must be a string of three or four octal digits such as \"0444\"",
         {}},
        {"args = []\n[files]\na = { text = \"x\", mode = 444 }\n",
         "c.toml:3:26: a mode must be a string of three or four octal digits such as \"0444\"",
         {}},
        {"args = []\n[files]\na = { link = \"b\", text = \"c\" }\n",
         "c.toml:3:19: a fixture is one of text, link, fifo and size: 'link' and 'text' cannot go "
         "together",
         {}},
        {"args = []\n[files]\na = { mode = \"0444\" }\n",
         "c.toml:3:5: a fixture table needs one of text, link, fifo or size",
         {}},
        {"args = []\n[files]\na = { txt = \"x\" }\n",
         "c.toml:3:7: unknown key 'txt' in a fixture (text, link, fifo, size, fill, mode)",
         {}},
        {"args = []\nmodes = \"0555\"\n", "c.toml:2:9: modes must be a table", {}},
        {"args = []\nmodes = { a = \"0555\" }\n",
         "c.toml:2:11: modes names 'a', which no fixture lays (files, directories, registry or "
         "cwd)",
         {}},
        {"args = []\nmodes = { a = 555 }\n",
         "c.toml:2:15: a mode must be a string of three or four octal digits such as \"0444\"",
         {}},
        {"args = []\nmodes = { \"../a\" = \"0555\" }\n",
         "c.toml:2:11: a mode's path '../a' must be relative to the home, '/'-separated, without "
         "'.' or '..'",
         {}},
        {"args = []\nmodes = { \"a/b\" = \"0555\" }\ndirectories = [\"a/bc\"]\n",
         "c.toml:2:11: modes names 'a/b', which no fixture lays (files, directories, registry or "
         "cwd)",
         {}},
        {"args = []\nmodes = { a = \"0555\" }\n[files]\na = { link = \"b\" }\n",
         "c.toml:2:11: modes names 'a', a link, which has no mode of its own",
         {}},
        {"args = []\nmodes = { a = \"0555\" }\n[files]\na = { text = \"\", mode = \"0444\" }\n",
         "c.toml:2:11: modes names 'a', whose mode [files] gives too: keep one",
         {}},
        {"args = []\n[expect]\nfiles = { \"..\" = false }\n",
         "c.toml:3:11: an expected file '..' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\n[expect]\nfiles = { \"a\" = true }\n",
         "c.toml:3:17: an expected file is its content (a string) or false (absent)",
         {}},
        {"args = []\n[expect]\nstatus = \"ok\"\n",
         "c.toml:3:10: expect.status must be an exit code, \"success\", \"failure\" or the "
         "signal the tool dies of (SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, "
         "SIGKILL, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM)",
         {}},
        {"args = []\n[expect]\nstatus = \"HUP\"\n",
         "c.toml:3:10: expect.status names a death by a signal with its SIG: \"SIGHUP\"",
         {}},
        {"args = []\n[expect]\nstatus = 4294967296\n",
         "c.toml:3:10: expect.status must be an exit code that fits 32 bits",
         {}},
        {"args = []\ntree_in = \"/abs\"\n",
         "c.toml:2:11: tree_in must name a folder relative to the case's folder, '/'-separated",
         {}},
        {"args = []\ntree_in = 1\n", "c.toml:2:11: tree_in must be a string", {}},
        {"args = []\n[expect]\ntree_out = \"\"\n",
         "c.toml:3:12: tree_out must name a folder relative to the case's folder, '/'-separated",
         {}},
        {"args = []\n[expect]\ntree_at = \"../x\"\n",
         "c.toml:3:11: expect.tree_at must be relative to the home, '/'-separated, without '.' "
         "or '..' (\"\" is the home)",
         {}},
        {"args = []\n[expect]\nstdot = \"\"\n",
         "c.toml:3:1: unknown key 'stdot' in expect (status, stdout, stderr, json, json_absent, "
         "files, directories, tree_out, tree_at, unordered)",
         {}},
        {"args = []\n[expect]\nstdout = \"y\"\n",
         "c.toml:3:10: expect.stdout is given here and in c.stdout: keep one", with_stdout},
        {"args = []\nstdin = \"y\"\n", "c.toml:2:9: stdin is given here and in c.stdin: keep one",
         with_stdin},
        {"args = []\n[expect]\njson = '{\"a\": }'\n",
         "c.toml:3:8: expect.json is not one JSON document: [..]",
         {}},
        {"args = []\n[expect]\njson_absent = [\"error\"]\n",
         "c.toml:3:15: expect.json_absent holds JSON Pointers, each starting with '/'",
         {}},
        {"args = []\n[registry]\nagents = [{ id = \"a\" }]\n",
         "c.toml:3:11: an agent needs id and last_active",
         {}},
        {"args = []\n[registry]\nagents = [{ id = \"a\", last_active = \"1h\", x = 1 }]\n",
         "c.toml:3:43: unknown key 'x' in an agent (id, last_active)",
         {}},
        {"args = []\nenv = { \"A=B\" = \"1\" }\n",
         "c.toml:2:9: an environment variable's name must be non-empty, without '='",
         {}},
        {"args = []\nexpect = 1\n", "c.toml:2:10: expect must be a table", {}},
        {"args = []\nsignal = \"TERM\"\n", "c.toml:2:10: signal must be a table", {}},
        {"args = []\nexpected_failure = \"stderr\"\n",
         "c.toml:2:20: expected_failure must be a table",
         {}},
        {"args = []\nexpected_failure = { expect = \"status\" }\n",
         "c.toml:2:20: expected_failure needs expect (the expectation that fails) and reason",
         {}},
        {"args = []\nexpected_failure = { expect = \"status\", reason = \" \" }\n",
         "c.toml:2:50: expected_failure.reason names the bug; it cannot be empty",
         {}},
        {"args = []\nexpected_failure = { expect = \"status\", reason = \"b\", bug = 1 }\n",
         "c.toml:2:55: unknown key 'bug' in expected_failure (expect, reason)",
         {}},
        {"args = []\nexpected_failure = { expect = \"stdout\", reason = \"b\" }\n",
         "c.toml:2:20: expected_failure.expect names 'stdout', which the case does not expect "
         "(status, stdout, stderr, json, json_absent, files.<path> of expect.files, "
         "directories.<path> of expect.directories or tree)",
         {}},
        {"args = []\nexpected_failure = { expect = \"files.a\", reason = \"b\" }\n"
         "[expect]\nfiles = { b = false }\n",
         "c.toml:2:20: expected_failure.expect names 'files.a', which the case does not expect "
         "(status, stdout, stderr, json, json_absent, files.<path> of expect.files, "
         "directories.<path> of expect.directories or tree)",
         {}},
        {"args = []\n[expect]\nunordered = \"stdout\"\n",
         "c.toml:3:13: expect.unordered must be an array of strings",
         {}},
        {"args = []\n[expect]\nstderr = ''\nunordered = [\"stdout\"]\n",
         "c.toml:4:13: expect.unordered names 'stdout', which is not a text the case expects "
         "(stdout, stderr or files.<path> of expect.files with content)",
         {}},
        {"args = []\n[expect]\nfiles = { gone = false }\nunordered = [\"files.gone\"]\n",
         "c.toml:4:13: expect.unordered names 'files.gone', which is not a text the case "
         "expects (stdout, stderr or files.<path> of expect.files with content)",
         {}},
        {"args = []\ndirectories = \"a\"\n",
         "c.toml:2:15: directories must be an array of strings",
         {}},
        {"args = []\ndirectories = [\"a\", \"b/../..\"]\n",
         "c.toml:2:21: a directory 'b/../..' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\nplatforms = \"posix\"\n",
         "c.toml:2:13: platforms must be an array of strings",
         {}},
        {"args = []\nplatforms = []\n",
         "c.toml:2:13: platforms names at least one of linux, macos, windows, posix",
         {}},
        {"args = []\nplatforms = [\"linux\", \"win32\"]\n",
         "c.toml:2:13: platforms holds 'win32'; a platform is linux, macos, windows or posix",
         {}},
        {"args = []\nsignal = { name = \"STOP\" }\n",
         "c.toml:2:19: signal.name must be one of HUP, INT, QUIT, ABRT, KILL, USR1, USR2, PIPE, "
         "ALRM, TERM",
         {}},
        {"args = []\nsignal = { name = \"SIGHUP\" }\n",
         "c.toml:2:19: signal.name is written without its SIG: \"HUP\"",
         {}},
        {"args = []\nsignal = { name = \"HUP\", wait = \"forever\" }\n",
         "c.toml:2:33: signal.wait must be \"handled\" (once the tool blocks or catches it) or "
         "\"delay\" (after the delay alone)",
         {}},
        {"args = []\nsignal = { wait = \"handled\", name = \"KILL\" }\n",
         "c.toml:2:19: signal.wait cannot be \"handled\" for KILL, which no program blocks or "
         "catches",
         {}},
        {"args = []\nsignal = { name = \"TERM\", after = \"3\" }\n",
         "c.toml:2:35: signal.after must be a duration such as \"300ms\" or \"2s\", at most an "
         "hour",
         {}},
        {"args = []\nsignal = { after = \"1s\" }\n",
         "c.toml:2:10: signal needs a name: one of HUP, INT, QUIT, ABRT, KILL, USR1, USR2, PIPE, "
         "ALRM, TERM",
         {}},
        {"args = []\nsignal = { name = \"INT\", at = 1 }\n",
         "c.toml:2:26: unknown key 'at' in signal (name, after, wait)",
         {}},
        // A delay the case's own limit cuts short is known before the run.
        {"args = []\ntime_limit = \"1s\"\nsignal = { name = \"TERM\", after = \"1s\" }\n",
         "c.toml:3:10: signal.after is 1000 ms, past the case's time_limit of 1000 ms (line 2): "
         "the run would be killed before the signal is sent; send it sooner or give the case "
         "longer",
         {}},
        // Every key that is wrong, in the file's order, though the table is read by name.
        {"args = []\ntime_limit = 5\nplatforms = \"posix\"\n[expect]\nstdout = 5\n",
         "c.toml:2:14: time_limit must be a string\n"
         "c.toml:3:13: platforms must be an array of strings\n"
         "c.toml:5:10: expect.stdout must be a string",
         {}},
        {"args = []\ntime_limit = 2\n", "c.toml:2:14: time_limit must be a string", {}},
        {"args = []\ntime_limit = \"0ms\"\n",
         "c.toml:2:14: time_limit must be a duration above 0 such as \"1500ms\" or \"2s\", at "
         "most an hour",
         {}},
        {"args = []\n\ntime_limit = \"2m\"\n",
         "c.toml:3:14: time_limit must be a duration above 0 such as \"1500ms\" or \"2s\", at "
         "most an hour",
         {}},
        {"args = []\nfail = { call = \"fsync\" }\n",
         "c.toml:2:8: fail must be an array of tables such as { call = \"fsync\", errno = \"EIO\", "
         "at = 1 }",
         {}},
        {"args = []\nfail = []\n",
         "c.toml:2:8: fail must be an array of tables such as { call = \"fsync\", errno = \"EIO\", "
         "at = 1 }",
         {}},
        {"args = []\nfail = [{ call = \"fsynk\", errno = \"EIO\", at = 1 }]\n",
         "c.toml:2:18: fail.call 'fsynk' is not a system call a case can make fail (openat, "
         "read, write, fsync, close, renameat, linkat, unlinkat, mkdirat, newfstatat, "
         "getdents64, ...; docs/cases.md lists every one under \"System calls that fail\")",
         {}},
        {"args = []\nfail = [{ call = \"execve\", errno = \"EIO\", at = 1 }]\n",
         "c.toml:2:18: fail.call 'execve' is not a system call a case can make fail [..]",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EWOULDBLOCK\", at = 1 }]\n",
         "c.toml:2:35: fail.errno 'EWOULDBLOCK' is not an errno name such as EIO, ENOSPC or "
         "EACCES",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"eio\", at = 1 }]\n",
         "c.toml:2:35: fail.errno 'eio' is not an errno name such as EIO, ENOSPC or EACCES",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 0 }]\n",
         "c.toml:2:47: fail.at must be which call fails, from 1 to 65535, or \"every\"",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 65536 }]\n",
         "c.toml:2:47: fail.at must be which call fails, from 1 to 65535, or \"every\"",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = \"all\" }]\n",
         "c.toml:2:47: fail.at must be which call fails, from 1 to 65535, or \"every\"",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1.0 }]\n",
         "c.toml:2:47: fail.at must be which call fails, from 1 to 65535, or \"every\"",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\" }]\n",
         "c.toml:2:9: an entry of fail needs call, errno and at",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1, when = 2 }]\n",
         "c.toml:2:50: unknown key 'when' in fail (call, errno, at, in)",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1 },\n"
         "        { call = \"fsync\", errno = \"ENOSPC\", at = 2 }]\n",
         "c.toml:3:18: fail names fsync twice; give each call once",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1, in = \"../x\" }]\n",
         "c.toml:2:55: fail.in must be relative to the home, '/'-separated, without '.' or '..'",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1, in = \"a\" },\n"
         "        { call = \"write\", errno = \"EIO\", at = 1 }]\n",
         "c.toml:3:9: fail.in must be the same in every entry",
         {}},
        {"args = []\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1 }]\n"
         "signal = { name = \"TERM\" }\n",
         "c.toml:2:8: fail and signal cannot go together: the signal would reach strace, not "
         "the tool",
         {}},
        {"args = []\nplatforms = [\"posix\"]\nfail = [{ call = \"fsync\", errno = \"EIO\", at = 1 "
         "}]\n",
         "c.toml:2:13: a case with fail runs on Linux only: leave platforms out or make it "
         "[\"linux\"]",
         {}},
        {"args = []\n[expect]\ndirectories = { \"a\" = \"b\" }\n",
         "c.toml:3:23: an expected directory's entries must be an array of strings",
         {}},
        {"args = []\n[expect]\ndirectories = { \"/a\" = [] }\n",
         "c.toml:3:17: an expected directory '/a' must be relative to the home, '/'-separated, "
         "without '.' or '..'",
         {}},
        {"args = []\n[expect]\ndirectories = { a = [\"b/c\"] }\n",
         "c.toml:3:21: an expected directory's entry 'b/c' must be a name, without '/', '.' or "
         "'..'",
         {}},
        {"args = []\n[expect]\ndirectories = { a = [\"..\"] }\n",
         "c.toml:3:21: an expected directory's entry '..' must be a name, without '/', '.' or "
         "'..'",
         {}},
        {"args = []\n[expect]\ndirectories = { a = [\"b\", \"c\", \"b\"] }\n",
         "c.toml:3:21: an expected directory names 'b' twice",
         {}},
        {"args = []\nexpected_failure = { expect = \"directories.b\", reason = \"r\" }\n"
         "[expect]\ndirectories = { a = [] }\n",
         "c.toml:2:20: expected_failure.expect names 'directories.b', which the case does not "
         "expect [..]",
         {}},
        // Characters refused before the parser sees them: raw control characters anywhere, and
        // anything but ASCII outside strings and comments (the parser is not sound on those).
        {"args = [\"\xEF\xBB\xBA\"] # \xCE\x9E\nargs2\xCE\x9E = 1\n",
         "c.toml:2:6: the character U+039E is not allowed outside a string or a comment in TOML",
         {}},
        {std::string_view("\xEF\xBB\xBF\0", 4),
         "c.toml:1:2: the character U+0000 is not allowed in TOML; write "
         "it as an escape in a string",
         {}},
        {"args = [\"\xC3\xA9\x1B\"]\n",
         "c.toml:1:11: the character U+001B is not "
         "allowed in TOML; write it as an escape in a string",
         {}},
    };
    for (const auto& c : cases) {
        // The result must stay in a named variable, since get_if returns a pointer into it that is
        // used until the end of the loop body.
        auto result = parse_case(c.text, "c.toml", c.siblings);
        const auto* error = std::get_if<FormatError>(&result);
        // A bad text that is accepted stops the test here, because there is no error to compare;
        // the text is printed to identify the row. A wrong message, by contrast, is only recorded
        // below and the remaining rows still run.
        ASSERT_NE(error, nullptr) << c.text;
        std::string wanted = c.error;
        std::string got = error->text();
        // A trailing "[..]" means that any ending will do. Its four characters are taken off and
        // the actual message is cut to the same length, so "c.toml:3:14: a fixture's size must be
        // [..]" goes from 42 to 38 characters and the first 38 are compared. The mark has meaning
        // only at the very end of a row's error.
        if (wanted.ends_with("[..]")) {
            wanted.resize(wanted.size() - 4);
            // The smaller length is taken because resize to a greater one would pad the message
            // with NULs. A message shorter than wanted is left as it is and simply compares
            // unequal.
            got.resize(std::min(got.size(), wanted.size()));
        } else if (wanted.ends_with(": ")) {
            // A wanted text that ends in a colon and a space stops where a library's own words
            // begin, and those may differ between its versions. For "c.toml:1:16: " only the first
            // 13 characters count, so the place is still checked exactly.
            got.resize(std::min(got.size(), wanted.size()));
        }
        EXPECT_EQ(got, wanted) << c.text;
    }
}

// The table of keys is the reader's: each key it declares is read at its place (a value of the
// wrong kind is refused as that key's, never as an unknown key), and a place's unknown-key
// message lists what the table declares there.
TEST(CaseFile, TheReaderTakesEachKeyTheTableDeclaresAndNoOther) {
    // Builds the smallest text that puts one key at the given place, with whatever the place needs
    // around it. A new place needs a case of its own here, or the text comes out empty and tests
    // nothing.
    const auto placed = [](KeyPlace place, std::string_view key) {
        // The same number serves each key. For most it is the wrong kind and gives that key's own
        // error, but some take it: a fixture's size of 12345678 bytes is below the 1 GiB limit.
        // Both outcomes pass, as only an unknown-key message is a failure.
        const std::string entry = std::string(key) + " = 12345678";
        switch (place) {
            case KeyPlace::top:
                // When the key under test is args itself, the usual args line is left out, since
                // TOML refuses a key given twice and that error would hide the one sought. The
                // other keys need the line, because a case without args is an error.
                return key == "args" ? entry + "\n" : "args = []\n" + entry + "\n";
            case KeyPlace::expect:
                return "args = []\n[expect]\n" + entry + "\n";
            case KeyPlace::signal:
                return "args = []\nsignal = { " + entry + " }\n";
            case KeyPlace::registry:
                return "args = []\n[registry]\n" + entry + "\n";
            case KeyPlace::agent:
                return "args = []\n[registry]\nagents = [{ " + entry + " }]\n";
            case KeyPlace::expected_failure:
                return "args = []\nexpected_failure = { " + entry + " }\n";
            case KeyPlace::fail:
                return "args = []\nfail = [{ " + entry + " }]\n";
            case KeyPlace::fixture:
                return "args = []\n[files]\nf = { " + entry + " }\n";
            case KeyPlace::redaction:
                return "args = []\n[redactions]\nAGE = { " + entry + " }\n";
            case KeyPlace::folder:
                // Folder settings get no args line: args is an unknown key there, and its error
                // would be taken for that of the key under test.
                return entry + "\n";
        }
        // Reached only for a value that is none of the enumerators. The switch has no default, so
        // a compiler that warns about unhandled enumerators can point out a place added later.
        return std::string();
    };
    // A folder's settings are a file of their own; the rest are a case's.
    const auto parsed = [&](KeyPlace place, std::string_view key) -> std::optional<FormatError> {
        const std::string text = placed(place, key);
        if (place == KeyPlace::folder) {
            const auto read = parse_folder_settings(text, "golden_cases.toml");
            // The error is copied into the optional, since the variant it lives in ends with this
            // lambda.
            if (const auto* error = std::get_if<FormatError>(&read)) return *error;
            return std::nullopt;
        }
        const auto read = parse_case(text, "c.toml");
        if (const auto* error = std::get_if<FormatError>(&read)) return *error;
        return std::nullopt;
    };
    // Collects the places as the table is walked, so the second loop tests the places where some
    // key is declared and needs no list of its own.
    std::set<KeyPlace> places;
    for (const CaseKey& key : case_keys()) {
        places.insert(key.place);
        // No error counts as read. If there is one, its words are searched without the place, and
        // the only thing refused is that the reader does not know a key which the table declares.
        if (const auto error = parsed(key.place, key.name)) {
            EXPECT_EQ(error->what.find("unknown key"), std::string::npos)
                << key.name << ": " << error->text();
        }
        // Each entry of the table must also state a type and a default. EXPECT_FALSE over the ||
        // fails if either is empty.
        EXPECT_FALSE(key.type.empty() || key.default_value.empty()) << key.name;
    }
    for (const KeyPlace place : places) {
        // The text often lacks required keys too: the agent has no id and the signal no name. The
        // unknown key must still be what is reported, so a mistyped key is named instead of the
        // missing one it was meant to be. The message is compared whole with the one built from
        // the table.
        const auto error = parsed(place, "not_a_key");
        ASSERT_TRUE(error) << static_cast<int>(place);
        EXPECT_EQ(error->what, unknown_key_message(place, "not_a_key"));
    }
}

// A tree of folders with defaults, bounded by its project's `.git`: each key a case leaves out
// comes from the nearest folder that sets it, env and files merged name by name, nearer winning,
// and an inherited value keeps the file and line that set it. Defaults above the project, and
// a case's own keys, are never overridden.
TEST(CaseFile, CasesInheritTheirFoldersDefaultsTheNearerWinning) {
    // The folders lie under a temporary home: settings outside the project, in the project's root
    // and in its subfolder sub, where the two cases are. The cases are read from disk through
    // read_case, since inheritance depends on where a file lies.
    const SandboxHome sandbox;
    const std::filesystem::path outside = sandbox.path();
    const std::filesystem::path root = outside / "project";
    const std::filesystem::path sub = root / "sub";
    std::filesystem::create_directories(sub);
    // This folder marks the project's root, where the search upwards stops. The settings file
    // above it holds the unknown key not_read, so if the search went one folder too far, reading
    // would fail instead of passing unnoticed.
    std::filesystem::create_directories(root / ".git");
    const std::string root_settings = path_text(root / "golden_cases.toml");
    const std::string sub_settings = path_text(sub / "golden_cases.toml");
    // Root and sub overlap on purpose: both set B, the time limit, the file a and the token NEAR,
    // while A, FAR and the platforms are in root alone. The line breaks in these texts matter,
    // because the lines of inherited values are checked below.
    for (const auto& [path, text] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {outside / "golden_cases.toml", "not_read = 1\n"},
             {root / "golden_cases.toml",
              "env = { A = 'root', B = 'root' }\nclean_env = true\ntime_limit = '5s'\n"
              "platforms = ['posix']\nenv_remove = ['X']\n[files]\na = 'root'\n"
              "[registry]\nagents = [{ id = 'doyle', last_active = '3h' }]\n"
              "[redactions]\nNEAR = 'root'\nFAR = { pattern = 'r+' }\n"},
             {sub / "golden_cases.toml",
              "env = { B = 'sub' }\ntime_limit = '2s'\n[files]\na = 'sub'\nb = 'sub'\n"
              "[redactions]\nNEAR = 'sub'\n"},
             {sub / "plain.toml", "args = ['x']\nenv = { C = 'case' }\n[files]\nb = 'case'\n"},
             {sub / "own.toml",
              "args = ['x']\ntime_limit = '9s'\nenv_remove = ['A']\nplatforms = ['linux']\n"
              "clean_env = false\n"}}) {
        // An empty string from write_whole_file means success, so a failed write ends the test
        // here with its reason rather than as a puzzling read error later.
        ASSERT_EQ(write_whole_file(path, text), "");
    }
    // Does for files on disk what the parsed helper does for texts: an error is recorded and an
    // empty case returned, so the sizes are asserted before elements are used.
    const auto read = [](const std::filesystem::path& path) {
        auto result = read_case(path);
        if (const auto* error = std::get_if<FormatError>(&result)) {
            ADD_FAILURE() << error->text();
            return CaseFile{};
        }
        return std::get<CaseFile>(std::move(result));
    };

    const CaseFile plain = read(sub / "plain.toml");
    using Env = std::vector<std::pair<std::string, std::string>>;
    // Own values come first, then those of sub, then those of root. B appears once with sub's
    // value, as a name already present is not added again from farther up, and A comes from root
    // because neither the case nor sub sets it.
    EXPECT_EQ(plain.env, (Env{{"C", "case"}, {"B", "sub"}, {"A", "root"}}));
    ASSERT_EQ(plain.files.size(), 2U);
    EXPECT_EQ(plain.files[0].text, "case");
    // An empty file name means that the case itself gave the entry. The b of sub is dropped in its
    // favour, which leaves b from the case and a from sub, with root's a dropped as well.
    EXPECT_EQ(plain.files[0].file, "");
    EXPECT_EQ(plain.files[1].path, "a");
    EXPECT_EQ(plain.files[1].text, "sub");
    EXPECT_EQ(plain.files[1].file, sub_settings);
    EXPECT_EQ(plain.files[1].line, 4U);
    EXPECT_EQ(plain.time_limit.value, std::chrono::seconds(2));
    // The function where takes the case's path as the answer for a value without a file of its
    // own. Here the value is inherited and the path passed is ignored; for own.toml below, the
    // path comes back.
    EXPECT_EQ(plain.time_limit.where(plain.path), sub_settings);
    EXPECT_EQ(plain.time_limit.line, 2U);
    EXPECT_EQ(plain.platforms.value, std::vector<std::string>{"posix"});
    EXPECT_EQ(plain.platforms.file, root_settings);
    EXPECT_EQ(plain.platforms.line, 4U);
    EXPECT_TRUE(plain.clean_env.value);
    EXPECT_EQ(plain.env_remove.value, std::vector<std::string>{"X"});
    ASSERT_TRUE(plain.registry.has_value());
    EXPECT_EQ(plain.registry->agents.size(), 1U);
    // The registry has its source in a separate field, as it is inherited as one block and not
    // entry by entry.
    EXPECT_EQ(plain.registry_file, root_settings);
    // Tokens too, name by name, each naming the file that gives it.
    ASSERT_TRUE(plain.folder_redactions.has_value());
    // Three tokens are defined in the two files, but NEAR is in both, so two remain: NEAR with the
    // value from sub, then FAR from root. The nearer folder's tokens come first.
    ASSERT_EQ(plain.folder_redactions->size(), 2U);
    EXPECT_EQ((*plain.folder_redactions)[0].value.name, "NEAR");
    EXPECT_EQ((*plain.folder_redactions)[0].value.value, "sub");
    EXPECT_EQ((*plain.folder_redactions)[0].file, sub_settings);
    EXPECT_EQ((*plain.folder_redactions)[1].value.name, "FAR");
    EXPECT_TRUE((*plain.folder_redactions)[1].value.is_pattern);
    EXPECT_EQ((*plain.folder_redactions)[1].file, root_settings);

    // The case's own keys stand; a name it removes is not inherited.
    const CaseFile own = read(sub / "own.toml");
    EXPECT_EQ(own.time_limit.value, std::chrono::seconds(9));
    EXPECT_EQ(own.time_limit.where(own.path), own.path);
    EXPECT_EQ(own.platforms.value, std::vector<std::string>{"linux"});
    // An explicit false must beat root's true. The reader therefore has to tell a key that was
    // given from one left out, and cannot go by the value alone.
    EXPECT_FALSE(own.clean_env.value);
    // Lists such as env_remove are taken or replaced whole: the case's ['A'] stands alone and
    // root's 'X' is not added to it.
    EXPECT_EQ(own.env_remove.value, std::vector<std::string>{"A"});
    // The case removes A, so root's value for A is not brought back by inheritance; only B
    // arrives, from sub.
    EXPECT_EQ(own.env, (Env{{"B", "sub"}}));

    // A case without defaults above it inherits nothing.
    const std::filesystem::path lone = outside / "lone";
    // With its own .git this folder is a project root too, so the settings file directly above it,
    // with its unknown key, is not read.
    std::filesystem::create_directories(lone / ".git");
    ASSERT_EQ(write_whole_file(lone / "c.toml", "args = []\n"), "");
    const CaseFile bare = read(lone / "c.toml");
    EXPECT_TRUE(bare.env.empty());
    EXPECT_EQ(bare.time_limit.line, 0U);
}

// A defaults file is read as strictly as a case: a key it cannot give, or a bad value, fails
// every case under it, at the defaults file's place.
TEST(CaseFile, BadDefaultsFailTheCasesUnderThemAtTheirPlace) {
    // Each row is parsed directly as a settings text, without files. The first shows that args,
    // which a case must have, is unknown here, and that the message lists the keys a folder may
    // set.
    const struct {
        const char* text;
        const char* error;  ///< after "golden_cases.toml:"
    } rows[] = {
        {"args = ['x']\n",
         "1:1: unknown key 'args' in golden_cases.toml (redactions, env, env_remove, clean_env, "
         "files, registry, time_limit, platforms)"},
        {"time_limit = '0s'\n", "1:14: time_limit must be a duration above 0"},
        {"clean_env = 'yes'\n", "1:13: clean_env must be true or false"},
        {"platforms = ['beos']\n", "1:13: platforms holds 'beos'"},
        {"[files]\n'../out' = 'x'\n", "2:1: a fixture '../out' must be relative to the home"},
        {"env = { 'A=B' = 'x' }\n", "1:9: an environment variable's name must be non-empty"},
    };
    for (const auto& row : rows) {
        auto parsed_settings = parse_folder_settings(row.text, "golden_cases.toml");
        const auto* error = std::get_if<FormatError>(&parsed_settings);
        ASSERT_NE(error, nullptr) << row.text;
        const std::string wanted = std::string("golden_cases.toml:") + row.error;
        // Only the beginning is compared, so a row may stop in the middle of a message. If the
        // actual text is shorter, substr returns all of it and the comparison fails as it should.
        EXPECT_EQ(error->text().substr(0, wanted.size()), wanted) << row.text;
    }
    const SandboxHome sandbox;
    const std::filesystem::path folder = sandbox.path() / "cases";
    // Makes this folder the top of its project, so the search for settings ends here and does not
    // depend on what lies above the temporary folder.
    std::filesystem::create_directories(folder / ".git");
    ASSERT_EQ(write_whole_file(folder / "golden_cases.toml", "time_limit = 'soon'\n"), "");
    ASSERT_EQ(write_whole_file(folder / "c.toml", "args = []\n"), "");
    auto read = read_case(folder / "c.toml");
    const auto* error = std::get_if<FormatError>(&read);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->file, path_text(folder / "golden_cases.toml"));
    EXPECT_EQ(error->line, 1U);
}

// A case's trees are read with it, as strictly as its text: each error names the case's key or
// the tree's entry.
TEST(CaseFile, TreesAreReadBesideTheCaseOrWhereItsKeysSay) {
    namespace fs = std::filesystem;
    const SandboxHome sandbox;
    const fs::path folder = sandbox.path() / "cases";
    fs::create_directories(folder / ".git");
    // Writes one file and the folders above it. An ASSERT inside a lambda returns only from the
    // lambda, so a failed write is recorded but the test carries on.
    const auto lay = [](const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(write_whole_file(path, text), "");
    };
    // The case names no tree; beside.in/ and beside.out/ are found by its name with the extension
    // replaced, as with sibling texts.
    lay(folder / "beside.toml", "args = []\n");
    lay(folder / "beside.in" / "a" / "b.txt", "b");
    fs::create_directories(folder / "beside.in" / "empty");
    lay(folder / "beside.out" / "c.txt", "c[..]");
    lay(folder / "named.toml",
        "args = []\ntree_in = 'shared'\n[expect]\ntree_out = 'want'\n"
        "tree_at = 'x/y'\n");
    lay(folder / "shared" / "s.txt", "s");
    lay(folder / "want" / "w.txt", "w");
    {
        auto read = read_case(folder / "beside.toml");
        // The message after << is evaluated only when the assertion fails. That matters, as
        // std::get<FormatError> would throw if the variant held a case.
        ASSERT_TRUE(std::holds_alternative<CaseFile>(read)) << std::get<FormatError>(read).text();
        const CaseFile& c = std::get<CaseFile>(read);
        ASSERT_TRUE(c.tree_in && c.tree_out);
        // Two entries, although three things lie in the folder: "a" is implied by a/b.txt and gets
        // no entry, while "empty" must have one, since no file would bring it back.
        ASSERT_EQ(c.tree_in->entries.size(), 2U);
        EXPECT_EQ(c.tree_in->entries[0].path, "a/b.txt");
        EXPECT_EQ(c.tree_in->entries[1].path, "empty");
        EXPECT_EQ(c.tree_in->entries[1].kind, TreeEntry::Kind::folder);
        ASSERT_EQ(c.tree_out->entries.size(), 1U);
        // The bytes are held as the file has them; the pattern mark "[..]" is not interpreted on
        // reading.
        EXPECT_EQ(c.tree_out->entries[0].bytes, "c[..]");
        EXPECT_EQ(c.tree_out->source, path_text((folder / "beside.out").generic_string()));
    }
    {
        // The same result through keys: tree_in and expect.tree_out name folders relative to the
        // case's own, whose names need not match the case's. The line of tree_in, 2, is that of
        // the key.
        auto read = read_case(folder / "named.toml");
        ASSERT_TRUE(std::holds_alternative<CaseFile>(read)) << std::get<FormatError>(read).text();
        const CaseFile& c = std::get<CaseFile>(read);
        ASSERT_TRUE(c.tree_in && c.tree_out);
        EXPECT_EQ(c.tree_in->entries.at(0).path, "s.txt");
        EXPECT_EQ(c.tree_in->line, 2U);
        EXPECT_EQ(c.tree_out->entries.at(0).path, "w.txt");
        EXPECT_EQ(c.tree_at.value, "x/y");
    }
    // Rows are laid as <name>.toml, so the name decides which folders beside the case belong to
    // it. In these rows "[..]" may stand in the middle of the error, where a path that depends on
    // the temporary folder would be.
    const struct {
        const char* name;
        std::string text;
        std::string error;  ///< after the case's path; `[..]` ends what is compared
    } rows[] = {
        {"both", "args = []\ntree_in = 'shared'\n",
         ":2:1: tree_in names shared, and [..]both.in/ is there beside the case: keep "
         "one"},
        {"missing", "args = []\n[expect]\ntree_out = 'nowhere'\n",
         ":3:1: expect.tree_out: no folder [..]"},
        {"at_alone", "args = []\n[expect]\ntree_at = 'x'\n",
         ":3:1: expect.tree_at says where the expected tree is compared, and the "
         "case has none ([..]at_alone.out/ or expect.tree_out)"},
        {"known", "args = []\nexpected_failure = { expect = 'tree', reason = 'b' }\n",
         ":2:1: expected_failure.expect names 'tree', and the case expects no tree "
         "([..]known.out/ or expect.tree_out)"},
    };
    // Completes the first row's conflict: with both.in/ beside the case and tree_in naming shared,
    // there are two sources for one tree, and neither silently wins.
    lay(folder / "both.in" / "x", "");
    for (const auto& row : rows) {
        lay(folder / (std::string(row.name) + ".toml"), row.text);
        auto read = read_case(folder / (std::string(row.name) + ".toml"));
        const auto* error = std::get_if<FormatError>(&read);
        ASSERT_NE(error, nullptr) << row.name;
        const std::string wanted =
            path_text(folder / (std::string(row.name) + ".toml")) + row.error;
        const std::string got = error->text();
        // The first "[..]" splits the wanted message. What is before it must begin the actual
        // message, and what is after it must end it. Without a mark, find returns npos, both
        // substr calls give the whole text, and the comparison is exact.
        const std::size_t cut = wanted.find("[..]");
        EXPECT_EQ(got.substr(0, std::min(cut, got.size())), wanted.substr(0, cut)) << row.name;
        if (cut != std::string::npos) {
            const std::string after = wanted.substr(cut + 4);
            // Checks the part after the mark as an ending. In the row "missing" the mark is last,
            // so the rest is empty and any ending passes. What the mark covers, a path, goes
            // unchecked.
            EXPECT_TRUE(got.ends_with(after)) << got;
        }
    }
    // A tree past its bound of entries is refused at its path.
    const fs::path big = folder / "big.in";
    fs::create_directories(big);
    // The loop runs up to and including the bound, so it writes one file more than allowed: f0 to
    // f10000 are 10001 files. With < the tree would be just within the bound and would be
    // accepted.
    for (std::size_t k = 0; k <= max_tree_entries; ++k)
        ASSERT_EQ(write_whole_file(big / ("f" + std::to_string(k)), ""), "");
    lay(folder / "big.toml", "args = []\n");
    auto read = read_case(folder / "big.toml");
    const auto* error = std::get_if<FormatError>(&read);
    ASSERT_NE(error, nullptr);
    // Only the start of the path is checked, so the error may name the tree's folder or an entry
    // in it.
    EXPECT_TRUE(error->file.starts_with(path_text(big))) << error->text();
    // The number is spelled out here, while the loop takes it from max_tree_entries; a change of
    // the bound needs this text changed too.
    EXPECT_NE(error->what.find("passes 10000 entries"), std::string::npos) << error->text();
}

// Names that merely start with a dot, such as .qel, are fine; only the whole parts "." and ".."
// are refused. Empty parts fail as well, from "//" or a trailing "/", and so do a backslash and a
// drive such as "C:x". These Windows forms are refused on each system, so a case does not pass on
// one and fail on another.
TEST(CaseFile, HomeRelativePaths) {
    for (const char* inside : {"a", ".qel/psyches/x.md", "repo/.claude/f.json", "a b/c"}) {
        EXPECT_TRUE(is_home_relative(inside)) << inside;
    }
    for (const char* outside : {"", "/a", "a/../b", "..", "./a", "a//b", "a/", "a\\b", "C:x"}) {
        EXPECT_FALSE(is_home_relative(outside)) << outside;
    }
}

TEST(CaseFile, PlatformsApplyWhereTheyNameThisSystem) {
    // An empty list means no restriction, which is what a case without the platforms key has.
    EXPECT_TRUE(applies_here({}));
    EXPECT_TRUE(applies_here({std::string(platform_name())}));
    EXPECT_EQ(applies_here({"posix"}), is_posix_platform());
    // The platforms are taken to be either POSIX or Windows, so "windows" must apply exactly where
    // "posix" does not.
    EXPECT_EQ(applies_here({"windows"}), !is_posix_platform());
    // Picks a name that cannot be this system: macos on Linux, and linux elsewhere.
    const std::string other = platform_name() == "linux" ? "macos" : "linux";
    EXPECT_FALSE(applies_here({other}));
}

// A duration is a whole number directly followed by ms or s, from 0 up to one hour inclusive:
// "3600s" is taken and "3601s" is not. Signs, fractions, spaces, a missing unit and minutes are
// refused with an empty optional rather than rounded or guessed.
TEST(CaseFile, Durations) {
    EXPECT_EQ(duration_of("300ms"), std::chrono::milliseconds(300));
    EXPECT_EQ(duration_of("2s"), std::chrono::seconds(2));
    EXPECT_EQ(duration_of("0ms"), std::chrono::milliseconds(0));
    EXPECT_EQ(duration_of("3600s"), std::chrono::hours(1));
    for (const char* bad : {"", "s", "ms", "3", "1.5s", "-1s", "+1s", "3601s", "2m", "1 s"}) {
        EXPECT_EQ(duration_of(bad), std::nullopt) << bad;
    }
}

// The same format as for durations, but zero is refused: "0ms" is a valid duration and not a valid
// limit. The upper bound of one hour is shared.
TEST(CaseFile, TimeLimitsAreDurationsAboveZero) {
    EXPECT_EQ(time_limit_of("1ms"), std::chrono::milliseconds(1));
    EXPECT_EQ(time_limit_of("3600s"), std::chrono::hours(1));
    for (const char* bad : {"0ms", "0s", "3601s", "", "1.5s", "1"}) {
        EXPECT_EQ(time_limit_of(bad), std::nullopt) << bad;
    }
}

// A size is a plain count of bytes or a count of KiB or MiB, written exactly so; "1kib", "1MB" and
// "1GiB" are refused.
TEST(CaseFile, FixtureSizesAndModes) {
    EXPECT_EQ(fixture_size_of("0"), 0U);
    EXPECT_EQ(fixture_size_of("17"), 17U);
    EXPECT_EQ(fixture_size_of("4KiB"), 4096U);
    EXPECT_EQ(fixture_size_of("17MiB"), 17U << 20);
    // The limit itself is allowed in either spelling, 1024 times 1048576 being 1073741824. The
    // refused list has the nearest values beyond it: one byte more, and 1048577KiB, which is one
    // KiB more.
    EXPECT_EQ(fixture_size_of("1024MiB"), max_fixture_size);
    EXPECT_EQ(fixture_size_of("1073741824"), max_fixture_size);
    // The last value is 2 to the power of 64, plus 1. In unsigned 64-bit arithmetic without an
    // overflow check it would wrap to 1 and pass as a tiny size.
    for (const char* bad : {"", "KiB", "1GiB", "1025MiB", "1048577KiB", "1073741825", "-1", "+1",
                            "1.5MiB", "1 MiB", "1kib", "1MB", "18446744073709551617"}) {
        EXPECT_EQ(fixture_size_of(bad), std::nullopt) << bad;
    }
    // Three or four octal digits, with the leading zero optional: "755" gives 0755. The refused
    // ones cover too few digits ("44"), too many ("12345"), a digit above 7 ("0448") and prefixes,
    // spaces or signs that a lenient number parser might skip.
    EXPECT_EQ(mode_of("0444"), 0444U);
    EXPECT_EQ(mode_of("755"), 0755U);
    EXPECT_EQ(mode_of("7777"), 07777U);
    for (const char* bad : {"", "44", "08", "0448", "12345", "0o44", "rwx", " 444", "-444"}) {
        EXPECT_EQ(mode_of(bad), std::nullopt) << bad;
    }
}

TEST(CaseFile, TimesBeforeNow) {
    EXPECT_EQ(seconds_before_now("3h"), 3 * 3600);
    EXPECT_EQ(seconds_before_now("0s"), 0);
    EXPECT_EQ(seconds_before_now("5d"), 5 * 86400);
    for (const char* bad : {"", "h", "3", "3w", "-1h", "1.5h", "99999999999d"}) {
        EXPECT_EQ(seconds_before_now(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace golden_live

// Fault rows for the case engine: a tool (the probe child) that breaks each kind of expectation
// is caught with the case file and the expectation named, and no path leaves the home.
#include "case_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform.h"
#include "sandbox_home.h"
#include "test_support.h"
#include "tool_run.h"

namespace golden_live {
namespace {

using testing_support::failure_of;
using testing_support::whole_failure_of;

// A case running the probe child with these actions.
CaseFile probe_case(std::vector<std::string> actions) {
    // Every row's message is expected to begin with this path, so a changed name here breaks the
    // message starts in the table below.
    CaseFile c;
    c.path = "probe.toml";
    // The actions become the probe child's arguments, run from left to right: {"out", "3", "err",
    // "2"} writes ooo to stdout and then ee to stderr.
    c.args = std::move(actions);
    return c;
}

// The source is the name a mismatch is reported under. A case whose text comes from a sibling file
// passes that file's name instead, as the stderr row does with probe.stderr.
ExpectedText inline_text(std::string text, const char* source = "expect.stdout") {
    return ExpectedText{std::move(text), source};
}

// Each row breaks one expectation and leaves the others at what the probe really does, so the
// message can only come from the expectation the row is named after.
TEST(CaseRunner, EachKindOfExpectationCatchesAToolThatBreaksIt) {
    struct Row {
        const char* name;
        CaseFile c;
        // Only the start of the failure is compared, because a diff or other details may follow
        // it.
        const char* message_start;
    };
    std::vector<Row> rows;
    {
        // No status is set here, so this row also pins the default: a case that says nothing wants
        // exit code 0.
        CaseFile c = probe_case({"exit", "3"});
        rows.push_back(
            {"exit code", c, "probe.toml: expect.status: wanted exit code 0, got exit code 3"});
    }
    {
        // The reverse of the row above: a clean exit has to be reported when the case wants a
        // failure.
        CaseFile c = probe_case({"exit", "0"});
        c.status.kind = ExpectedStatus::Kind::failure;
        rows.push_back({"failure", c, "probe.toml: expect.status: wanted a failure"});
    }
    {
        CaseFile c = probe_case({"kill", "9"});
        c.status.kind = ExpectedStatus::Kind::success;
        rows.push_back(
            {"signal", c, "probe.toml: expect.status: wanted success, got killed by signal 9"});
    }
    {
        // The probe writes ooo and nothing more, so the missing second line is enough to break the
        // match whatever the first line accepts.
        CaseFile c = probe_case({"out", "3"});
        c.stdout_text = inline_text("oo[..]o\nmore\n");
        rows.push_back({"stdout", c,
                        "probe.toml: expect.stdout (stdout) does not match what the tool gave\n"
                        "--- expected\n+++ actual\n"});
    }
    {
        // The probe writes ee without a line end. The one missing newline has to count as a
        // difference, and the message has to carry the source given here, not the default one.
        CaseFile c = probe_case({"err", "2"});
        c.stderr_text = inline_text("ee\n", "probe.stderr");
        rows.push_back({"stderr line end", c,
                        "probe.toml: probe.stderr (stderr) does not match what the tool gave\n"});
    }
    {
        CaseFile c = probe_case({"raw", "7b2261223a317d"});  // {"a":1}
        c.json = R"({"a": 2})";
        rows.push_back({"json", c, "probe.toml: expect.json: /a: wanted 2, got 1"});
    }
    {
        // The bytes of the row above without the last two, so the document stops before its value.
        // That must be reported as unreadable JSON and not as a wrong value at /a.
        CaseFile c = probe_case({"raw", "7b2261223a"});
        c.json = R"({"a": 2})";
        rows.push_back({"not json", c, "probe.toml: expect.json: stdout is not one JSON document"});
    }
    {
        // A key whose value is null is still present, so json_absent may not treat null as
        // missing.
        CaseFile c = probe_case({"raw", "7b226572726f72223a6e756c6c7d"});  // {"error":null}
        c.json_absent = {"/error"};
        rows.push_back({"json_absent", c, "probe.toml: expect.json_absent: /error is present"});
    }
    {
        CaseFile c = probe_case({"write", "made"});
        // No text means the file must not exist; an empty text would mean that it must exist and
        // be empty.
        c.expected_files.emplace_back("made", std::nullopt);
        rows.push_back(
            {"file absent", c, "probe.toml: expect.files: made should not exist, but does"});
    }
    {
        CaseFile c = probe_case({});
        c.expected_files.emplace_back("wanted", "x");
        rows.push_back(
            {"file present", c, "probe.toml: expect.files: wanted should exist, but does not"});
    }
    {
        // The write action leaves an empty file, so the file is there and only its content is
        // wrong.
        CaseFile c = probe_case({"write", "made"});
        c.expected_files.emplace_back("made", "content\n");
        rows.push_back({"file content", c,
                        "probe.toml: expect.files: made does not match what the tool gave"});
    }
    {
        // The link leads out of the home, so the check must fail on the path itself. Looking
        // through the link would make the result depend on the machine's own files.
        CaseFile c = probe_case({"symlink", "/", "outside"});
        c.expected_files.emplace_back("outside/etc", std::nullopt);
        rows.push_back(
            {"file through a link", c, "the path 'outside/etc' leaves the home through the link "});
    }
    for (const Row& row : rows) {
        // A row that gives no failure at all ends the test here, since the next line reads the
        // message.
        const auto failure = failure_of([&] { run_case(row.c); });
        ASSERT_TRUE(failure.has_value()) << row.name;
        EXPECT_EQ(failure->substr(0, std::string_view(row.message_start).size()), row.message_start)
            << row.name << ":\n"
            << *failure;
    }
}

TEST(CaseRunner, PassesWhenEveryExpectationHolds) {
    // The first four actions print one line each, in this order, which is the stdout expected
    // below. The last two make the file f and set the exit code.
    CaseFile c =
        probe_case({"env", "QEL_HOME", "env", "TZ", "cwd", "stdin", "write", "f", "exit", "4"});
    c.env_remove = {"QEL_HOME"};
    c.env = {{"TZ", "UTC"}};
    // The working directory is given relative to the home. The probe's f therefore lands in
    // repo/sub/f, and its cwd line reads [HOME]/repo/sub because the home's real path differs from
    // run to run.
    c.cwd = "repo/sub";
    c.stdin_text = "12345";
    c.files = {{"repo/.qel/in.md", "x"}};
    c.status.code = 4;
    c.stdout_text = inline_text("QEL_HOME unset\nTZ=UTC\n[HOME]/repo/sub\nstdin 5 bytes\n");
    c.stderr_text = inline_text("");
    // One entry of each sort: a file the tool made, a fixture that must be unchanged after the
    // run, and a path that must not exist.
    c.expected_files = {{"repo/sub/f", ""}, {"repo/.qel/in.md", "x"}, {"gone", std::nullopt}};
    EXPECT_EQ(whole_failure_of([&] { run_case(c); }), std::nullopt);
}

TEST(CaseRunner, TheToolsRunAloneGivesItsInputAndDropsWhatTheCaseRemoves) {
    // Exit code 1 breaks the default status on purpose: the command for running the tool alone is
    // read from the failure's text.
    CaseFile c = probe_case({"stdin", "exit", "1"});
    c.stdin_text = "12345";
    c.env_remove = {"QEL_HOME"};
    const auto failure = whole_failure_of([&] { run_case(c); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(" && printf '%s' '12345' | env -u 'QEL_HOME' HOME="), std::string::npos)
        << *failure;
    // An assignment after env -u would set the variable again, so the removed name may not appear
    // as one anywhere in the command.
    EXPECT_EQ(failure->find("QEL_HOME='"), std::string::npos) << *failure;
}

TEST(CaseRunner, MergedStreamsKeepTheOrderWritten) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    command.arguments = {"out", "3", "err", "2", "out", "1"};
    command.merge_stderr_into_stdout = true;
    const RunResult result = run_process(command);
    // Two o's or three on the wrong side of the e's would show that the streams were collected
    // apart and joined later.
    EXPECT_EQ(result.stdout_bytes.view(), "oooeeo");
    EXPECT_EQ(result.stderr_bytes.view(), "");
}

TEST(CaseRunner, NoFixtureIsWrittenThroughALink) {
    // The link's target is a real folder that can be written to, so the write can fail only
    // because it is refused and not because the target is missing.
    const SandboxHome outside;
    const SandboxHome home = setup_home();
    std::filesystem::create_directory_symlink(outside.path(), home.path() / "link");
    const auto failure = failure_of([&] { write_inside_home(home.path(), "link/f", "x"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("leaves the home through the link"), std::string::npos) << *failure;
    // The refusal has to come before the write: an error raised after the file was made would
    // still have touched the outside folder.
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "f"));
    EXPECT_TRUE(failure_of([&] { write_inside_home(home.path(), "../f", "x"); }).has_value());
}

TEST(CaseRunner, ADiffOfAFloodIsBounded) {
    std::string flood;
    for (int k = 0; k < 200'000; ++k) flood += "line " + std::to_string(k) + "\n";
    std::string aligned = flood;
    // Replaces the 11 characters of the line and keeps its newline, so both texts have 200,000
    // lines and differ in one.
    aligned.replace(aligned.find("line 150000\n"), 11, "wanted");
    const std::string diff = bounded_text_diff(aligned, flood, "expected", "actual");
    // The two texts are over 2 MB each, so a diff that printed the common lines would go far past
    // this bound.
    EXPECT_LT(diff.size(), 200U * 1024);
    EXPECT_NE(diff.find("(the first 149997 lines are the same)"), std::string::npos)
        << diff.substr(0, 300);
    EXPECT_NE(diff.find("-wanted\n+line 150000"), std::string::npos) << diff.substr(0, 600);
}

}  // namespace
}  // namespace golden_live

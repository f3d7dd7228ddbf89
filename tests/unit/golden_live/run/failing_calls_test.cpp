// Cases whose system calls fail (Linux, under strace): the run is judged as any other, an entry
// that never fails and a tool strace cannot run fail at their lines, and strace's traces read.
#include "failing_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_runner.h"
#include "platform.h"
#include "test_support.h"

namespace golden_live {
namespace {

// The error for a call no case can make fail sends the reader to docs/cases.md, which lists
// every call the code takes and no other.
TEST(FailingCalls, TheDocsListEveryCallTakenAndNoOther) {
    std::string page;
    ASSERT_EQ(read_whole_file(path_from_text(PROJECT_DOCS) / "cases.md", page), "");
    const std::string lead = "The calls a case can make fail, every one";
    const std::size_t at = page.find(lead);
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = page.find("): ", at);
    const std::string paragraph = page.substr(from, page.find("\n\n", from) - from);
    std::vector<std::string> listed;
    for (std::size_t open = paragraph.find('`'); open != std::string::npos;) {
        const std::size_t close = paragraph.find('`', open + 1);
        listed.push_back(paragraph.substr(open + 1, close - open - 1));
        open = paragraph.find('`', close + 1);
    }
    const auto taken = failable_system_calls();
    EXPECT_EQ(listed, std::vector<std::string>(taken.begin(), taken.end()));
}

using testing_support::first_failure_of;

// A case read from `text` as probe.toml, its args the probe child's actions.
CaseFile probe_case_text(std::string_view text) {
    auto read = parse_case(text, "probe.toml");
    if (const auto* error = std::get_if<FormatError>(&read)) {
        ADD_FAILURE() << error->text();
        return {};
    }
    return std::get<CaseFile>(std::move(read));
}

struct Row {
    const char* name;
    const char* text;
    int line;                   ///< where the failure is recorded; 0: the case passes
    const char* message_start;  ///< how its message starts
};

TEST(FailingCalls, AFailingCallIsJudgedAsAnyRun) {
    const Row rows[] = {
        // The probe exits 92 when mkdir fails: a case that expects success fails at its status.
        {"wrong status",
         "args = ['mkdir', 'd']\nfail = [{ call = 'mkdir', errno = 'EROFS', at = 1 }]\n", 1,
         "probe.toml:1: expect.status: wanted exit code 0, got exit code 92"},
        {"right status",
         "args = ['mkdir', 'd']\nfail = [{ call = 'mkdir', errno = 'EROFS', at = 1 }]\n"
         "[expect]\nstatus = 92\ndirectories = { '.claude' = ['settings.json'] }\n",
         0, ""},
        {"the second call",
         "args = ['mkdir', 'a', 'mkdir', 'b']\n"
         "fail = [{ call = 'mkdir', errno = 'EROFS', at = 2 }]\n"
         "[expect]\nstatus = 92\ndirectories = { a = [] }\n",
         0, ""},
        {"never failed",
         "args = ['mkdir', 'd']\n\nfail = [\n  { call = 'mkdir', errno = 'EIO', at = 2 },\n]\n", 4,
         "probe.toml:4: fail: mkdir never failed: the tool made 1 mkdir call, and the case fails "
         "call 2"},
        {"every call, none made",
         "args = ['exit', '0']\nfail = [{ call = 'fsync', errno = 'EIO', at = 'every' }]\n", 2,
         "probe.toml:2: fail: fsync never failed: the tool made 0 fsync calls"},
        // With `in`, only the calls on that path count: the message says so, and where a call
        // made through the folder's descriptor is counted.
        {"none on the path",
         "args = ['write', 'a/x']\n"
         "fail = [{ call = 'openat', errno = 'EIO', at = 1, in = 'b/y' }]\n",
         2,
         "probe.toml:2: fail: openat never failed: the tool made 0 openat calls on b/y, and the "
         "case fails call 1 (a call that reaches it through its folder's descriptor is on the "
         "folder: in = \"b\" counts those)"},
        // strace ends as its tracee did: killed by the tool's own signal.
        {"killed",
         "args = ['cwd', 'kill', '9']\nfail = [{ call = 'getcwd', errno = 'EIO', at = 1 }]\n"
         "[expect]\nstatus = 'failure'\n",
         4,
         "probe.toml:4: expect.status: wanted a failure (an exit code other than 0), got killed "
         "by signal 9 (SIGKILL)"},
        {"folder lacks and holds",
         "args = ['write', 'a/x']\ndirectories = ['a']\n"
         "[expect]\ndirectories = { a = ['y'] }\n",
         4,
         "probe.toml:4: expect.directories: a does not hold exactly the names the case gives "
         "(-expected +actual)\n-y\n+x"},
    };
    for (const Row& row : rows) {
        const CaseFile c = probe_case_text(row.text);
        const auto failure = first_failure_of([&] { run_case(c); });
        if (row.line == 0) {
            EXPECT_FALSE(failure.has_value()) << row.name << ": " << failure->message;
            continue;
        }
        ASSERT_TRUE(failure.has_value()) << row.name;
        EXPECT_EQ(failure->message.substr(0, std::string_view(row.message_start).size()),
                  row.message_start)
            << row.name << ":\n"
            << failure->message;
        EXPECT_EQ(failure->file, "probe.toml") << row.name;
        EXPECT_EQ(failure->line, row.line) << row.name;
    }
}

TEST(FailingCalls, AToolStraceCannotRunFailsAtTheFailLineWithStracesWords) {
    const testing_support::ScopedEnv tool("VANTLE_BINARY", "/nonexistent/vantle");
    const CaseFile c =
        probe_case_text("args = []\nfail = [{ call = 'fsync', errno = 'EIO', at = 1 }]\n");
    const auto failure = first_failure_of([&] { run_case(c); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->line, 2);
    EXPECT_EQ(failure->message,
              "probe.toml:2: fail: strace did not run the tool to its end (strace: exit code 1); "
              "it said: " +
                  std::string(strace_path()) +
                  ": Can't stat '/nonexistent/vantle': No such file or directory");
}

TEST(FailingCalls, TheTraceSaysWhetherTheToolEndedAndWhichCallsFailed) {
    const std::vector<FailingCall> calls = {{"fsync", "EIO", 1, "", 3},
                                            {"unlinkat", "EIO", 0, "", 4}};
    const std::string trace =
        "100 execve(\"/bin/t\", [\"t\"], 0x7ff /* 3 vars */) = 0\n"
        "100 fsync(3) = -1 EIO (Input/output error) (INJECTED)\n"
        "100   fsync(3) = 0\n"
        "101 unlinkat(3, \"x\", 0 <unfinished ...>\n"
        "100 unlinkat(3, \"y\", 0) = 0\n"
        "101 <... unlinkat resumed>) = -1 EIO (Input/output error) (INJECTED)\n"
        "101 +++ exited with 0 +++\n";
    FailingCallsTrace read = read_failing_calls_trace(trace, calls);
    EXPECT_FALSE(read.tool_ended);  // only its child's end is there
    EXPECT_EQ(read.made, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(read.failed, (std::vector<std::size_t>{1, 1}));
    read = read_failing_calls_trace(trace + "100 +++ killed by SIGKILL +++\n", calls);
    EXPECT_TRUE(read.tool_ended);
    // An injection with another errno is not the entry's.
    read = read_failing_calls_trace(
        "7 execve(\"t\") = 0\n7 fsync(3) = -1 ENOSPC (No space left on device) (INJECTED)\n",
        calls);
    EXPECT_EQ(read.failed[0], 0U);
}

TEST(FailingCalls, TheCommandRunsTheToolUnderStraceWithItsOwnEnvironment) {
    Command command = command_of("/bin/tool", {"live", "fork"});
    command.environment = {{"HOME", "/h"}};
    const std::vector<FailingCall> calls = {{"fsync", "EIO", 2, ".qel", 1},
                                            {"write", "ENOSPC", 0, ".qel", 2}};
    const testing_support::ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=1");
    const Command traced =
        command_with_failing_calls(command, calls, "/usr/bin/strace", "/h", "/t/trace.txt");
    EXPECT_EQ(traced.program, "/usr/bin/strace");
    EXPECT_EQ(traced.arguments,
              (std::vector<std::string>{
                  "-f", "--seccomp-bpf", "--quiet=attach,personality", "-o", "/t/trace.txt", "-e",
                  "trace=execve,fsync,write", "-P", "/h/.qel", "-P", "/bin/tool", "-e",
                  "inject=fsync:error=EIO:when=2", "-e", "inject=write:error=ENOSPC:when=1+", "--",
                  "/bin/tool", "live", "fork"}));
    EXPECT_EQ(traced.environment,
              (std::vector<std::pair<std::string, std::string>>{
                  {"HOME", "/h"}, {"ASAN_OPTIONS", "detect_leaks=1:detect_leaks=0"}}));
    // A case that sets ASAN_OPTIONS keeps it as it is.
    command.environment.emplace_back("ASAN_OPTIONS", "x=1");
    EXPECT_EQ(command_with_failing_calls(command, calls, "s", "/h", "t").environment.back().second,
              "x=1");
}

}  // namespace
}  // namespace golden_live

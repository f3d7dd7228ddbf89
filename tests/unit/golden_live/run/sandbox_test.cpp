// Tests of the sandbox home, its settings file, the tool path and the prepared command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "build_paths.h"
#include "build_settings.h"
#include "fixture_files.h"
#include "run_description.h"
#include "sandbox_home.h"
#include "test_support.h"
#include "tool_run.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;
using testing_support::failure_of;
using testing_support::ScopedEnv;
using testing_support::whole_failure_of;

// Gathers the tree below root as sorted relative paths, folders marked with a trailing slash, so
// one set comparison checks names and kinds together: a fresh home gives ".claude/" and
// ".claude/settings.json". Root itself is not in the set, and a root that does not exist throws.
std::set<std::string> tree_of(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.insert(fs::relative(entry.path(), root).string() +
                       (entry.is_directory() ? "/" : ""));
    }
    return entries;
}

// Runs `action` on a thread of its own that file modes bind; false when that thread cannot give
// up what overrides them. Capabilities are a thread's own on Linux: the superuser's thread drops
// those that override modes, and the other threads keep them.
bool on_a_thread_modes_bind(const std::function<void()>& action) {
    // Stays true off Linux, where nothing is dropped and the action simply runs on the new thread.
    bool bound = true;
    std::thread thread([&] {
#if defined(__linux__)
        // The 0 is the thread id and means the calling thread. Version 3 of the interface passes
        // 64 capability bits as two 32-bit halves, hence the array of two below.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        bound = ::syscall(SYS_capget, &header, data) == 0;
        // The three capabilities have numbers below 32, so their bits lie in the first half. Only
        // the effective set is cleared; the thread ends after the action, so nothing has to be put
        // back.
        data[0].effective &=
            ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
        // The && skips capset when capget failed, since data would then not hold the thread's real
        // sets.
        bound = bound && ::syscall(SYS_capset, &header, data) == 0;
#endif
        // A false result therefore means that the action never ran. An exception must not leave
        // the action: on a std::thread that ends the whole process.
        if (bound) action();
    });
    // The lambda holds bound and action by reference, so the thread has to finish before this
    // function returns and before bound is read.
    thread.join();
    return bound;
}

TEST(SettingsJson, ConvertsBackslashesAndEscapesOnlyWhatJsonRequires) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/vantle", R"({"env":{"VANTLE":"/opt/vantle","LIVE":"/opt/vantle live"},"hooks":{}})"},
        {R"(C:\tools\vantle.exe)",
         R"({"env":{"VANTLE":"C:/tools/vantle.exe","LIVE":"C:/tools/vantle.exe live"},"hooks":{}})"},
        {"", R"({"env":{"VANTLE":"","LIVE":" live"},"hooks":{}})"},
        {"/a \"b\"\n/\xC3\xA9",
         "{\"env\":{\"VANTLE\":\"/a \\\"b\\\"\\u000A/\xC3\xA9\",\"LIVE\":\"/a "
         "\\\"b\\\"\\u000A/\xC3\xA9 live\"},\"hooks\":{}}"},
    };
    for (const auto& c : cases) {
        const std::string text = settings_json(c.path);
        EXPECT_EQ(text, c.expected);
        // Parses the text independently, so a mistake shared by the function and the expected
        // string still shows.
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

TEST(SetupHome, HoldsExactlyTheSettingsFileNamingTheTool) {
    // A null value unsets the variable for the life of this object, so the settings must name the
    // default tool whatever the caller's environment holds.
    const ScopedEnv tool("VANTLE_BINARY", nullptr);
    fs::path path;
    {
        // The home lives only in this inner block, and its path is copied out so that the removal
        // can be checked after the block ends.
        const SandboxHome home = setup_home();
        path = home.path();
        EXPECT_TRUE(path.is_absolute());
        // The temporary directory is resolved before comparing because setup_home names its folder
        // by the resolved path; a TMPDIR that is a link would otherwise fail here.
        EXPECT_EQ(path.parent_path(), fs::canonical(fs::temp_directory_path()));
        // The mask keeps the nine permission bits and sets special bits aside; what remains must
        // be 0700, access for the owner alone.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(tree_of(path), (std::set<std::string>{".claude/", ".claude/settings.json"}));
        EXPECT_EQ(read_utf8_file_or_stop(path / ".claude/settings.json"),
                  settings_json(build_settings::default_tool_path()));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(SetupHome, ALinkedTemporaryDirectoryIsNamedByWhereItLeads) {
    // As on macOS, where TMPDIR lies under /var, a link to /private/var: the tool is handed the
    // path the system reports for its working directory, so [HOME] and traced paths agree.
    const SandboxHome scratch = setup_home();
    // The space and the accented letter also check that such names survive the trip through the
    // environment variable.
    const fs::path target = scratch.path() / "real temp é";
    const fs::path link = scratch.path() / "linked temp";
    fs::create_directory(target);
    fs::create_directory_symlink(target, link);
    // Set after scratch is made and restored before scratch goes: locals are destroyed in reverse
    // order, so home is removed first, then TMPDIR is put back, then the link and its target are
    // removed.
    const ScopedEnv tmpdir("TMPDIR", path_text(link).c_str());
    const SandboxHome home = setup_home();
    EXPECT_EQ(home.path().parent_path(), target);
    // A path equal to its own canonical form has no link in any of its parts, not just in its
    // parent.
    EXPECT_EQ(fs::canonical(home.path()), home.path());
}

// Both homes are alive at once, so the second name is chosen while the first folder still exists.
TEST(SetupHome, TwoSandboxesNeverShareADirectory) {
    const SandboxHome a = setup_home();
    const SandboxHome b = setup_home();
    EXPECT_NE(a.path(), b.path());
}

TEST(SandboxHome, IsRemovedWhenTheCheckStopsWhateverTheToolLeftInIt) {
    // Outside targets the tool might link to; removal must leave them alone.
    const SandboxHome outside = setup_home();
    const fs::path outside_file = outside.path() / "keep.txt";
    const fs::path outside_dir = outside.path() / "keep-dir";
    write_file_or_stop(outside_file, "keep");
    make_directories_or_stop(outside_dir / "inner");
    write_file_or_stop(outside_dir / "inner/file", "keep");

    fs::path path;
    const auto failure = testing_support::failure_of([&] {
        const SandboxHome home = setup_home();
        path = home.path();
        // The files are made before the modes are tightened, and the inner folder is changed
        // before the outer one, because mode 0 on "locked" closes the way to "deeper" for a user
        // that modes bind.
        const fs::path tool_dir = home.path() / ".qel/psyches";
        make_directories_or_stop(tool_dir / "locked/deeper");
        write_file_or_stop(tool_dir / "locked/deeper/file", "x");
        fs::create_symlink(outside_file, tool_dir / "file-link");
        fs::create_symlink(outside_dir, tool_dir / "dir-link");
        // A link to nothing looks absent to a check that follows links, yet it still keeps its
        // folder from being empty.
        fs::create_symlink("/nonexistent", tool_dir / "dangling");
        ::chmod((tool_dir / "locked/deeper").c_str(), 0500);
        ::chmod((tool_dir / "locked").c_str(), 0);
        stop_check("stopped on purpose");
    });

    EXPECT_EQ(failure, "stopped on purpose");
    // symlink_status looks at the name itself, so even a dangling link left at this path would
    // count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // Both targets must keep their contents: removal has to delete the links themselves and not
    // walk through them.
    EXPECT_EQ(read_utf8_file_or_stop(outside_file), "keep");
    EXPECT_EQ(read_utf8_file_or_stop(outside_dir / "inner/file"), "keep");
}

// What a case lays read-only (folders without write or search permission, a read-only file) and
// a FIFO never keep the sandbox from going, for a user that the modes bind.
TEST(SandboxHome, ReadOnlyFoldersDoNotKeepItFromBeingRemoved) {
    fs::path path;
    // Starts false so that an action that stops before its last line cannot pass for a removal.
    bool gone = false;
    ASSERT_TRUE(on_a_thread_modes_bind([&] {
        {
            // Made and destroyed on the restricted thread, so the removal itself is subject to the
            // modes set below.
            const SandboxHome home = setup_home();
            path = home.path();
            make_directories_or_stop(path / "ro/locked");
            write_file_or_stop(path / "ro/file", "x");
            write_file_or_stop(path / "ro/locked/deep", "x");
            // Opening a FIFO to read it can block until a writer comes, so removal has to unlink
            // it unopened.
            make_fifo_or_stop(path / "ro/pipe");
            set_mode_or_stop(path / "ro/file", 0444);
            set_mode_or_stop(path / "ro/locked", 0);
            // Comes after the entries are made, since a folder without write permission takes no
            // new ones and, for the same reason, lets none be deleted until the mode is changed
            // back.
            set_mode_or_stop(path / "ro", 0555);
            set_mode_or_stop(path / ".claude", 0500);
        }
        gone = !fs::exists(fs::symlink_status(path));
    }));
    EXPECT_TRUE(gone) << path;
}

TEST(FileSteps, AFailedStepStopsWithTheSystemsDescriptionAloneAndTracesThePath) {
    const SandboxHome home = setup_home();
    const fs::path file = home.path() / ".claude/settings.json";
    const fs::path not_utf8 = home.path() / "not-utf8.md";
    // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so reading this file as
    // UTF-8 must fail although writing it succeeds.
    write_file_or_stop(not_utf8, "\xC3\x28");
    const fs::path missing = home.path() / "missing.md";
    // The steps only run in the loop below. They capture the paths by reference, so the home and
    // the paths must outlive the table.
    const struct {
        std::function<void()> step;
        std::string description;
        std::string trace;
    } cases[] = {
        {[&] { make_directories_or_stop(file / "repo"); }, "Not a directory",
         "cannot create directory " + (file / "repo").string()},
        {[&] { write_file_or_stop(home.path() / ".claude", "x"); }, "Is a directory",
         "cannot write " + (home.path() / ".claude").string()},
        {[&] { (void)read_utf8_file_or_stop(missing); }, "No such file or directory",
         "cannot read " + missing.string()},
        {[&] { (void)read_utf8_file_or_stop(not_utf8); }, "stream did not contain valid UTF-8",
         "cannot read " + not_utf8.string()},
    };
    constexpr std::string_view trace_heading = "\nGoogle Test trace:\n";
    for (const auto& c : cases) {
        const std::optional<std::string> failure = testing_support::whole_failure_of(c.step);
        ASSERT_TRUE(failure.has_value()) << c.trace;
        const std::size_t traces = failure->find(trace_heading);
        ASSERT_NE(traces, std::string::npos) << *failure;
        // The text before the heading has to equal the description exactly, which shows that the
        // path appears in the trace alone.
        EXPECT_EQ(failure->substr(0, traces), c.description);
        // The step and its path lead the trace, after its file:line.
        const std::string trace_lines = failure->substr(traces + trace_heading.size());
        EXPECT_NE(trace_lines.find(": " + c.trace + "\n"), std::string::npos) << trace_lines;
        // The first line break must come right after the step's text, which places that text at
        // the end of the first trace line. The 2 counts the ": " before it: found at 40 with a
        // trace of 30 characters, the line ends at 72.
        EXPECT_EQ(trace_lines.find('\n'), trace_lines.find(": " + c.trace) + c.trace.size() + 2)
            << trace_lines;
    }
}

// Set but empty is not the same as unset: the empty string is returned as it is, and only an unset
// variable or one that is not valid UTF-8 gives the built tool. Backslashes stay here, unlike in
// settings_json.
TEST(ToolBinary, TakesTheVariableAsItIsOrFallsBackToTheBuiltTool) {
    const struct {
        const char* value;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {nullptr, std::string(build_settings::default_tool_path())},
        {"/opt/other tool", "/opt/other tool"},
        {R"(C:\tools\vantle.exe)", R"(C:\tools\vantle.exe)"},
        {"", ""},
        {"/bad/\xFF", std::string(build_settings::default_tool_path())},
    };
    for (const auto& c : cases) {
        const ScopedEnv tool("VANTLE_BINARY", c.value);
        EXPECT_EQ(tool_binary(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(LiveCommand, PointsHomeAndDataHomeIntoTheSandbox) {
    const ScopedEnv tool("VANTLE_BINARY", R"(C:\tools\vantle.exe)");
    // The folder is never made; the command is only built and compared, not run.
    const Command command = live_command("/tmp/golden_live-abc");
    EXPECT_EQ(command.program, R"(C:\tools\vantle.exe)");
    EXPECT_EQ(command.arguments, std::vector<std::string>{"live"});
    // No working directory is chosen here, so a caller that wants one sets it itself, as
    // failing_run does.
    EXPECT_FALSE(command.working_directory.has_value());
    using Env = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(command.environment, (Env{{"HOME", "/tmp/golden_live-abc"},
                                        {"USERPROFILE", "/tmp/golden_live-abc"},
                                        {"QEL_HOME", "/tmp/golden_live-abc/.qel"}}));
}

TEST(ToolRun, AnEmptyToolPathStopsTheCheckWithItsRunFailureMessage) {
    const ScopedEnv tool("VANTLE_BINARY", "");
    const auto failure = testing_support::failure_of([] {
        const SandboxHome home = setup_home();
        // An empty tool path does not stop setup_home; the settings are written first, and the
        // failure comes only when the command is run.
        EXPECT_EQ(read_utf8_file_or_stop(home.path() / ".claude/settings.json"),
                  R"({"env":{"VANTLE":"","LIVE":" live"},"hooks":{}})");
        const ToolRun run(live_command(home.path()), "failed to run live.sh list");
    });
    EXPECT_EQ(failure, "failed to run live.sh list: cannot run '': No such file or directory");
}

// A check body that runs the probe child with `arguments` in its sandbox and then fails its
// exit code assertion.
void failing_run(std::vector<std::string> arguments) {
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    // Replaces the "live" argument that live_command puts in, since the program is the probe here.
    command.arguments = std::move(arguments);
    command.working_directory = home.path();
    const ToolRun run(command, "unused");
    // Fails while run and home are still alive, so the report can describe both the finished run
    // and its sandbox.
    GOLDEN_LIVE_ASSERT_EQ(run.exit_code(), 0) << "exit code mismatch for demo";
}

TEST(ToolRun, FailuresAfterTheRunShowWhatTheToolPrintedAndHowToRunItAgain) {
    const ScopedEnv tool("VANTLE_BINARY", PROBE_CHILD);
    // Stands in the environment but is not one of the suite's own variables, so the report must
    // leave its value out.
    const ScopedEnv secret("GOLDEN_LIVE_TEST_SECRET", "hunter2");
    const ScopedEnv keep("GOLDEN_LIVE_KEEP_SANDBOX", nullptr);
    const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", "60");
    set_suite_executable("/opt/suite/golden_live");
    const std::string message = whole_failure_of([] {
                                    const CurrentCheck check("demo_check", "golden_live");
                                    failing_run({"raw", "446F6E652E0A", "exit", "3"});
                                }).value_or("");
    // The name set above outlives the check, so it is cleared before the assertions, which could
    // leave the test early.
    set_suite_executable("");
    const std::string_view fixed =
        "Expected equality of these values:\n  run.exit_code()\n    Which is: 3\n  0\n"
        "exit code mismatch for demo\nGoogle Test trace:\n";
    ASSERT_TRUE(message.starts_with(fixed)) << message;
    const std::string probe = PROBE_CHILD;
    // The sandbox lies in the temporary directory, by its resolved path, whatever TMPDIR says.
    const std::string sandboxes = path_text(
        std::filesystem::canonical(std::filesystem::temp_directory_path()) / "golden_live-");
    std::string quoted_sandboxes = sh_quoted(sandboxes);  // open: the folder's name follows
    // Drops the closing quote so the text matches as a prefix: '/tmp/golden_live- is found within
    // '/tmp/golden_live-abc'.
    quoted_sandboxes.pop_back();
    for (const std::string& shown : {
             std::string("stdout: \"Done.\\n\"\nstderr: empty\n"),
             std::string("'raw' '446F6E652E0A' 'exit' '3'"),
             "working directory: " + sandboxes,
             std::string("ended with: exit code 3"),
             "run the check again: GOLDEN_LIVE_KEEP_SANDBOX=1 VANTLE_BINARY='" + probe +
                 "' GOLDEN_LIVE_TIMEOUT='60' '/opt/suite/golden_live' "
                 "--gtest_filter='golden_live.demo_check'",
             "run the tool alone: (cd " + quoted_sandboxes,
             " HOME=" + quoted_sandboxes,
             "' '" + probe + "' 'raw' '446F6E652E0A' 'exit' '3' </dev/null)",
             std::string("sandbox: removed when the check ends"),
         }) {
        EXPECT_NE(message.find(shown), std::string::npos) << shown << " in:\n" << message;
    }
    // Only the variables the suite sets for the tool: reports are published.
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
}

TEST(ToolRun, ASandboxIsKeptOnlyWhenAskedAndOnlyWhenTheCheckFails) {
    const ScopedEnv tool("VANTLE_BINARY", PROBE_CHILD);
    const ScopedEnv keep("GOLDEN_LIVE_KEEP_SANDBOX", "1");
    const std::string message = whole_failure_of([] { failing_run({"exit", "3"}); }).value_or("");
    const std::size_t at = message.find("sandbox kept: ");
    ASSERT_NE(at, std::string::npos) << message;
    // "sandbox kept: " has 14 characters. Found at 100 with the line ending at 140, the path
    // starts at 114 and is 26 characters long.
    const fs::path kept = message.substr(at + 14, message.find('\n', at) - at - 14);
    EXPECT_TRUE(fs::exists(kept / ".claude/settings.json")) << kept;
    (void)remove_tree(kept);

    fs::path passed;
    // The variable still asks to keep sandboxes here, so the removal checked below is due to the
    // check passing.
    EXPECT_FALSE(failure_of([&] {
        const SandboxHome home = setup_home();
        passed = home.path();
    }));
    EXPECT_FALSE(fs::exists(passed)) << "a passing check's sandbox stays only when it fails";
}

TEST(ToolRun, AToolPastItsTimeLimitStopsTheCheckShowingWhatItWroteByThen) {
    const ScopedEnv tool("VANTLE_BINARY", PROBE_CHILD);
    const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", "0.3");
    const std::string message = whole_failure_of([] {
                                    const SandboxHome home = setup_home();
                                    Command command = live_command(home.path());
                                    // The output comes before the sleep and has no line break, so
                                    // the report must also show an unfinished line. The sleep of
                                    // 30000 ms is far longer than the limit of 0.3 s.
                                    command.arguments = {"raw", "7061727469616C", "sleep", "30000"};
                                    const ToolRun run(command, "failed to run live.sh list");
                                }).value_or("");
    EXPECT_TRUE(message.starts_with(
        "failed to run live.sh list: timed out after 0.3 s (GOLDEN_LIVE_TIMEOUT)\n"))
        << message;
    EXPECT_NE(message.find("stdout: \"partial\""), std::string::npos) << message;
    EXPECT_NE(message.find("ended with: killed at the time limit"), std::string::npos) << message;
}

// A limit of the run's own replaces GOLDEN_LIVE_TIMEOUT's, which is then not read at all, and
// is named where the run is slow or too slow; a run may word its own time-out.
TEST(ToolRun, ARunsOwnLimitReplacesTheVariableAndIsNamedWhereItApplies) {
    const ScopedEnv tool("VANTLE_BINARY", PROBE_CHILD);
    // A value that would stop the check if it were read, so the first run passing shows that the
    // run's own limit leaves the variable unread.
    const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", "not a number");
    const SandboxHome home = setup_home();
    Command command = live_command(home.path());
    command.arguments = {"sleep", "600"};
    RunSettings settings;
    // Half of 1100 ms is 550 ms. The 600 ms sleep goes past that and earns the slow notice, yet
    // leaves about 500 ms before the limit itself.
    settings.time_limit = TimeLimit{std::chrono::milliseconds(1100), "time_limit, x.toml:4"};
    testing::internal::CaptureStdout();
    const auto slow = whole_failure_of([&] { const ToolRun run(command, "unused", settings); });
    const std::string said = testing::internal::GetCapturedStdout();
    // Being slow is only a notice on standard output and does not fail the check.
    EXPECT_EQ(slow, std::nullopt);
    EXPECT_NE(said.find("over half its time limit of 1.1 s (time_limit, x.toml:4): sleep 600"),
              std::string::npos)
        << said;

    command.arguments = {"sleep", "30000"};
    settings.time_limit->limit = std::chrono::milliseconds(200);
    testing::internal::CaptureStdout();
    const auto past = whole_failure_of([&] { const ToolRun run(command, "cannot run", settings); });
    const std::string past_said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        past.value_or("").starts_with("cannot run: timed out after 0.2 s (time_limit, x.toml:4)\n"))
        << past.value_or("");
    // Slow, as a run over half its limit is: the line names the limit it met.
    EXPECT_NE(past_said.find("[ SLOW     ] "), std::string::npos) << past_said;
    EXPECT_NE(
        past_said.find("killed at its time limit of 0.2 s (time_limit, x.toml:4): sleep 30000"),
        std::string::npos)
        << past_said;
    // The function gets the result and the limit that applied. Its text replaces the whole
    // opening, so "cannot run: " no longer leads the message.
    settings.timed_out_message = [](const RunResult& result, const TimeLimit& applied) {
        return "still waiting at " + applied.text() + (result.timed_out ? ", timed out" : "");
    };
    const auto worded =
        whole_failure_of([&] { const ToolRun run(command, "cannot run", settings); });
    EXPECT_TRUE(worded.value_or("").starts_with(
        "still waiting at 0.2 s (time_limit, x.toml:4), timed out\n"))
        << worded.value_or("");
}

// Covers text that is no number, a trailing unit, values that are not finite, and both edges: 0 is
// refused, and so is 31622400.5, half a second over the maximum.
TEST(ToolRun, ATimeLimitOutsideItsRangeStopsTheCheckGivingTheRange) {
    const ScopedEnv tool("VANTLE_BINARY", PROBE_CHILD);
    // A limit too long to keep is refused as well, never taken as no limit.
    for (const char* value :
         {"abc", "0", "-1", "10s", "nan", "inf", "1e9", "31622400.5", "1e300"}) {
        const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", value);
        const auto failure = failure_of([] {
            const SandboxHome home = setup_home();
            const ToolRun run(live_command(home.path()), "unused");
        });
        EXPECT_EQ(failure,
                  "GOLDEN_LIVE_TIMEOUT must be a number of seconds above 0 and at most 31622400; "
                  "empty or unset for no limit, got '" +
                      std::string(value) + "'");
    }
}

TEST(ToolRun, ATimeLimitIsTakenUpToItsLongestAndNoneWhenUnsetOrEmpty) {
    const struct {
        const char* value;
        std::optional<std::chrono::nanoseconds> limit;
    } cases[] = {
        {"0.5", std::chrono::milliseconds(500)},
        {"31622400", std::chrono::seconds(31622400)},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const ScopedEnv limit("GOLDEN_LIVE_TIMEOUT", c.value);
        // Starts at a value that no case expects, so a call that stops before assigning cannot be
        // mistaken for "no limit".
        std::optional<std::chrono::nanoseconds> taken = std::chrono::nanoseconds(-1);
        EXPECT_EQ(failure_of([&] { taken = run_time_limit(); }), std::nullopt);
        // Compares the optionals whole, so an empty one matches only an empty one; "0.5" must come
        // back as exactly 500 ms, with its fraction kept.
        EXPECT_EQ(taken, c.limit) << (c.value != nullptr ? c.value : "unset");
    }
}

}  // namespace
}  // namespace golden_live

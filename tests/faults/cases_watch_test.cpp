// golden_cases --watch seen from outside, on a folder of cases and a copy of the tool: a saved
// case, a sibling and a new case run alone, a new tool runs every case, and Ctrl+C, between
// rounds or in one, ends it with no process and no sandbox left. Every wait is bounded: a round
// that never comes fails its test, naming what it waited for and what the watch printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "platform.h"
#include "private_directory.h"
#include "process_ids.h"
#include "suite_report.h"
#include "test_file.h"

extern char** environ;

namespace faults {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A round of a few tiny cases takes well under a second; these bounds only stop a test whose
// watch never answers.
constexpr std::chrono::seconds round_bound{60};
constexpr std::chrono::seconds exit_bound{15};

constexpr std::string_view tag = "[ WATCH    ] ";

// As an editor saves: a temporary file beside it, renamed over it.
void save(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".swp";
    write_file(temporary, text);
    fs::rename(temporary, path);
}

// golden_cases --watch running, its stdout and stderr on one pipe read as it writes.
class Watch {
  public:
    Watch(const std::vector<std::string>& arguments,
          const std::vector<std::pair<std::string, std::string>>& environment) {
        std::vector<std::string> argv_text{GOLDEN_CASES, "--watch"};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            bool replaced = false;
            for (const auto& [name, value] : environment)
                replaced = replaced || text.starts_with(name + "=");
            if (!replaced) env_text.emplace_back(text);
        }
        for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
        std::vector<char*> argv;
        for (auto& text : argv_text) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& text : env_text) envp.push_back(text.data());
        envp.push_back(nullptr);

        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        const int error =
            ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        read_end_ = ends[0];
        if (error != 0) {
            ::close(read_end_);
            throw std::runtime_error("cannot start " + argv_text[0]);
        }
        announce_step("running " + command_line(argv_text[0], environment,
                                                std::vector<std::string>(argv_text.begin() + 1,
                                                                         argv_text.end())));
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
        ::close(read_end_);
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] const std::string& output() const { return output_; }

    /// The next line, after those already taken, that starts with `tag` and `prefix` and holds
    /// `part`; nothing when none comes within round_bound (or the watch ends first).
    std::optional<std::string> line(std::string_view prefix, std::string_view part = {}) {
        const std::string start = std::string(tag) + std::string(prefix);
        const auto until = Clock::now() + round_bound;
        for (;;) {
            std::size_t end;
            while ((end = output_.find('\n', taken_)) != std::string::npos) {
                std::string text = output_.substr(taken_, end - taken_);
                taken_ = end + 1;
                if (text.starts_with(start) && text.find(part) != std::string::npos) return text;
            }
            if (!read_some(until)) return std::nullopt;
        }
    }

    /// Waits for the watch to end; its status as waitpid gives it, or nothing past exit_bound.
    std::optional<int> ended() {
        const auto until = Clock::now() + exit_bound;
        while (read_some(until)) {
        }
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

  private:
    // Reads what has come, waiting until `until`; false at the end of the output or the bound.
    bool read_some(Clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{read_end_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = 0;
    int read_end_ = -1;
    std::string output_;
    std::size_t taken_ = 0;
};

// The test name golden_cases gives a case file named by `path` outside the project.
std::string test_name(const fs::path& path) {
    std::string text = path.string();
    text = text.substr(0, text.rfind('.'));
    for (char& c : text) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return "golden_cases." + text;
}

std::string listing(const fs::path& folder) {
    std::string names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        names += "\n  " + entry.path().string();
    return names.empty() ? " nothing" : names;
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.empty()) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

const std::string lists =
    "args = [\"live\", \"list\"]\n[expect]\nstderr = \"No live agents.\\n\"\n";

// Expects Ctrl+C to end the watch with 130, saying it stopped, its TMPDIR left empty.
void expect_calm_end(Watch& watch, const fs::path& tmp) {
    ASSERT_EQ(::kill(watch.pid(), SIGINT), 0);
    const std::optional<int> status = watch.ended();
    ASSERT_TRUE(status) << "still running " << exit_bound.count() << " s after SIGINT:\n"
                        << watch.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130) << "status " << *status << "\n"
                                                                   << watch.output();
    EXPECT_TRUE(watch.output().ends_with(std::string(tag) + "stopped\n")) << watch.output();
    EXPECT_TRUE(fs::is_empty(tmp)) << "left in TMPDIR:" << listing(tmp);
}

TEST(CasesWatch, ASavedCaseRunsAloneAndANewToolRunsEveryCase) {
    const PrivateDirectory dir("golden_live_watch_test");
    const fs::path cases = dir.path() / "cases";
    const fs::path tool = dir.path() / "tool" / "vantle";
    fs::create_directories(tool.parent_path());
    fs::copy_file(VANTLE_TOOL, tool);
    for (const char* name : {"a.toml", "b.toml", "c.toml"}) write_file(cases / name, lists);
    const std::string a = test_name(cases / "a.toml");
    const std::string b = test_name(cases / "b.toml");
    const std::string c = test_name(cases / "c.toml");
    Watch watch({cases.string()}, {{"VANTLE_BINARY", tool.string()},
                                   {"GOLDEN_LIVE_TIMEOUT", "60"},
                                   {"TMPDIR", (dir.path() / "tmp").string()}});
    const auto round = [&](int number, std::string_view part = {}) {
        return watch.line("round " + std::to_string(number) + ": ", part);
    };

    auto summary = round(1, " passed, ");
    ASSERT_TRUE(summary) << "no first round:\n" << watch.output();
    EXPECT_NE(summary->find(": 3 passed, 0 failed in "), std::string::npos) << *summary;
    EXPECT_TRUE(summary->ends_with(": " + a + ", " + b + ", " + c)) << *summary;

    // Saved with an expectation the tool does not meet: that case alone, failing at its line.
    save(cases / "b.toml",
         "args = [\"live\", \"list\"]\n[expect]\nstderr = \"No agents at all.\\n\"\n");
    summary = round(2, " passed, ");
    ASSERT_TRUE(summary) << "no round after b.toml was saved:\n" << watch.output();
    EXPECT_NE(summary->find(": 0 passed, 1 failed in "), std::string::npos) << *summary;
    EXPECT_TRUE(summary->ends_with(": " + b)) << *summary;
    const auto first_line = watch.line("  " + b + ": ");
    ASSERT_TRUE(first_line) << watch.output();
    EXPECT_TRUE(first_line->ends_with((cases / "b.toml").string() +
                                      ":3: expect.stderr (stderr) does not match what the tool "
                                      "gave"))
        << *first_line;
    // The round's "run the check again" line, pasted into sh from the project's root, runs
    // that case alone and fails as the round did.
    const std::string rerun_lead = "run the check again: ";
    const std::size_t rerun_at = watch.output().find(rerun_lead);
    ASSERT_NE(rerun_at, std::string::npos) << watch.output();
    const std::size_t rerun_from = rerun_at + rerun_lead.size();
    const std::string rerun =
        watch.output().substr(rerun_from, watch.output().find('\n', rerun_from) - rerun_from);
    golden_live::Command pasted = golden_live::command_of("/bin/sh", {"-c", rerun + " 2>&1"});
    pasted.working_directory = fs::path(PROJECT_ROOT);
    fs::create_directories(dir.path() / "pasted");
    pasted.environment = {{"TMPDIR", (dir.path() / "pasted").string()}};
    pasted.time_limit = round_bound;
    const std::string again(golden_live::run_process(pasted).stdout_bytes.view());
    EXPECT_NE(again.find("Running 1 test from 1 test suite"), std::string::npos) << rerun << "\n"
                                                                                 << again;
    EXPECT_NE(again.find("[  FAILED  ] " + b), std::string::npos) << rerun << "\n" << again;
    EXPECT_NE(again.find("b.toml:3: expect.stderr (stderr) does not match what the tool gave"),
              std::string::npos)
        << rerun << "\n"
        << again;

    // A sibling runs its case; a case in a folder made since runs, alone.
    write_file(cases / "a.stdout", "unexpected\n");
    summary = round(3, " passed, ");
    ASSERT_TRUE(summary) << "no round after a.stdout was written:\n" << watch.output();
    EXPECT_NE(summary->find(": 0 passed, 1 failed in "), std::string::npos) << *summary;
    EXPECT_TRUE(summary->ends_with(": " + a)) << *summary;
    fs::remove(cases / "a.stdout");
    summary = round(4, " passed, ");
    ASSERT_TRUE(summary) << "no round after a.stdout went:\n" << watch.output();
    EXPECT_TRUE(summary->ends_with(": " + a)) << *summary;
    const fs::path made = dir.path() / "made";
    write_file(made / "d.toml", lists);
    fs::rename(made, cases / "new");
    summary = round(5, " passed, ");
    ASSERT_TRUE(summary) << "no round for a new folder's case:\n" << watch.output();
    EXPECT_NE(summary->find(": 1 passed, 0 failed in "), std::string::npos) << *summary;
    EXPECT_TRUE(summary->ends_with(": " + test_name(cases / "new" / "d.toml"))) << *summary;

    // A new tool, put in place as a build does: every case again.
    fs::copy_file(VANTLE_TOOL, tool.string() + ".new");
    fs::rename(tool.string() + ".new", tool);
    const auto started = round(6, "changed; running ");
    ASSERT_TRUE(started) << "no round after the tool was replaced:\n" << watch.output();
    EXPECT_NE(started->find("the tool ("), std::string::npos) << *started;
    summary = round(6, " passed, ");
    ASSERT_TRUE(summary) << watch.output();
    EXPECT_NE(summary->find(": 3 passed, 1 failed in "), std::string::npos) << *summary;
    EXPECT_TRUE(summary->ends_with(": " + a + ", " + b + ", " + c + ", " +
                                   test_name(cases / "new" / "d.toml")))
        << *summary;

    expect_calm_end(watch, dir.path() / "tmp");
}

// Ctrl+C while a round's case runs a tool that never ends, and whose own child never ends: the
// round's golden_cases, the tool and its child all end, and so does the watch, only after them.
// The child stays in the tool's group, or escapes it (a session of its own, an empty
// environment: no run can tell it as its own) where the system lets the watch follow it.
class CtrlCInARound : public testing::TestWithParam<bool> {};

std::vector<bool> ways_the_child_goes() {
    if (golden_live::can_end_escaped_descendants()) return {false, true};
    return {false};
}

TEST_P(CtrlCInARound, LeavesNoProcessAndNoSandbox) {
    const bool escapes = GetParam();
    const PrivateDirectory dir("golden_live_watch_test");
    const fs::path pids = dir.path() / "pids";
    write_file(dir.path() / "cases" / "hangs.toml", "args = [\"live\", \"list-psyches\"]\n");
    Watch watch({(dir.path() / "cases").string()}, {{"VANTLE_BINARY", FAULT_TOOL},
                                                    {"GOLDEN_LIVE_FAULT", "hang"},
                                                    {"FAULT_TOOL_PID_FILE", pids.string()},
                                                    {"FAULT_TOOL_ESCAPE", escapes ? "1" : "0"},
                                                    {"GOLDEN_LIVE_TIMEOUT", "60"},
                                                    {"TMPDIR", (dir.path() / "tmp").string()}});
    std::vector<std::int64_t> ids;
    for (const auto until = Clock::now() + round_bound; ids.size() < 2 && Clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        ids = fault_tool_process_ids(pids);
    ASSERT_EQ(ids.size(), 2U) << "the hanging tool never started:\n" << watch.output();
    const pid_t round_child = parent_of(static_cast<pid_t>(ids[0]));
    EXPECT_NE(round_child, watch.pid());
    EXPECT_EQ(parent_of(round_child), watch.pid()) << "the tool's parent is no round of the watch";

    expect_calm_end(watch, dir.path() / "tmp");
    EXPECT_EQ(watch.output().find(" passed, "), std::string::npos)
        << "an ended round is not summed up:\n"
        << watch.output();
    std::string left;
    for (const std::int64_t id : std::vector<std::int64_t>{round_child, ids[0], ids[1]}) {
        if (id > 1 && process_ids::running(id)) {
            left += " " + std::to_string(id);
            (void)process_ids::end(id);
        }
    }
    EXPECT_EQ(left, "") << "still running after the watch ended (now killed)";
}

INSTANTIATE_TEST_SUITE_P(CasesWatch, CtrlCInARound, testing::ValuesIn(ways_the_child_goes()),
                         [](const testing::TestParamInfo<bool>& way) {
                             return std::string(way.param ? "ChildLeftTheGroup"
                                                          : "ChildInTheGroup");
                         });

}  // namespace
}  // namespace faults

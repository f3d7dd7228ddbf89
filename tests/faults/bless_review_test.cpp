// scripts/bless-goldens --review on a pseudo-terminal, against copies of golden files, case files
// and a transcript that differ from the tool: each key's answer leaves exactly the accepted
// changes, byte for byte, and the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "fixture_files.h"
#include "platform.h"
#include "suite_report.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view prompt = "[q]uit? ";

/// What a program run on a pseudo-terminal showed and how it ended.
struct TerminalRun {
    std::string shown;  ///< all it wrote, as the terminal got it (line ends as CR LF)
    int status = 0;     ///< as waitpid gives it
    termios after{};    ///< the terminal's settings once it ended
    bool timed_out = false;
};

// An owned descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

// Runs `program` with `arguments` and `environment` added to ours, on a new pseudo-terminal that
// is its controlling terminal and its stdin, stdout and stderr. `keys[k]` is typed once the
// program has asked its k+1-th question; what it prints is read until it ends. A run past
// two minutes is killed.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            std::string_view keys) {
    const Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const char* name = ::ptsname(master.get());
    if (name == nullptr) throw std::runtime_error("no name for the pseudo-terminal");
    const std::string terminal = name;

    // Everything the child needs, made before it is forked.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!environment.contains(std::string(variable.substr(0, variable.find('=')))))
            variables.emplace_back(variable);
    }
    for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setsid();
        const int slave = ::open(terminal.c_str(), O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
        for (int stream = 0; stream < 3; ++stream) ::dup2(slave, stream);
        if (slave > 2) ::close(slave);
        ::close(master.get());
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    TerminalRun run;
    std::size_t sent = 0;
    std::size_t asked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd ready{master.get(), POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(master.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO: the program and all it started let go of the terminal
        const std::size_t scanned =
            run.shown.size() >= prompt.size() ? run.shown.size() - prompt.size() + 1 : 0;
        run.shown.append(buffer, static_cast<std::size_t>(got));
        for (auto at = run.shown.find(prompt, scanned); at != std::string::npos;
             at = run.shown.find(prompt, at + 1))
            ++asked;
        while (sent < keys.size() && sent < asked) {
            if (::write(master.get(), &keys[sent], 1) != 1)
                throw std::runtime_error("cannot type on the pseudo-terminal");
            ++sent;
        }
    }
    ::waitpid(pid, &run.status, 0);
    ::tcgetattr(master.get(), &run.after);
    return run;
}

// A golden file, a case file or a transcript as the fixture writes it, and its differences from
// the tool in the order golden_bless finds them: each a piece of the file, found once in it, and
// what blessing makes of it.
struct FixtureFile {
    std::string path;  ///< relative to the fixture's folder
    std::string text;
    std::vector<std::pair<std::string, std::string>> differences;
};

const std::vector<FixtureFile>& fixture_files() {
    static const std::vector<FixtureFile> files{
        {"live/psyche_download_none.exitcode", "0\n", {{"0\n", "1\n"}}},
        {"live/pulse_wait_too_short.exitcode", "1\n", {{"1\n", "2\n"}}},
        {"live/list_empty.stdout", "junk\n", {{"junk\n", ""}}},
        {"cases/both.toml",
         "# Both streams wrong, on purpose.\n"
         "args = [\"live\", \"psyche-download\", \"nobody\"]\n"
         "[expect]\n"
         "status = 1\n"
         "stdout = 'old out'   # a literal string stays one\n"
         "stderr = \"\"\"\n"
         "NO-CONTEXT:somebody\n"
         "\"\"\"\n",
         {{"'old out'", "''"}, {"NO-CONTEXT:somebody", "NO-CONTEXT:nobody"}}},
        {"cases/sibling.toml", "args = [\"live\", \"clear-psyche\", \"doyle\"]\n", {}},
        {"cases/sibling.stderr",
         "[..] no saved context [..]\nan extra line\n",
         {{"an extra line\n", ""}}},
        {"cases/doc.md",
         "A transcript whose commands print something else now.\n\n"
         "```console\n"
         "$ vantle live list\n"
         "No agents.\n"
         "$ vantle live pulse doyle\n"
         "beat\n"
         "$ vantle live list\n"
         "doyle\t[..] ago\n"
         "later\n"
         "```\n",
         {{"No agents.\n", "No live agents.\n"}, {"beat\n", ""}, {"later\n", ""}}},
    };
    return files;
}

// The fixture in a folder of its own: the project's golden files with three changed, and the
// case files and the transcript above.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "bless-review-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        root_ = pattern;
        fs::copy(GOLDEN_DIR, root_ / "live");
        fs::create_directory(root_ / "cases");
        for (const FixtureFile& file : fixture_files())
            golden_live::write_file_or_stop(root_ / file.path, file.text);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    ~Fixture() { (void)golden_live::remove_tree(root_); }

    // The arguments that bless all of it, in the order of fixture_files().
    [[nodiscard]] std::vector<std::string> arguments(std::string_view mode) const {
        return {std::string(mode),         "--golden-dir",
                (root_ / "live").string(), "psyche_download_none",
                "pulse_wait_too_short",    "list_empty",
                path("cases/both.toml"),   path("cases/sibling.toml"),
                path("cases/doc.md")};
    }
    [[nodiscard]] std::string path(std::string_view relative) const {
        return (root_ / relative).string();
    }

  private:
    fs::path root_;
};

std::map<std::string, std::string> bless_environment() {
    return {{"VANTLE_BINARY", VANTLE_TOOL}, {"CI", ""}, {"GOLDEN_BLESS", GOLDEN_BLESS}};
}

// Each row's keys answer the nine differences in order; `verdicts` says what became of each
// (a accepted, r rejected, s skipped, - left), and every file must hold exactly the accepted ones.
struct Row {
    const char* name;
    std::string_view keys;
    std::string_view verdicts;
    std::string_view summary;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BlessReview : public ::testing::TestWithParam<Row> {};

TEST_P(BlessReview, WritesExactlyTheAcceptedDifferences) {
    const Row& row = GetParam();
    const Fixture fixture;
    faults::announce_step("running scripts/bless-goldens --review on a pseudo-terminal");
    const TerminalRun run =
        run_on_terminal(BLESS_SCRIPT, fixture.arguments("--review"), bless_environment(), row.keys);
    ASSERT_FALSE(run.timed_out) << run.shown;
    const bool all_accepted = row.verdicts.find_first_not_of('a') == std::string_view::npos;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.shown;
    EXPECT_EQ(WEXITSTATUS(run.status), all_accepted ? 0 : 1) << run.shown;
    EXPECT_NE(run.shown.find("golden_bless: " + std::string(row.summary) + "\r\n"),
              std::string::npos)
        << run.shown;
    EXPECT_NE(run.after.c_lflag & ICANON, 0U) << "the terminal is left as it was";
    EXPECT_NE(run.after.c_lflag & ECHO, 0U) << "the terminal is left as it was";

    std::size_t index = 0;
    for (const FixtureFile& file : fixture_files()) {
        std::string wanted = file.text;
        for (const auto& [from, to] : file.differences) {
            if (row.verdicts.at(index++) != 'a') continue;
            wanted.replace(wanted.find(from), from.size(), to);
        }
        EXPECT_EQ(golden_live::read_file(fixture.path(file.path)).bytes, wanted) << file.path;
    }
    EXPECT_EQ(index, row.verdicts.size());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BlessReview,
    ::testing::Values(
        // An unknown key asks again; `A` accepts the one asked and every one after it; a case
        // file and a transcript get only their accepted differences.
        Row{"EveryAnswer", "arsrxasaA", "arsrasaaa", "5 accepted, 2 rejected, 2 skipped"},
        Row{"QuitLeavesTheRest", "saq", "sa-------", "1 accepted, 0 rejected, 1 skipped, 7 left"},
        Row{"EndOfInputQuits", "ra\x04", "ra-------", "1 accepted, 1 rejected, 0 skipped, 7 left"}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Accepting everything at the first question writes what --write writes, byte for byte.
TEST(BlessReviewTerminal, AcceptingEveryDifferenceWritesWhatWriteWrites) {
    const Fixture reviewed;
    const Fixture written;
    const TerminalRun run =
        run_on_terminal(BLESS_SCRIPT, reviewed.arguments("--review"), bless_environment(), "A");
    ASSERT_FALSE(run.timed_out) << run.shown;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.shown;
    EXPECT_NE(run.shown.find("golden_bless: 9 accepted, 0 rejected, 0 skipped\r\n"),
              std::string::npos)
        << run.shown;
    const TerminalRun write =
        run_on_terminal(BLESS_SCRIPT, written.arguments("--write"), bless_environment(), "");
    ASSERT_FALSE(write.timed_out) << write.shown;
    EXPECT_TRUE(WIFEXITED(write.status) && WEXITSTATUS(write.status) == 0) << write.shown;
    for (const FixtureFile& file : fixture_files()) {
        if (!file.differences.empty()) {
            EXPECT_NE(golden_live::read_file(written.path(file.path)).bytes, file.text)
                << file.path;
        }
        EXPECT_EQ(golden_live::read_file(reviewed.path(file.path)).bytes,
                  golden_live::read_file(written.path(file.path)).bytes)
            << file.path;
    }
}

// Ctrl-C ends the review at once: nothing is written, and the terminal is as it was.
TEST(BlessReviewTerminal, InterruptWritesNothing) {
    const Fixture fixture;
    const TerminalRun run =
        run_on_terminal(BLESS_SCRIPT, fixture.arguments("--review"), bless_environment(), "a\x03");
    ASSERT_FALSE(run.timed_out) << run.shown;
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.shown;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_NE(run.after.c_lflag & ICANON, 0U);
    for (const FixtureFile& file : fixture_files())
        EXPECT_EQ(golden_live::read_file(fixture.path(file.path)).bytes, file.text) << file.path;
}

}  // namespace

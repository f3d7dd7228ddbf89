// golden_cases on the files and folders named on its command line, against the real tool: exactly
// those run; a case written outside the tree runs, and a failing one is reported at its own
// line, each of its unmet expectations at its own; a case for another platform is left out,
// named with its line; a known bug passes only while its expectation fails as written, its note
// printed inside its own test on a pool too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "platform.h"
#include "sandbox_home.h"
#include "suite_report.h"
#include "test_file.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// A platform this system is not.
std::string other_platform() { return golden_live::is_posix_platform() ? "windows" : "posix"; }

class CasesOnNamedPaths : public testing::Test {
  protected:
    void SetUp() override {
        write_file(mine / "lists.toml",
                   "args = [\"live\", \"list\"]\n[expect]\nstderr = \"No live agents.\\n\"\n");
        write_file(mine / "lists.stdout", "");
        write_file(mine / "deeper" / "wrong.toml",
                   "# the tool says otherwise\nargs = [\"live\", \"list\"]\n\n[expect]\n"
                   "stderr = \"No agents at all.\\n\"\n");
        write_file(mine / "elsewhere.toml",
                   "args = [\"live\", \"list\"]\nplatforms = [\"" + other_platform() + "\"]\n");
        write_file(mine / "known.toml",
                   "args = [\"live\", \"list\"]\n"
                   "expected_failure = { expect = \"stderr\", reason = \"issue 99\" }\n"
                   "[expect]\nstderr = \"No live agents, none.\\n\"\n");
        write_file(mine / "notes.md", "```console\n$ vantle live list\nNo live agents.\n```\n");
        write_file(mine / "plain.md", "No console block here.\n");
        write_file(other / "not_named.toml", "args = [\"live\", \"list\"]\n");
    }

    golden_live::SandboxHome sandbox;
    fs::path mine = sandbox.path() / "mine";
    fs::path other = sandbox.path() / "other";
};

TEST_F(CasesOnNamedPaths, RunsExactlyThoseAndReportsEachAtItsOwnLine) {
    const std::string folder = golden_live::path_text(mine);
    const SuiteRun run = run_suite(GOLDEN_CASES, {{"GOLDEN_LIVE_TIMEOUT", "60"}},
                                   {folder, std::string(PROJECT_ROOT) + "/docs/cases.md"});
    EXPECT_EQ(run.exit_code, 1) << run.output;

    const auto name = [&](std::string_view relative) {
        std::string text = folder + "/" + std::string(relative);
        for (char& c : text) {
            const bool plain =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!plain) c = '_';
        }
        return text.substr(0, text.rfind('_'));
    };
    std::vector<std::string> names;
    for (const auto& [test, verdict] : run.report) names.push_back(test);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "golden_cases." + name("deeper/wrong.toml"),
                         "golden_cases." + name("known.toml"), "golden_cases." + name("lists.toml"),
                         "golden_docs." + name("notes.md"), "golden_docs.docs_cases"}))
        << run.output;

    const Verdict& wrong = run.report.at("golden_cases." + name("deeper/wrong.toml"));
    EXPECT_FALSE(wrong.passed);
    const std::string wrong_file = golden_live::path_text(mine / "deeper" / "wrong.toml");
    EXPECT_EQ(wrong.failure.rfind(wrong_file + ":5\n" + wrong_file + ":5: expect.stderr", 0), 0U)
        << wrong.failure;
    EXPECT_TRUE(run.report.at("golden_cases." + name("known.toml")).passed);
    EXPECT_NE(run.output.find(": expect.stderr fails as expected: issue 99"), std::string::npos)
        << run.output;
    // The line names every file left out, and the docs' own blocks for other platforms may be
    // among them: the case made for elsewhere is the first, from the named folder.
    const std::string left_out = " left out, made for other platforms than " +
                                 std::string(golden_live::platform_name()) + ": " +
                                 golden_live::path_text(mine / "elsewhere.toml") +
                                 ":2 (platforms " + other_platform() + ")";
    EXPECT_NE(run.output.find(left_out), std::string::npos) << run.output;
}

// With a pool of two, a known bug's `[ KNOWN    ]` line comes out inside its own test's block,
// as a serial run prints it, though its case ends on a worker while the runner still shows the
// slow case before it.
TEST_F(CasesOnNamedPaths, AKnownBugsLineStandsInsideItsOwnTestOnAPool) {
    const fs::path folder = sandbox.path() / "ordered";
    write_file(folder / "a_slow.toml",
               "args = [\"live\", \"pulse-wait\", \"60\"]\n"
               "signal = { name = \"TERM\", after = \"1s\" }\nplatforms = [\"posix\"]\n"
               "[expect]\nstderr = \"vantle live pulse-wait: stopped by SIGTERM; no heartbeat "
               "recorded\\n\"\n");
    write_file(folder / "b_known.toml",
               "args = [\"live\", \"list\"]\n"
               "expected_failure = { expect = \"stderr\", reason = \"issue 99\" }\n"
               "[expect]\nstderr = \"No live agents, none.\\n\"\n");
    write_file(folder / "c_known.md",
               "```console expected_failure=1:output reason=\"issue 98\"\n"
               "$ vantle live list\nNo agents at all.\n```\n");
    for (const char* name : {"d_lists.toml", "e_lists.toml"})
        write_file(folder / name, "args = [\"live\", \"list\"]\n");
    const SuiteRun run = run_suite(GOLDEN_CASES, {{"GOLDEN_LIVE_TIMEOUT", "60"}},
                                   {"-j", "2", golden_live::path_text(folder)});
    EXPECT_EQ(run.exit_code, 0) << run.output;

    std::string running;  // the test whose block the output is in, if one
    int known = 0;
    std::size_t at = 0;
    while (at < run.output.size()) {
        const std::size_t end = std::min(run.output.find('\n', at), run.output.size());
        const std::string_view line = std::string_view(run.output).substr(at, end - at);
        at = end + 1;
        if (line.starts_with("[ RUN      ] ")) {
            running = line.substr(13);
        } else if (line.starts_with("[       OK ] ") || line.starts_with("[  FAILED  ] ")) {
            running.clear();
        } else if (line.starts_with("[ KNOWN    ] ")) {
            ++known;
            EXPECT_FALSE(running.empty()) << line << "\n" << run.output;
            EXPECT_TRUE(line.substr(13).starts_with(running + ": ")) << line << "\n" << run.output;
        }
    }
    EXPECT_EQ(known, 2) << run.output;
}

// A case with three unmet expectations is three failures of its test, each at its own line in
// the order they are judged, run on the runner's thread and on a pool alike.
TEST_F(CasesOnNamedPaths, EachUnmetExpectationIsAFailureAtItsOwnLine) {
    const fs::path three = sandbox.path() / "three" / "three.toml";
    write_file(three,
               "args = [\"live\", \"list\"]\n[expect]\nstatus = 3\nstdout = \"agents\\n\"\n"
               "stderr = \"No agents at all.\\n\"\n");
    const std::string file = golden_live::path_text(three);
    for (const char* jobs : {"1", "2"}) {
        const SuiteRun run = run_suite(GOLDEN_CASES, {{"GOLDEN_LIVE_TIMEOUT", "60"}},
                                       {"-j", jobs, golden_live::path_text(three.parent_path())});
        EXPECT_EQ(run.exit_code, 1) << run.output;
        ASSERT_EQ(run.report.size(), 1U) << run.output;
        const Verdict& verdict = run.report.begin()->second;
        EXPECT_FALSE(verdict.passed);
        std::vector<std::size_t> at;
        const std::vector<std::string> leads = {
            ":3\n" + file + ":3: expect.status: wanted exit code 3",
            ":4\n" + file + ":4: expect.stdout (stdout) does not match",
            ":5\n" + file + ":5: expect.stderr (stderr) does not match"};
        for (const std::string& lead : leads) at.push_back(verdict.failure.find(file + lead));
        for (const std::size_t place : at) EXPECT_NE(place, std::string::npos) << verdict.failure;
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << "-j " << jobs << ":\n"
                                                          << verdict.failure;
        EXPECT_EQ(at.front(), 0U) << "the status, judged first, leads:\n" << verdict.failure;
    }
}

TEST_F(CasesOnNamedPaths, APathThatNamesNothingToRunIsAnError) {
    const struct {
        fs::path path;
        const char* why;
    } rows[] = {
        {mine / "plain.md", ": holds no ```console block"},
        {mine / "gone.toml", ": no such file or folder"},
        {mine / "lists.stdout",
         ": neither a case file (.toml), a Markdown file (.md) nor a folder"},
    };
    for (const auto& row : rows) {
        const std::string path = golden_live::path_text(row.path);
        const golden_live::RunResult result =
            golden_live::run_process(golden_live::command_of(GOLDEN_CASES, {path}));
        EXPECT_EQ(result.exit_code, 2) << path;
        EXPECT_NE(result.stderr_bytes.view().find("golden_cases: " + path + row.why),
                  std::string_view::npos)
            << result.stderr_bytes.view();
    }
}

}  // namespace
}  // namespace faults

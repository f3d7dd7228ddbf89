// End-to-end runs of the built binary: exit codes, stdout/stderr texts, and what lands on disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "spawn.h"
#include "temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::slurp;
using test::spit;

struct E2E : ::testing::Test {
    test::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path work = tmp.path() / "work";
    int runs = 0;

    void SetUp() override { fs::create_directories(work); }

    std::vector<std::string> env() const {
        return {"QEL_HOME=" + home.string(), "HOME=" + (tmp.path() / "user").string(),
                "PATH=/usr/bin:/bin"};
    }

    test::Child start(const std::vector<std::string>& args, const std::string& input = {},
                      std::vector<std::string> environment = {}) {
        if (environment.empty()) {
            environment = env();
        }
        return test::start(args, environment, work, tmp.path() / ("io" + std::to_string(runs++)),
                           input);
    }

    RunResult run(const std::vector<std::string>& args, const std::string& input = {}) {
        return test::finish(start(args, input));
    }

    fs::path registry() const { return work / ".claude" / "LIVE_AGENT_IDS.json"; }
};

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        out += (out.empty() ? "" : " ") + a;
    }
    return out;
}

TEST_F(E2E, ExitCodesAndMessagesWhenNothingIsStored) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;  ///< substring expected on stderr
        std::string out;  ///< substring expected on stdout ("" means stdout must be empty)
    };
    const std::vector<Case> cases = {
        {{"live", "list"}, 0, "No live agents.", ""},
        {{"live", "list-psyches"}, 0, "No psyche agents.", ""},
        {{"live", "psyche-download", "testid"}, 1, "NO-CONTEXT:testid", ""},
        {{"live", "clear-psyche", "testid"}, 0, "nothing to clear", ""},
        {{"live", "fork", "ghost-src", "ghost-new"}, 1, "NO_CONTEXT:ghost-src", ""},
        {{"live", "fork", "../etc/passwd", "safe-new"}, 1, "INVALID_SRC:../etc/passwd", ""},
        {{"live", "fork", "ghost-src", "a/b"}, 1, "INVALID_NEW:a/b", ""},
        {{"live", "pulse", "../x"}, 1, "invalid agent id '../x'", ""},
        {{"live", "context-save", "..", "text"}, 1, "invalid agent id '..'", ""},
        {{"live", "psyche-download", "a\\b"}, 1, "invalid agent id 'a\\x5cb'", ""},
        {{"live", "pulse-wait", "10"}, 2, "Minimum pulse period is 60 seconds", ""},
        {{"live", "pulse-wait", "59", "--id", "doyle"}, 2, "Minimum pulse period", ""},
        {{"live", "pulse-wait", "abc"}, 2, "Usage", ""},
        {{"live", "pulse-wait", "60.5"}, 2, "whole number", ""},
        {{"live", "pulse-wait", "60", "--id", "../x"}, 1, "invalid agent id", ""},
        {{"live", "foobar"}, 2, "unrecognized subcommand 'foobar'\nUsage: ", ""},
        {{"foobar"}, 2, "unrecognized command 'foobar'\nUsage: ", ""},
        {{"live"}, 2, "Usage", ""},
        {{}, 2, "Usage", ""},
        {{"live", "pulse"}, 2, "Usage: vantle live pulse <id>", ""},
        {{"live", "pulse", "a", "b"}, 2, "Usage", ""},
        {{"live", "list", "--bogus"}, 2, "Usage", ""},
        {{"live", "pick-spec", "--resolve"}, 2, "Usage", ""},
        {{"--help"}, 0, "", "Usage"},
        {{"live", "--help"}, 0, "", "pick-spec"},
        {{"live", "fork", "--help"}, 0, "", "Usage"},
        {{"live", "pick-spec"},
         0,
         "",
         "{\"kind\":\"prompt-new\",\"options\":[{\"label\":\"repo-bug-handler\""},
        {{"live", "pick-spec", "--resolve", "../etc/passwd"},
         0,
         "",
         "{\"kind\":\"resolve\",\"id\":\"../etc/passwd\",\"error\":"},
        {{"live", "pick-spec", "--resolve", "doyle"}, 0, "", "\"error\":\"no agent registry"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        SCOPED_TRACE("vantle " + joined(c.args) + "\nstdout: " + r.out + "\nstderr: " + r.err);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.err), std::string::npos);
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(home)) << "no command here may create the store";
    }
}

TEST_F(E2E, ContextLifecycleThroughTheBinary) {
    const fs::path tracked = home / "psyches" / "tracked";
    RunResult r = run({"live", "context-save", "testid", "inline-summary"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(tracked / "testid.md"), "inline-summary");

    spit(tracked / "testid.md", "test context");
    r = run({"live", "psyche-download", "testid"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "test context");

    const std::string piped("from stdin\n\xe2\x9c\x93 and more\n");
    r = run({"live", "context-save", "piped", "-"}, piped);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run({"live", "psyche-download", "piped"}).out, piped);

    r = run({"live", "fork", "testid", "copy"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(tracked / "copy.md"), "test context");
    r = run({"live", "fork", "piped", "copy"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("EXISTS:copy"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(tracked / "copy.md"), "test context");

    r = run({"live", "list-psyches"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line.substr(0, line.rfind('\t')));  // the age column depends on the clock
        EXPECT_NE(line.find(" ago"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"copy\t12 bytes",
                                              "piped\t" + std::to_string(piped.size()) + " bytes",
                                              "testid\t12 bytes"}));

    r = run({"live", "clear-psyche", "testid"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(tracked / "testid.md"));
    EXPECT_EQ(run({"live", "psyche-download", "testid"}).exit_code, 1);
}

TEST_F(E2E, PulseMakesAnAgentLive) {
    EXPECT_EQ(run({"live", "pulse", "doyle"}).exit_code, 0);
    const RunResult r = run({"live", "list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("doyle\t[0-9]+ seconds? ago\n"))) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(E2E, WithoutAnyDataHomeTheToolRefuses) {
    const RunResult r = test::finish(start({"live", "list"}, "", {"PATH=/usr/bin:/bin"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no data home"), std::string::npos) << r.err;
}

TEST_F(E2E, PickSpecReadsTheRegistryInTheWorkingDirectory) {
    spit(registry(),
         R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}]})");
    RunResult r = run({"live", "pick-spec"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"kind\":\"auto\",\"id\":\"doyle\"}\n");
    r = run({"live", "pick-spec", "--resolve", "doyle"});
    EXPECT_EQ(r.out, "{\"kind\":\"resolve\",\"id\":\"doyle\"}\n");
    r = run({"live", "pick-spec", "--resolve", "ghost"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\"error\":\"unknown agent id"), std::string::npos) << r.out;

    spit(registry(), R"({"version":2,"ids":[{"id":"b","last_active":"2020-01-01T00:00:00Z"},
        {"id":"a","last_active":"2020-01-01T00:00:00Z"},
        {"id":"c","last_active":"2021-01-01T00:00:00Z"}]})");
    r = run({"live", "pick-spec"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"kind\":\"pick\",\"options\":[{\"label\":\"c\",\"id\":\"c\","
                          "\"description\":\"last active ",
                          0),
              0U)
        << r.out;
    EXPECT_LT(r.out.find("\"label\":\"a\""), r.out.find("\"label\":\"b\""));
}

TEST_F(E2E, BrokenRegistryIsReportedAndLeftUntouched) {
    const std::vector<std::string> broken = {
        "{not json",
        R"({"version":2,"ids":[{"id":"a/b","last_active":"2026-05-10T14:00:00Z"}]})",
        R"({"version":2,"ids":[{"id":"a","last_active":"2026-05-10"}]})",
    };
    for (const auto& text : broken) {
        spit(registry(), text);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"live", "pick-spec"},
              std::vector<std::string>{"live", "pick-spec", "--resolve", "a"}}) {
            const RunResult r = run(args);
            EXPECT_EQ(r.exit_code, 1) << text;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(".claude/LIVE_AGENT_IDS.json: "), std::string::npos) << r.err;
        }
        EXPECT_EQ(slurp(registry()), text);
    }
    fs::remove(registry());
    fs::create_directories(registry());
    const RunResult r = run({"live", "pick-spec"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
}

/// True once the child sleeps in sigtimedwait, i.e. its stop signals are already blocked.
bool waiting_for_signal(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("sigtimedwait") != std::string::npos;
}

TEST_F(E2E, PulseWaitEndsCleanlyOnSigtermWithoutAHeartbeat) {
    const test::Child child = start({"live", "pulse-wait", "60", "--id", "doyle"});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting_for_signal(child.pid) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    const RunResult r = test::finish(child);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("stopped by SIGTERM; no heartbeat recorded"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(home / "pulse" / "doyle"));
}

}  // namespace
}  // namespace vantle

// End-to-end runs of the built binary that need more than one run judged by its output: a store
// shared by several runs, a registry path that is a directory, a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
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

// The runs that only judge the tool's exit code and output are case files now (tests/cases):
// nothing stored, usage errors, the picker's registry, a broken registry. What stays here needs
// more: several runs sharing a store, a registry path that is a directory, a signal.

TEST_F(E2E, ARegistryPathThatIsADirectoryIsReported) {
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

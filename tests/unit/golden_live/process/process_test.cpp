// Tests of the run facility: environment and working directory for the child only, empty stdin,
// large output on both streams, descriptors, signals and start-up failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "sandbox_home.h"
#include "test_support.h"

namespace golden_live {
namespace {

Command probe(std::vector<std::string> actions) {
    return command_of(PROBE_CHILD, std::move(actions));
}

// Every test of a run holds for both ways of draining it.
class Run : public testing::TestWithParam<Drain> {
  protected:
    [[nodiscard]] RunResult run(Command command) const {
        command.drain = GetParam();
        return run_process(command);
    }
};

INSTANTIATE_TEST_SUITE_P(Drains, Run, testing::Values(Drain::reader_threads, Drain::calling_thread),
                         [](const testing::TestParamInfo<Drain>& drain) {
                             return drain.param == Drain::reader_threads ? "ReaderThreads"
                                                                         : "CallingThread";
                         });

TEST_P(Run, EnvironmentOverridesReachTheChildOnly) {
    const testing_support::ScopedEnv inherited("GOLDEN_LIVE_PROBE_INHERITED", "kept");
    const testing_support::ScopedEnv replaced("HOME", "/suite/home");
    Command command =
        probe({"env", "HOME", "env", "GOLDEN_LIVE_PROBE_INHERITED", "env", "QEL_HOME"});
    command.environment = {{"HOME", "/sandbox"}, {"QEL_HOME", "/sandbox/.qel"}};

    const RunResult result = run(command);

    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_bytes.view(),
              "HOME=/sandbox\nGOLDEN_LIVE_PROBE_INHERITED=kept\nQEL_HOME=/sandbox/.qel\n");
    EXPECT_STREQ(std::getenv("HOME"), "/suite/home");
}

TEST_P(Run, WorkingDirectoryIsTheChildsOnlyAndRelativeProgramsResolveFromTheSuite) {
    const auto before = std::filesystem::current_path();
    const auto program = std::filesystem::relative(PROBE_CHILD, before);
    Command command = command_of(program.string(), {"cwd"});
    command.working_directory = std::filesystem::path("/");

    const RunResult result = run(command);

    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_bytes.view(), "/\n");
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_P(Run, StdinIsEmptyAndClosed) {
    const RunResult result = run(probe({"stdin"}));
    EXPECT_EQ(result.stdout_bytes.view(), "stdin 0 bytes\n");
}

TEST_P(Run, InputReachesTheChildWhole) {
    Command command = probe({"stdin"});
    command.input = std::string(3 * 1024 * 1024, 'i');  // far more than a pipe holds
    EXPECT_EQ(run(command).stdout_bytes.view(), "stdin 3145728 bytes\n");
}

TEST_P(Run, InputTheChildNeverReadsIsNoError) {
    Command command = probe({"out", "2", "exit", "3"});
    command.input = std::string(3 * 1024 * 1024, 'i');
    const RunResult result = run(command);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.stdout_bytes.view(), "oo");
}

TEST_P(Run, OutputAndInputBeyondAPipeFlowAtOnce) {
    // The child writes more than a pipe holds before it reads any of its input: the run must
    // drain while it feeds.
    constexpr std::size_t size = 1024 * 1024;
    Command command = probe({"out", std::to_string(size), "stdin"});
    command.input = std::string(size, 'i');
    const RunResult result = run(command);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_bytes.size(), size + 20);
    EXPECT_TRUE(result.stdout_bytes.view().ends_with("ostdin 1048576 bytes\n"));
}

TEST_P(Run, ATimeLimitEndsTheChildWhetherOrNotItHoldsItsStreams) {
    for (const std::vector<std::string>& actions :
         {std::vector<std::string>{"raw", "7061727469616C", "sleep", "30000"},
          std::vector<std::string>{"raw", "7061727469616C", "close", "sleep", "30000"}}) {
        Command command = probe(actions);
        command.time_limit = std::chrono::milliseconds(300);
        const RunResult result = run(command);
        EXPECT_TRUE(result.timed_out) << actions[2];
        EXPECT_EQ(result.term_signal, SIGKILL) << actions[2];
        EXPECT_EQ(result.stdout_bytes.view(), "partial") << actions[2];
        EXPECT_LT(result.elapsed, std::chrono::seconds(20)) << actions[2];
    }
}

// Whether the process `pid` has gone (killed and reaped, by this process or by init), waiting
// up to ten seconds for it.
bool gone_soon(pid_t pid) {
    for (int waited = 0; waited < 1000; ++waited) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A process the child starts, holding its streams, ends with the child, whether the child exits
// or meets its time limit: in the child's group everywhere, and where the system lets a run
// follow it, in a session of its own too; from a run made on the first thread and from one made
// on another, as the case pool's workers make theirs. Without that, the run would wait out its
// limit with the streams held open, and the process would go on after it.
TEST_P(Run, WhatTheChildStartedEndsWithIt) {
    std::vector<std::string> ways = {"descend"};
    if (can_end_escaped_descendants()) ways.emplace_back("escape");
    for (const std::string& way : ways) {
        for (const bool at_limit : {false, true}) {
            for (const bool on_another_thread : {false, true}) {
                Command command =
                    probe({way, at_limit ? "sleep" : "exit", at_limit ? "30000" : "0"});
                command.time_limit =
                    at_limit ? std::chrono::milliseconds(300) : std::chrono::seconds(20);
                RunResult result;
                if (on_another_thread) {
                    std::thread([&] { result = run(command); }).join();
                } else {
                    result = run(command);
                }
                const std::string what = way + (at_limit ? " at the limit" : " on exit") +
                                         (on_another_thread ? " on another thread" : "");
                EXPECT_EQ(result.timed_out, at_limit) << what;
                EXPECT_LT(result.elapsed, std::chrono::seconds(10)) << what;
                const pid_t started = std::atoi(std::string(result.stdout_bytes.view()).c_str());
                ASSERT_GT(started, 0) << what << ": " << result.stdout_bytes.view();
                EXPECT_TRUE(gone_soon(started)) << what << ": process " << started << " goes on";
                if (::kill(started, 0) == 0) ::kill(started, SIGKILL);
            }
        }
    }
}

TEST_P(Run, CapturesFarMoreThanAPipeHoldsOnBothStreams) {
    constexpr std::size_t size = 16 * 1024 * 1024 + 3;
    const RunResult result = run(
        probe({"out", std::to_string(size), "err", std::to_string(size), "out", "1", "exit", "4"}));
    EXPECT_EQ(result.exit_code, 4);
    ASSERT_EQ(result.stdout_bytes.size(), size + 1);
    ASSERT_EQ(result.stderr_bytes.size(), size);
    EXPECT_EQ(result.stdout_bytes.view().find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(result.stderr_bytes.view().find_first_not_of('e'), std::string::npos);
}

TEST_P(Run, KeepsRawBytesAsWritten) {
    const RunResult result = run(probe({"raw", "FF0D0A00C3"}));
    EXPECT_EQ(result.stdout_bytes.view(), std::string_view("\xFF\r\n\0\xC3", 5));
}

TEST_P(Run, ChildSeesOnlyStandardDescriptorsEvenWhenTheSuiteLeaksOne) {
    // A descriptor without close-on-exec, as a careless library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const RunResult result = run(probe({"fds"}));
    ::close(leaked);
    EXPECT_EQ(result.stdout_bytes.view(), "fd 0\nfd 1\nfd 2\n");
}

TEST_P(Run, ChildStartsWithDefaultSignalsAndEmptyMask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGINT, &ignore, &previous);
    sigset_t block;
    sigset_t old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    const RunResult result = run(probe({"sigmask"}));

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(result.stdout_bytes.view(), "blocked 0\nsigint default\n");
}

TEST_P(Run, AnEndBySignalHasNoExitCode) {
    const RunResult result = run(probe({"out", "5", "kill", std::to_string(SIGKILL)}));
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_EQ(result.term_signal, SIGKILL);
    EXPECT_EQ(result.stdout_bytes.view(), "ooooo");
    EXPECT_EQ(describe_ending(result), "killed by signal 9 (SIGKILL)");
}

// A signal sent while the child runs: only once it handles the signal where that can be seen,
// so that a child not yet waiting for it does not die of it; never to a child that has ended.
TEST_P(Run, ASignalGoesOnlyOnceTheChildHandlesIt) {
    // Each blocks its stop signals only after 300 ms: a signal sent at once would kill it. The
    // first then polls with them blocked, the second sleeps in sigwait, which Linux shows as
    // neither blocked nor caught.
    for (const std::vector<std::string>& waits :
         {std::vector<std::string>{"await_signal", "20000"}, std::vector<std::string>{"sigwait"}}) {
        std::vector<std::string> actions{"sleep", "300"};
        actions.insert(actions.end(), waits.begin(), waits.end());
        Command command = probe(actions);
        command.time_limit = std::chrono::seconds(30);
        bool handled = false;
        command.while_running = [&handled](RunningChild& child) {
            handled = child.wait_until_handled(ChildSignal::terminate);
            if (handled) child.send(ChildSignal::terminate);
        };
        const RunResult result = run(command);
        ASSERT_TRUE(handled) << waits[0];
        ASSERT_EQ(result.signals_sent.size(), 1U) << waits[0];
        EXPECT_EQ(result.signals_sent[0].signal, ChildSignal::terminate);
        if (can_see_signal_handling()) {
            EXPECT_EQ(result.exit_code, 0) << waits[0];
            EXPECT_EQ(result.stdout_bytes.view(), "got SIGTERM\n") << waits[0];
            EXPECT_GE(result.signals_sent[0].at, std::chrono::milliseconds(300)) << waits[0];
        } else {
            // Nothing to wait for: the signal goes at once, and ends the child.
            EXPECT_EQ(result.term_signal, SIGTERM) << waits[0];
        }
    }
}

TEST_P(Run, NothingIsSentToAChildThatHasEnded) {
    for (const auto& actions : {std::vector<std::string>{"exit", "0"},
                                std::vector<std::string>{"sleep", "100", "exit", "0"}}) {
        Command command = probe(actions);
        bool waited = true;
        bool seen = true;
        bool sent = true;
        command.while_running = [&](RunningChild& child) {
            waited = child.wait(std::chrono::hours(1));
            seen = child.wait_until_handled(ChildSignal::interrupt);
            sent = child.send(ChildSignal::interrupt);
        };
        const RunResult result = run(command);
        EXPECT_FALSE(waited);
        EXPECT_FALSE(sent);
        if (can_see_signal_handling()) {
            EXPECT_FALSE(seen);
        }
        EXPECT_TRUE(result.signals_sent.empty());
        EXPECT_EQ(result.exit_code, 0);
    }
}

TEST_P(Run, ProgramsThatCannotStartAreRunErrorsWithTheSystemsDescription) {
    const SandboxHome home = setup_home();  // .claude/settings.json there is not executable
    const struct {
        std::string program;
        const char* description;
    } cases[] = {
        {"/nonexistent/vantle", "No such file or directory"},
        {"", "No such file or directory"},
        {(home.path() / ".claude/settings.json").string(), "Permission denied"},
        {"/", "Permission denied"},
    };
    for (const auto& c : cases) {
        try {
            (void)run(command_of(c.program, {"live"}));
            ADD_FAILURE() << "expected a run error for '" << c.program << "'";
        } catch (const RunError& error) {
            EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos)
                << c.program << ": " << error.what();
        }
    }
}

// Not built under the sanitizers, whose shadow memory cannot live under an address-space limit
// (CI fails on a skipped test, so it is left out rather than skipped).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_P(Run, OutputBeyondTheMemoryThereIsCountsAsEmptyAndTheChildStillEnds) {
    // In a child of this test, so that the limit binds nothing else.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const auto in_use =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{in_use + (384UL << 20), in_use + (384UL << 20)};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        try {
            const RunResult result =
                run(probe({"out", std::to_string(1UL << 30), "err", "3", "exit", "7"}));
            const bool as_expected = result.exit_code == 7 && result.stdout_bytes.size() == 0 &&
                                     result.stderr_bytes.view() == "eee";
            ::_exit(as_expected ? 0 : 11);
        } catch (...) {
            ::_exit(12);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the capture did not end by itself (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11: unexpected result, 12: run threw";
}
#endif

TEST_P(Run, ParallelRunsKeepTheirOutputApart) {
    constexpr int threads = 8;
    std::vector<std::string> outputs(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t, &outputs] {
            Command command = probe({"env", "TAG", "fds"});
            command.environment = {{"TAG", std::to_string(t)}};
            for (int round = 0; round < 20; ++round) {
                const RunResult result = run(command);
                if (result.stdout_bytes.view() != outputs[static_cast<std::size_t>(t)] &&
                    round > 0) {
                    outputs[static_cast<std::size_t>(t)] = "changed between rounds";
                    return;
                }
                outputs[static_cast<std::size_t>(t)] = std::string(result.stdout_bytes.view());
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(outputs[static_cast<std::size_t>(t)],
                  "TAG=" + std::to_string(t) + "\nfd 0\nfd 1\nfd 2\n");
    }
}

}  // namespace
}  // namespace golden_live

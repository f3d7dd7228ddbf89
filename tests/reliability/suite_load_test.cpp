// The suite's launching under load: 8 threads launch the probe child many times in one
// process, each launch with its own sandbox home and working directory. TMPDIR must name a
// directory private to this test program (CTest sets it), so leftovers can be counted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "check_failure.h"
#include "child_process.h"
#include "fixture_files.h"
#include "reliability_support.h"
#include "sandbox_home.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// Starts many probe children from parallel threads and checks that none sees another's state or
// leaves anything behind. Each thread runs launch_many(), which gives every launch a new home and
// returns text describing the first mismatch. After all threads are joined, the test checks those
// texts, compares the sandbox names with those listed at the start, and looks for unreaped
// children.
std::vector<std::string> sandboxes_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("golden_live-")) out.push_back(name);
    }
    return out;
}

/// Launches `count` probe children one after another; returns the first mismatch, if any.
std::string launch_many(int thread, int count) {
    for (int i = 0; i < count; ++i) {
        // An exception leaving a thread's function would terminate the whole test program, so it
        // becomes a failure text here.
        try {
            golden_live::SandboxHome home = golden_live::setup_home();
            const fs::path work = home.path() / ("work-" + std::to_string(thread));
            golden_live::make_directories_or_stop(work);
            golden_live::Command command;
            command.program = PROBE_CHILD;
            command.arguments = {"fds", "env", "HOME", "cwd"};
            command.environment = {{"HOME", home.path().string()}};
            command.working_directory = work;
            const golden_live::RunResult result = golden_live::run_process(command);
            // Exactly descriptors 0 to 2 may be open: one leaked from another thread's launch
            // would add a line. The directory is made canonical because a child reports its
            // working directory with links resolved, and TMPDIR may contain one.
            const std::string expected = "fd 0\nfd 1\nfd 2\nHOME=" + home.path().string() + "\n" +
                                         fs::canonical(work).string() + "\n";
            const std::string got(result.stdout_bytes.view());
            if (result.exit_code != 0 || got != expected) {
                return "thread " + std::to_string(thread) + " launch " + std::to_string(i) + ": " +
                       golden_live::describe_ending(result) + "\nexpected:\n" + expected +
                       "got:\n" + got;
            }
        } catch (const std::exception& error) {
            return "thread " + std::to_string(thread) + " launch " + std::to_string(i) + ": " +
                   error.what();
        }
    }
    return {};
}

TEST(SuiteUnderLoad, EachLaunchSeesOnlyItsOwnDescriptorsHomeAndDirectory) {
    const char* tmpdir = std::getenv("TMPDIR");
    ASSERT_NE(tmpdir, nullptr) << "run through CTest, which gives this test a private TMPDIR";
    // Listing a missing directory throws, so it must exist before the first count.
    fs::create_directories(tmpdir);
    const auto before = sandboxes_in(tmpdir);

    constexpr int threads = 8;
    // By default 8 threads x 1000 launches make 8000.
    const int per_thread = scaled_count("GOLDEN_LIVE_LOAD_LAUNCHES", 1000);
    // One slot per thread, sized up front: each worker writes only its own, so no lock is needed,
    // and the slots are read only after the joins.
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&failures, t, per_thread] {
            failures[static_cast<std::size_t>(t)] = launch_many(t, per_thread);
        });
    }
    for (auto& worker : workers) worker.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");

    EXPECT_EQ(sandboxes_in(tmpdir), before) << "sandboxes left behind";
    int status = 0;
    // With no children at all, waitpid gives -1 and ECHILD. A result of 0 would mean one is still
    // running, and a pid one that ended without being waited for.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child was never reaped";
    EXPECT_EQ(errno, ECHILD);
    RecordProperty("launches", threads * per_thread);
    std::printf("launches: %d (%d threads x %d)\n", threads * per_thread, threads, per_thread);
}

}  // namespace
}  // namespace reliability

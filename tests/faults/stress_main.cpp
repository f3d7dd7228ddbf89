// golden_live_stress: every check body on several threads at once, in one process, then no
// failure, no sandbox left behind and no descriptor leaked. --threads=N and --rounds=N scale it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "baseline_skip.h"
#include "check_registry.h"
#include "sandbox_home.h"

namespace {

namespace fs = std::filesystem;

int thread_count = 4;
int round_count = 5;
fs::path private_temp;

std::set<std::string> open_descriptors() {
    std::set<std::string> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(entry.path().filename().string());
    }
    return fds;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// The failure messages of one run of a check on this thread.
std::vector<std::string> failures_of(const golden_live::CheckDescriptor& check) {
    testing::TestPartResultArray results;
    {
        const testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        golden_live::run_check_body(check);
    }
    std::vector<std::string> messages;
    for (int r = 0; r < results.size(); ++r)
        messages.emplace_back(results.GetTestPartResult(r).message());
    return messages;
}

// Runs each check `round_count` times, starting at a different check on each thread, and
// returns the failures it saw, each naming its check and round.
std::vector<std::string> stress_one_thread(int thread) {
    std::vector<std::string> failures;
    const auto checks = golden_live::check_registry();
    for (int round = 0; round < round_count; ++round) {
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const auto& check = checks[(i + static_cast<std::size_t>(thread)) % checks.size()];
            for (const std::string& message : failures_of(check)) {
                failures.push_back("thread " + std::to_string(thread) + " round " +
                                   std::to_string(round) + " " + std::string(check.name) + ": " +
                                   message);
            }
        }
    }
    return failures;
}

// The checks that fail when run once, one after the other, with their first failures: a broken
// tool, not the stress.
std::vector<faults::BaselineFailure> failing_alone() {
    std::vector<faults::BaselineFailure> failing;
    for (const auto& check : golden_live::check_registry()) {
        if (const auto messages = failures_of(check); !messages.empty())
            failing.push_back({std::string(check.name), messages.front()});
    }
    return failing;
}

TEST(Stress, EveryCheckOnManyThreadsAtOnce) {
    if (const auto failing = failing_alone(); !failing.empty()) {
        GTEST_SKIP() << faults::baseline_skip_line(failing);
    }
    const std::set<std::string> descriptors_before = open_descriptors();
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::string> found = stress_one_thread(t);
            const std::lock_guard<std::mutex> guard(lock);
            failures.insert(failures.end(), found.begin(), found.end());
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(private_temp))
        left.insert(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind in " << private_temp << ": " << joined(left);
    const std::set<std::string> descriptors_after = open_descriptors();
    EXPECT_EQ(descriptors_after, descriptors_before)
        << "before: " << joined(descriptors_before) << "; after: " << joined(descriptors_after);
}

bool read_count(std::string_view argument, std::string_view flag, int& value) {
    if (!argument.starts_with(flag)) return false;
    const int parsed = std::atoi(std::string(argument.substr(flag.size())).c_str());
    if (parsed < 1) {
        std::cerr << "golden_live_stress: " << flag << " needs a positive count\n";
        std::exit(2);
    }
    value = parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A private temporary directory, set before any thread starts, so that whatever a check
    // leaves behind is found here; temp_directory_path() reads TMPDIR.
    std::string pattern = (fs::temp_directory_path() / "golden_live_stress-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "golden_live_stress: cannot create " << pattern << "\n";
        return 1;
    }
    private_temp = pattern;
    ::setenv("TMPDIR", pattern.c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!read_count(argument, "--threads=", thread_count) &&
            !read_count(argument, "--rounds=", round_count)) {
            std::cerr << "golden_live_stress: unknown argument '" << argument
                      << "' (use --threads=N, --rounds=N and GoogleTest flags)\n";
            return 2;
        }
    }
    const int status = RUN_ALL_TESTS();
    (void)golden_live::remove_tree(private_temp);
    return status;
}

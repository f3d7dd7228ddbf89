// The real vantle under faults: kill -9 during large saves, concurrent savers and readers,
// racing forks, and a write error from a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sandbox_home.h"
#include "tool_launch.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

class ToolFaults : public testing::Test {
  protected:
    Launch live(std::vector<std::string> words, std::string input = {}) const {
        Launch launch;
        launch.argv = {VANTLE_EXE, "live"};
        launch.argv.insert(launch.argv.end(), words.begin(), words.end());
        launch.environment = {{"HOME", home_.path().string()}, {"QEL_HOME", qel().string()}};
        launch.input = std::move(input);
        return launch;
    }
    fs::path qel() const { return home_.path() / ".qel"; }
    fs::path tracked() const { return qel() / "psyches" / "tracked"; }
    fs::path context(const std::string& id) const { return tracked() / (id + ".md"); }

    /// Names in the store directory other than the contexts themselves (temporary files).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(tracked())) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.') out.push_back(name);
        }
        return out;
    }

    void save(const std::string& id, const std::string& text) const {
        const Ended ended = run(live({"context-save", id, "-"}, text));
        ASSERT_EQ(ended.exit_code, 0) << ended.err;
    }

    golden_live::SandboxHome home_;
};

/// Content that names its maker on the first line, so a torn or mixed file cannot pass as
/// another whole one.
std::string content(const std::string& tag, std::size_t size) {
    std::string text = tag + "\n";
    const char fill = static_cast<char>('a' + std::hash<std::string>{}(tag) % 26);
    text.resize(size - 1, fill);
    return text + "\n";
}

TEST_F(ToolFaults, KillDuringSaveLeavesTheOldOrTheNewContextWhole) {
    const int rounds = scaled_count("VANTLE_FAULT_ROUNDS", 50);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> size_of(4u << 20, 16u << 20);

    // Aim the kills inside a save: the window starts at one full save of the largest size and
    // shrinks when a save beat the kill, grows when the kill came first.
    const auto started = std::chrono::steady_clock::now();
    std::string old_text = content("calibration", 16u << 20);
    save("big", old_text);
    double window_us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());

    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string new_text = content("round " + std::to_string(round), size_of(random));
        Process saver(live({"context-save", "big", "-"}, new_text));
        std::uniform_real_distribution<double> delay_of(0, window_us);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay_of(random))));
        saver.kill(SIGKILL);
        const Ended ended = saver.wait();
        const bool was_killed = ended.signal == SIGKILL;
        killed += was_killed ? 1 : 0;
        window_us *= was_killed ? 1.15 : 0.8;

        const auto stored = read_bytes(context("big"));
        ASSERT_TRUE(stored.has_value()) << "round " << round << ": the context is gone";
        if (!was_killed) {
            ASSERT_EQ(ended.exit_code, 0) << ended.err;
            ASSERT_TRUE(*stored == new_text) << "round " << round << ": save done, not stored";
        } else {
            ASSERT_TRUE(*stored == old_text || *stored == new_text)
                << "round " << round << ": stored context is neither the old nor the new one ("
                << stored->size() << " bytes, first line " << stored->substr(0, stored->find('\n'))
                << ")";
        }
        // A killed save cannot remove its temporary file; drop it so the rounds stay small.
        for (const auto& name : leftovers()) fs::remove(tracked() / name);
        // The next save after a kill works and replaces whatever the kill left.
        old_text = content("after round " + std::to_string(round), 64u << 10);
        save("big", old_text);
        ASSERT_TRUE(read_bytes(context("big")) == old_text);
    }
    RecordProperty("rounds", rounds);
    RecordProperty("killed_mid_save", killed);
    std::printf("kill -9 rounds: %d, of which %d ended by the kill\n", rounds, killed);
    EXPECT_GT(killed, 0) << "no kill landed before the save finished";
}

TEST_F(ToolFaults, ConcurrentSaversAndReadersSeeOnlyWholeContexts) {
    const int per_thread = scaled_count("VANTLE_FAULT_ROUNDS", 50) / 2 + 1;
    constexpr int savers = 3;
    constexpr int readers = 3;
    const std::size_t size = 256u << 10;
    const auto text_of = [&](int saver, int seq) {
        return content("saver " + std::to_string(saver) + " seq " + std::to_string(seq), size);
    };
    const std::string first = content("first", size);
    save("shared", first);

    std::set<std::string> whole{first};
    for (int s = 0; s < savers; ++s) {
        for (int i = 0; i < per_thread; ++i) whole.insert(text_of(s, i));
    }
    std::atomic<int> bad_saves{0};
    std::atomic<int> torn_reads{0};
    std::atomic<int> failed_reads{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < savers; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < per_thread; ++i) {
                if (run(live({"context-save", "shared", "-"}, text_of(s, i))).exit_code != 0) {
                    ++bad_saves;
                }
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                const Ended got = run(live({"psyche-download", "shared"}));
                if (got.exit_code != 0) {
                    ++failed_reads;
                } else if (!whole.contains(got.out)) {
                    ++torn_reads;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad_saves.load(), 0);
    EXPECT_EQ(failed_reads.load(), 0);
    EXPECT_EQ(torn_reads.load(), 0);
    EXPECT_TRUE(whole.contains(read_bytes(context("shared")).value_or("")));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolFaults, RacingForksToOneAbsentNameHaveExactlyOneWinner) {
    const int rounds = scaled_count("VANTLE_FAULT_ROUNDS", 50) / 5 + 1;
    constexpr int racers = 8;
    const std::string source = content("source", 1u << 20);
    save("src", source);
    for (int round = 0; round < rounds; ++round) {
        const std::string target = "new" + std::to_string(round);
        std::vector<std::unique_ptr<Process>> forks;
        for (int i = 0; i < racers; ++i) {
            forks.push_back(std::make_unique<Process>(live({"fork", "src", target})));
        }
        int winners = 0;
        for (auto& fork : forks) {
            const Ended ended = fork->wait();
            if (ended.exit_code == 0) {
                ++winners;
            } else {
                EXPECT_EQ(ended.exit_code, 1) << ended.err;
                EXPECT_NE(ended.err.find("EXISTS:" + target), std::string::npos) << ended.err;
            }
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_TRUE(read_bytes(context(target)) == source) << "round " << round;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolFaults, WriteErrorLeavesTheOldContextAndFails) {
    const std::string old_text = "the old context\n";
    const std::string big = content("too big for the limit", 1u << 20);
    save("kept", old_text);
    save("src", big);
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string input;
        const char* untouched;  ///< the id whose stored state must not change
    };
    const Case cases[] = {
        {"save", {"context-save", "kept", "-"}, big, "kept"},
        {"fork", {"fork", "src", "copy"}, {}, "copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = read_bytes(context(c.untouched));
        Launch launch = live(c.words, c.input);
        launch.argv.insert(launch.argv.begin(), {RLIMIT_EXEC, std::to_string(64u << 10)});
        const Ended ended = run(launch);
        EXPECT_EQ(ended.signal, 0) << "the tool died of a signal instead of reporting the error";
        EXPECT_EQ(ended.exit_code, 1) << ended.err;
        EXPECT_NE(ended.err.find("File too large"), std::string::npos) << ended.err;
        EXPECT_TRUE(read_bytes(context(c.untouched)) == before);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace reliability

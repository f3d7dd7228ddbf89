// The real vantle under faults: kill -9 during large saves, concurrent savers and readers,
// racing forks, and a write error from a file-size limit.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "reliability_support.h"
#include "sandbox_home.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using golden_live::Command;
using golden_live::RunResult;

// Runs the real tool against a private home while saves are killed, raced or cut short, then
// checks the stored files directly. Tests seed the store with save(), build further commands with
// live_in_home(), and may wrap them to add a kill or a size limit. The results are judged by exit
// code or signal, by the bytes in the store and by the temporary files left there. content() makes
// texts that can be told apart, and run_together() starts a set of commands at the same moment.
class ToolFaults : public testing::Test {
  protected:
    Command live_in_home(const std::vector<std::string>& words, std::string input = {}) const {
        Command command = live(home_.path(), words);
        command.input = std::move(input);
        return command;
    }
    fs::path qel() const { return home_.path() / ".qel"; }
    fs::path tracked() const { return qel() / "psyches" / "tracked"; }
    fs::path context(const std::string& id) const { return tracked() / (id + ".md"); }

    /// Names in the store directory other than the contexts themselves (temporary files).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // Throws if the directory is missing, so call this only after a save has created the
        // store.
        for (const auto& entry : fs::directory_iterator(tracked())) {
            const std::string name = entry.path().filename().string();
            // A leading dot is what marks a temporary file here.
            if (name.front() == '.') out.push_back(name);
        }
        return out;
    }

    void save(const std::string& id, const std::string& text) const {
        const RunResult result = run_checked(live_in_home({"context-save", id, "-"}, text));
        // A failed ASSERT leaves only save(), not the calling test, which carries on.
        ASSERT_EQ(result.exit_code, 0) << result.stderr_bytes.view();
    }

    // The test framework builds a new fixture for each test, so no test sees another's store.
    golden_live::SandboxHome home_;
};

/// Runs every command on a thread of its own, all released at once, and gives their results
/// in the same order.
std::vector<RunResult> run_together(const std::vector<Command>& commands) {
    // Sized before any thread starts, so each thread can write its own element without a lock or a
    // reallocation.
    std::vector<RunResult> results(commands.size());
    std::latch start(static_cast<std::ptrdiff_t>(commands.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        threads.emplace_back([&, i] {
            // Blocks until as many threads have arrived as there are commands, which keeps thread
            // start-up time from spreading the launches out.
            start.arrive_and_wait();
            results[i] = run_checked(commands[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    return results;
}

/// Content that names its maker on the first line, so a torn or mixed file cannot pass as
/// another whole one.
std::string content(const std::string& tag, std::size_t size) {
    std::string text = tag + "\n";
    // Two tags can hash to the same letter, so it is the first line that tells texts apart for
    // certain.
    const char fill = static_cast<char>('a' + std::hash<std::string>{}(tag) % 26);
    // One byte is kept for the final newline, so the result is exactly `size` long: "first" at
    // 262144 gives 6 + 262137 + 1 bytes. `size` must exceed the tag's length by at least 2, or the
    // tag line is cut.
    text.resize(size - 1, fill);
    return text + "\n";
}

TEST_F(ToolFaults, KillDuringSaveLeavesTheOldOrTheNewContextWhole) {
    const int rounds = scaled_count("VANTLE_FAULT_ROUNDS", 50);
    std::mt19937 random(std::random_device{}());
    // Sizes run from 4 to 16 MiB, both included; the calibration save below uses the upper end.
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
        // A delay near 0 kills the program almost at once, while one near the window's end may let
        // the save finish.
        std::uniform_real_distribution<double> delay_of(0, window_us);
        const auto delay_us = static_cast<long long>(delay_of(random));
        const RunResult ended =
            run_checked(wrapped(KILL_AFTER, std::to_string(delay_us),
                                live_in_home({"context-save", "big", "-"}, new_text)));
        // kill_after dies of the same signal as its program, so SIGKILL here means the save itself
        // was killed.
        const bool was_killed = ended.term_signal == SIGKILL;
        killed += was_killed ? 1 : 0;
        // A 100 ms window becomes 115 ms after a kill and 80 ms after a finished save. The two
        // steps balance at roughly 60% kills, so both outcomes keep occurring.
        window_us *= was_killed ? 1.15 : 0.8;

        const auto stored = read_bytes(context("big"));
        ASSERT_TRUE(stored.has_value()) << "round " << round << ": the context is gone";
        // A save that reported success must have stored the new text; the old one is acceptable
        // only after a kill.
        if (!was_killed) {
            ASSERT_EQ(ended.exit_code, 0) << golden_live::describe_ending(ended) << "\n"
                                          << ended.stderr_bytes.view();
            ASSERT_TRUE(*stored == new_text) << "round " << round << ": save done, not stored";
        } else {
            // The new text is valid too, because the kill can land after the context was replaced
            // but before the tool exited.
            ASSERT_TRUE(*stored == old_text || *stored == new_text)
                << "round " << round << ": stored context is neither the old nor the new one ("
                << stored->size() << " bytes, first line " << stored->substr(0, stored->find('\n'))
                << ")";
        }
        // A killed save cannot remove its temporary file; drop it so the rounds stay small.
        for (const auto& name : leftovers()) fs::remove(tracked() / name);
        // The next save after a kill works and replaces whatever the kill left.
        old_text = content("after round " + std::to_string(round), 64u << 10);
        // This text is also the next round's old one, so old_text must match what is stored when
        // that round begins.
        save("big", old_text);
        ASSERT_TRUE(read_bytes(context("big")) == old_text);
    }
    RecordProperty("rounds", rounds);
    RecordProperty("killed_mid_save", killed);
    std::printf("kill -9 rounds: %d, of which %d ended by the kill\n", rounds, killed);
    // Without a single kill the rounds would have tested only ordinary saves.
    EXPECT_GT(killed, 0) << "no kill landed before the save finished";
}

TEST_F(ToolFaults, ConcurrentSaversAndReadersSeeOnlyWholeContexts) {
    // The default of 50 gives 26 runs per thread; the + 1 keeps at least one run when the setting
    // is 1.
    const int per_thread = scaled_count("VANTLE_FAULT_ROUNDS", 50) / 2 + 1;
    constexpr int savers = 3;
    constexpr int readers = 3;
    const std::size_t size = 256u << 10;
    // The same saver and number give the same text, so each valid version can be listed before any
    // is written.
    const auto text_of = [&](int saver, int seq) {
        return content("saver " + std::to_string(saver) + " seq " + std::to_string(seq), size);
    };
    const std::string first = content("first", size);
    save("shared", first);

    // By default this holds 3 x 26 + 1 = 79 texts. It is complete before the threads start and
    // only read afterwards, so it needs no lock. std::less<> allows lookup by string_view without
    // copying the output.
    std::set<std::string, std::less<>> whole{first};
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
                const Command saver = live_in_home({"context-save", "shared", "-"}, text_of(s, i));
                if (run_checked(saver).exit_code != 0) {
                    ++bad_saves;
                }
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                const RunResult got = run_checked(live_in_home({"psyche-download", "shared"}));
                if (got.exit_code != 0) {
                    ++failed_reads;
                } else if (!whole.contains(got.stdout_bytes.view())) {
                    // The output matches no complete version, so the reader saw a partial or mixed
                    // one.
                    ++torn_reads;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad_saves.load(), 0);
    EXPECT_EQ(failed_reads.load(), 0);
    EXPECT_EQ(torn_reads.load(), 0);
    // Any saver may have written last, so each listed version is accepted. A missing file becomes
    // "", which is not in the set and fails.
    EXPECT_TRUE(whole.contains(read_bytes(context("shared")).value_or("")));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolFaults, RacingForksToOneAbsentNameHaveExactlyOneWinner) {
    // The default of 50 gives 11 rounds, and a setting below 5 still gives one.
    const int rounds = scaled_count("VANTLE_FAULT_ROUNDS", 50) / 5 + 1;
    constexpr int racers = 8;
    const std::string source = content("source", 1u << 20);
    save("src", source);
    for (int round = 0; round < rounds; ++round) {
        const std::string target = "new" + std::to_string(round);
        // Eight copies of one command; the target name is new in each round, so it does not exist
        // when the race starts.
        const std::vector<Command> forks(racers, live_in_home({"fork", "src", target}));
        int winners = 0;
        for (const RunResult& ended : run_together(forks)) {
            const std::string_view err = ended.stderr_bytes.view();
            if (ended.exit_code == 0) {
                ++winners;
            } else {
                EXPECT_EQ(ended.exit_code, 1) << golden_live::describe_ending(ended) << "\n" << err;
                // Losers must fail because the name is taken, not for some other reason.
                EXPECT_NE(err.find("EXISTS:" + target), std::string_view::npos) << err;
            }
        }
        // Zero winners would mean the racers blocked each other; two would mean one fork overwrote
        // another.
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_TRUE(read_bytes(context(target)) == source) << "round " << round;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolFaults, WriteErrorLeavesTheOldContextAndFails) {
    const std::string old_text = "the old context\n";
    // 1 MiB is well over the 64 KiB limit set below, while the saves that prepare the store run
    // without a limit.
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
        // For "fork" the target does not exist yet, so this is nullopt, and the later comparison
        // requires that it still does not exist.
        const auto before = read_bytes(context(c.untouched));
        const RunResult ended = run_checked(
            wrapped(RLIMIT_EXEC, std::to_string(64u << 10), live_in_home(c.words, c.input)));
        const std::string_view err = ended.stderr_bytes.view();
        // The wrapper leaves SIGXFSZ as it is, and its default action ends the process. The tool
        // therefore has to deal with the signal itself to get the write error back.
        EXPECT_EQ(ended.term_signal, 0)
            << "the tool died of a signal instead of reporting the error";
        EXPECT_EQ(ended.exit_code, 1) << err;
        EXPECT_NE(err.find("File too large"), std::string_view::npos) << err;
        EXPECT_TRUE(read_bytes(context(c.untouched)) == before);
        // Unlike a killed save, one that fails with an error still runs to its end and must remove
        // its temporary file.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace reliability

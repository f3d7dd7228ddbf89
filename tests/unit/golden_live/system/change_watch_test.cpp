// Tests of the change watch: what counts as a change to a file, how a burst of them is gathered,
// and which folders are followed; on Linux through inotify, elsewhere through its scans.
#include "change_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Long enough for any scan and burst on a busy machine; a test waits this long only when the
// watch misses what it should see.
constexpr std::chrono::milliseconds patience{5000};

void write_file(const fs::path& path, const std::string& text) {
    ASSERT_EQ(write_whole_file(path, text), "") << path_text(path);
}

// The files a burst names, each with " (removed)" when it went.
std::vector<std::string> named(const ChangeBurst& burst, const fs::path& base) {
    std::vector<std::string> out;
    for (const FileChange& change : burst.files)
        out.push_back(path_text(change.path.lexically_relative(base).generic_string()) +
                      (change.removed ? " (removed)" : ""));
    return out;
}

class ChangeWatchTest : public testing::Test {
  protected:
    ChangeWatchTest() {
        fs::create_directories(folder / "deeper");
        fs::create_directories(flat / "below");
        write_file(folder / "kept.toml", "args = []\n");
        write_file(folder / "gone.toml", "args = []\n");
    }

    ChangeBurst next_burst(ChangeWatch& watch) {
        const ChangeBurst burst = watch.wait_for_changes(patience);
        EXPECT_FALSE(burst.empty()) << "no change seen within " << patience.count() << " ms";
        return burst;
    }

    const SandboxHome sandbox;
    const fs::path folder = sandbox.path() / "cases";
    const fs::path flat = sandbox.path() / "flat";
};

TEST_F(ChangeWatchTest, NothingChangedWaitsForItsTimeoutAlone) {
    ChangeWatch watch({{folder, true}});
    const auto started = Clock::now();
    EXPECT_TRUE(watch.wait_for_changes(std::chrono::milliseconds(150)).empty());
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, patience);
}

// An editor's save (a temporary file renamed over the case), a plain write and a removal, all
// in one burst; the temporary file, where the system shows it at all, is gone by its end.
TEST_F(ChangeWatchTest, WritesRenamesAndRemovalsMakeOneBurst) {
    ChangeWatch watch({{folder, true}});
    write_file(folder / "kept.toml.swp", "args = [\"live\"]\n");
    fs::rename(folder / "kept.toml.swp", folder / "kept.toml");
    write_file(folder / "deeper" / "new.toml", "args = []\n");
    fs::remove(folder / "gone.toml");
    std::vector<std::string> files = named(next_burst(watch), folder);
    std::erase(files, "kept.toml.swp (removed)");
    EXPECT_EQ(files,
              (std::vector<std::string>{"deeper/new.toml", "gone.toml (removed)", "kept.toml"}));
    EXPECT_TRUE(watch.wait_for_changes(std::chrono::milliseconds(200)).empty());
}

// A file made, then written a piece at a time, with pauses longer than the quiet period before
// the first piece and after the last, is one change, seen (where the system tells a finished
// write) only once it is closed: a build that makes its binary and then links it is never taken
// for a new tool half written.
TEST_F(ChangeWatchTest, AFileIsSeenOnceItIsWrittenToItsEnd) {
    ChangeWatch watch({{flat, false}});
    const fs::path binary = flat / "tool";
    const std::string piece(4096, 'x');
    constexpr int pieces = 10;
    std::atomic<bool> closed{false};
    std::thread writer([&] {
        std::FILE* out = std::fopen(path_text(binary).c_str(), "wb");
        if (out == nullptr) return;
        std::this_thread::sleep_for(change_quiet_period * 3);
        for (int k = 0; k < pieces; ++k) {
            std::fwrite(piece.data(), 1, piece.size(), out);
            std::fflush(out);
            std::this_thread::sleep_for(change_quiet_period / 10);
        }
        std::this_thread::sleep_for(change_quiet_period * 3);
        std::fclose(out);
        closed = true;
    });
    const ChangeBurst burst = next_burst(watch);
    const bool closed_then = closed;
    std::error_code error;
    const auto size_then = fs::file_size(binary, error);
    writer.join();
    EXPECT_EQ(named(burst, flat), std::vector<std::string>{"tool"});
    if (change_watch_sees_finished_writes()) {
        EXPECT_TRUE(closed_then) << "seen at " << size_then << " bytes, before it was closed";
        EXPECT_TRUE(watch.wait_for_changes(std::chrono::milliseconds(200)).empty());
    }
}

// A recursive watch follows a folder made after it started, and counts what the folder already
// holds; a flat one passes over its subfolders.
TEST_F(ChangeWatchTest, ARecursiveWatchFollowsNewFoldersAndAFlatOneDoesNot) {
    ChangeWatch watch({{folder, true}, {flat, false}});
    write_file(flat / "below" / "passed_over.toml", "args = []\n");
    const fs::path made = sandbox.path() / "made";
    fs::create_directories(made / "inner");
    write_file(made / "inner" / "early.toml", "args = []\n");
    fs::rename(made, folder / "moved_in");
    EXPECT_EQ(named(next_burst(watch), folder),
              std::vector<std::string>{"moved_in/inner/early.toml"});
    write_file(folder / "moved_in" / "inner" / "later.toml", "args = []\n");
    EXPECT_EQ(named(next_burst(watch), folder),
              std::vector<std::string>{"moved_in/inner/later.toml"});
}

TEST_F(ChangeWatchTest, AFolderThatDoesNotExistIsRefusedByName) {
    const fs::path missing = sandbox.path() / "missing";
    try {
        ChangeWatch watch({{folder, true}, {missing, false}});
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot watch " + path_text(missing) + ": "),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace golden_live

// Context store and heartbeats against a real directory: atomicity, modes, symlinks, refusals.
#include "context_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

#include "heartbeat.h"
#include "temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::slurp;
using test::spit;
using test::TempDir;

// The tests save, read, clear, fork and list contexts and record heartbeats in a temporary
// directory, then check both the returned result and what is on disk. Each test gets its own
// fixture, whose home does not exist until something creates it, so the tests can also tell that
// reading creates nothing. Results are tested for success before their value or error is used.
// Listing the directory afterwards reveals temporary files left behind. This helper dereferences
// the parsed id unchecked, so it must be given a valid one.
AgentId id(const char* text) { return *AgentId::parse(text); }

// Directory order is unspecified, so the names are sorted before they are compared. Dot files are
// included, which lets a leftover temporary file show up.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Members are initialized in this order and each path builds on the one before, so tmp has to stay
// first and store has to follow home.
struct StoreTest : ::testing::Test {
    TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path tracked = home / "psyches" / "tracked";
    ContextStore store{home};
};

TEST_F(StoreTest, SaveStoresExactBytesAndReplaces) {
    // The explicit length lets the string run on past the NUL, which would end a plain literal.
    // The FF byte shows that contents need not be UTF-8.
    const std::string bytes("line one\n\0binary\xff no newline", 27);
    ASSERT_TRUE(store.save(id("doyle"), bytes));
    EXPECT_EQ(slurp(tracked / "doyle.md"), bytes);
    ASSERT_TRUE(store.read(id("doyle")));
    EXPECT_EQ(store.read(id("doyle")).value(), bytes);

    ASSERT_TRUE(store.save(id("doyle"), "second"));
    EXPECT_EQ(store.read(id("doyle")).value(), "second");
    EXPECT_EQ(names_in(tracked), std::vector<std::string>{"doyle.md"}) << "no temp file left";
}

// The home and both levels below it are missing at this point, so a single save has to create all
// three with owner-only access.
TEST_F(StoreTest, CreatesDirectories0700AndFiles0600) {
    ASSERT_TRUE(store.save(id("doyle"), "x"));
    EXPECT_EQ(mode_of(home), 0700U);
    EXPECT_EQ(mode_of(home / "psyches"), 0700U);
    EXPECT_EQ(mode_of(tracked), 0700U);
    EXPECT_EQ(mode_of(tracked / "doyle.md"), 0600U);
}

TEST_F(StoreTest, ReadingCommandsOnAMissingStoreFindNothingAndCreateNothing) {
    auto read = store.read(id("doyle"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, FsErrc::not_found);
    // Clearing what is not there is a success with the value false, whereas reading it or forking
    // from it is a not_found error.
    auto cleared = store.clear(id("doyle"));
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared.value());
    auto listed = store.list();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed.value().empty());
    auto forked = store.fork(id("ghost-src"), id("ghost-new"));
    ASSERT_FALSE(forked);
    EXPECT_EQ(forked.error().kind, FsErrc::not_found);
    // Checked last, so it covers all four commands above.
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(StoreTest, ClearRemovesAndIsIdempotent) {
    ASSERT_TRUE(store.save(id("doyle"), "x"));
    auto first = store.clear(id("doyle"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.value());
    auto second = store.clear(id("doyle"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second.value());
    EXPECT_FALSE(fs::exists(tracked / "doyle.md"));
}

TEST_F(StoreTest, ForkCopiesAndNeverOverwrites) {
    ASSERT_TRUE(store.save(id("src"), "source text"));
    ASSERT_TRUE(store.fork(id("src"), id("copy")));
    EXPECT_EQ(slurp(tracked / "copy.md"), "source text");
    EXPECT_EQ(mode_of(tracked / "copy.md"), 0600U);

    ASSERT_TRUE(store.save(id("taken"), "keep me"));
    auto again = store.fork(id("src"), id("taken"));
    ASSERT_FALSE(again);
    // The refusal has its own kind, so a caller can tell a taken name from a missing source.
    EXPECT_EQ(again.error().kind, FsErrc::exists);
    EXPECT_EQ(slurp(tracked / "taken.md"), "keep me");
    EXPECT_EQ(names_in(tracked), (std::vector<std::string>{"copy.md", "src.md", "taken.md"}));
}

TEST_F(StoreTest, RacingForksHaveExactlyOneWinner) {
    constexpr int racers = 8;
    for (int i = 0; i < racers; ++i) {
        // Each source holds its own index as text, so the content of the prize tells which fork
        // wrote it.
        ASSERT_TRUE(store.save(*AgentId::parse("src" + std::to_string(i)), std::to_string(i)));
    }
    std::atomic<int> winners{0};
    std::atomic<int> winner{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < racers; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and outlives them, since they are joined below.
        threads.emplace_back([&, i] {
            auto r = store.fork(*AgentId::parse("src" + std::to_string(i)), id("prize"));
            if (r) {
                ++winners;
                winner = i;
            } else {
                EXPECT_EQ(r.error().kind, FsErrc::exists) << r.error().message;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Read after the joins, so no thread is still writing. Two successes would show here as 2 even
    // if the file itself looked whole.
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(slurp(tracked / "prize.md"), std::to_string(winner.load()));
    // Eight sources and the prize make nine names; a temporary file left by a losing fork would
    // raise the count.
    EXPECT_EQ(names_in(tracked).size(), static_cast<std::size_t>(racers + 1));
}

TEST_F(StoreTest, ConcurrentSavesLeaveOneWholeVersion) {
    constexpr int savers = 8;
    std::vector<std::string> versions;
    for (int i = 0; i < savers; ++i) {
        // Each version is one letter repeated 200000 times, from a to h, so a mixed or shortened
        // file equals none of them.
        versions.push_back(std::string(200000, static_cast<char>('a' + i)));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < savers; ++i) {
        threads.emplace_back([&, i] {
            EXPECT_TRUE(store.save(id("shared"), versions[static_cast<std::size_t>(i)]));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const std::string final_text = slurp(tracked / "shared.md");
    // Which saver finishes last is left open; the file just has to be one of the versions in full.
    EXPECT_NE(std::find(versions.begin(), versions.end(), final_text), versions.end());
    EXPECT_EQ(names_in(tracked), std::vector<std::string>{"shared.md"});
}

TEST_F(StoreTest, SymlinkedContextIsNeitherReadNorWrittenThrough) {
    const fs::path outside = tmp.path() / "outside.txt";
    spit(outside, "secret");
    // This save creates the tracked directory, without which the link on the next line could not
    // be made.
    ASSERT_TRUE(store.save(id("other"), "x"));
    fs::create_symlink(outside, tracked / "evil.md");

    auto read = store.read(id("evil"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, FsErrc::symlink);
    EXPECT_NE(read.error().message.find("symbolic link"), std::string::npos);

    EXPECT_FALSE(store.save(id("evil"), "overwrite"));
    EXPECT_FALSE(store.clear(id("evil")));
    ASSERT_TRUE(store.save(id("src"), "y"));
    // The target name is taken, but by a link, so the error must be symlink and not exists.
    auto forked = store.fork(id("src"), id("evil"));
    ASSERT_FALSE(forked);
    EXPECT_EQ(forked.error().kind, FsErrc::symlink);

    auto from_link = store.fork(id("evil"), id("fresh"));
    ASSERT_FALSE(from_link);
    EXPECT_EQ(from_link.error().kind, FsErrc::symlink);

    EXPECT_EQ(slurp(outside), "secret");
    // The link itself must survive as well: a save that renamed its file over it would leave the
    // outside text intact and still fail here.
    EXPECT_TRUE(fs::is_symlink(tracked / "evil.md"));
}

// Here the link is a parent directory and doyle.md behind it is a regular file, so looking at the
// last path component alone would not notice it.
TEST_F(StoreTest, SymlinkedStoreDirectoryIsRefused) {
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere / "tracked");
    spit(elsewhere / "tracked" / "doyle.md", "planted");
    fs::create_directories(home);
    fs::create_directory_symlink(elsewhere, home / "psyches");

    auto read = store.read(id("doyle"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, FsErrc::symlink);
    EXPECT_FALSE(store.save(id("doyle"), "through the link"));
    // Listing has to fail as well; an empty list would look like a store without contexts.
    EXPECT_FALSE(store.list());
    EXPECT_EQ(slurp(elsewhere / "tracked" / "doyle.md"), "planted");
}

TEST_F(StoreTest, ListShowsOnlyRegularFilesNamedAfterValidIds) {
    ASSERT_TRUE(store.save(id("beta"), "12345"));
    // Saved after beta but expected first, so the list does not follow the order of saving.
    ASSERT_TRUE(store.save(id("alpha"), "1"));
    // Each of these entries breaks one rule: a temporary name, a space in the id, another suffix,
    // an empty id, a directory, and a link whose target is itself a valid context.
    spit(tracked / ".alpha.md.tmp123", "temp");
    spit(tracked / "bad id.md", "x");
    spit(tracked / "notes.txt", "x");
    spit(tracked / ".md", "x");
    fs::create_directory(tracked / "dir.md");
    fs::create_symlink(tracked / "alpha.md", tracked / "link.md");

    auto listed = store.list();
    ASSERT_TRUE(listed);
    // Must stop the test on a wrong size, because the lines below index the list.
    ASSERT_EQ(listed.value().size(), 2U);
    EXPECT_EQ(listed.value()[0].id, "alpha");
    EXPECT_EQ(listed.value()[0].size, 1U);
    EXPECT_EQ(listed.value()[1].id, "beta");
    EXPECT_EQ(listed.value()[1].size, 5U);
}

TEST_F(StoreTest, FailedSaveKeepsOldContextAndRemovesTempFile) {
    ASSERT_TRUE(store.save(id("doyle"), "old"));
    // A file-size limit makes the write fail even for root, which ignores permission bits.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The copy keeps the hard limit, so the soft limit can be raised again afterwards without
    // privileges.
    rlimit tiny = saved;
    tiny.rlim_cur = 4;
    // With SIGXFSZ ignored, a write past 4 bytes fails with an error; the signal's default action
    // would end the test process. The new text has 20 bytes, so it cannot fit.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is only stored here. The limit applies to the whole process and a failed
    // assertion returns at once, so limit and signal are put back before anything is checked.
    auto r = store.save(id("doyle"), "much longer new text");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FsErrc::system);
    EXPECT_NE(r.error().message.find("File too large"), std::string::npos) << r.error().message;
    EXPECT_EQ(slurp(tracked / "doyle.md"), "old");
    EXPECT_EQ(names_in(tracked), std::vector<std::string>{"doyle.md"});
}

struct HeartbeatTest : ::testing::Test {
    TempDir tmp;
    fs::path home = tmp.path() / "home";
    Heartbeats beats{home};
};

TEST_F(HeartbeatTest, LiveWhileYoungerThanTwoPulsePeriods) {
    // Times are passed in as plain seconds, so ages are exact and the test never has to sleep.
    const std::int64_t t0 = 1'700'000'000;
    ASSERT_TRUE(beats.beat(id("doyle"), t0));
    ASSERT_TRUE(beats.beat(id("alpha"), t0 - 100));
    EXPECT_EQ(mode_of(home / "pulse"), 0700U);
    EXPECT_EQ(mode_of(home / "pulse" / "doyle"), 0600U);

    struct Case {
        std::int64_t now;
        std::vector<std::string> live;
    };
    // A heartbeat is live up to an age of 119 seconds and no longer at 120. Alpha beat 100 seconds
    // before t0, so it drops out at t0 + 20, and doyle follows at t0 + 120.
    const std::vector<Case> cases = {
        {t0, {"alpha", "doyle"}}, {t0 + 19, {"alpha", "doyle"}},
        {t0 + 20, {"doyle"}},  // alpha is exactly 120 s old
        {t0 + 119, {"doyle"}},    {t0 + 120, {}},
    };
    for (const auto& c : cases) {
        auto live = beats.live(c.now);
        ASSERT_TRUE(live);
        std::vector<std::string> ids;
        for (const auto& a : live.value()) {
            ids.push_back(a.id);
        }
        EXPECT_EQ(ids, c.live) << "now = t0 + " << (c.now - t0);
    }
    // Both are live at this time and doyle sorts last, so back() is its entry, 7 seconds old.
    EXPECT_EQ(beats.live(t0 + 7).value().back().age, 7);
}

TEST_F(HeartbeatTest, MissingOrMalformedHeartbeatsAreNotLive) {
    auto none = beats.live(1'700'000'000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
    EXPECT_FALSE(fs::exists(home));

    spit(home / "pulse" / "garbage", "not a number\n");
    spit(home / "pulse" / "empty", "");
    // The timestamp is well formed and equals the time asked about, so the name alone keeps this
    // entry out.
    spit(home / "pulse" / "bad id", "1700000000\n");
    auto live = beats.live(1'700'000'000);
    // Unusable files are passed over; they must not turn the whole call into an error.
    ASSERT_TRUE(live);
    EXPECT_TRUE(live.value().empty());
}

}  // namespace
}  // namespace vantle

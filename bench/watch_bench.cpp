// golden_cases --watch, from a saved case to its verdict (target: at most 100 ms more than the
// case's own run), beside the case run directly by golden_cases. Prints each figure and the
// verdict after the benchmarks' own table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_paths.h"
#include "child_process.h"
#include "platform.h"
#include "rounds.h"

// Measures a save-to-verdict round trip through one long-lived watcher child. The first call of
// watched() builds the case folder, starts the child with its output on a pipe and waits for round
// 1; both benchmarks then share that folder and child. A timed round takes the next round number,
// renames a new case into place and reads the pipe until that round's summary arrives. The samples
// collect in file-level vectors, which main reduces to medians once the benchmarks are done.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// `vantle live list` on an empty home, as bench_pool's cases.
std::string list_case(int saves) {
    // The count makes each save's bytes differ (the second begins "# saved 2 times") while what
    // the case runs and expects stays the same.
    return "# saved " + std::to_string(saves) +
           " times\nargs = [\"live\", \"list\"]\n\n[expect]\nstdout = \"\"\nstderr = \"No live "
           "agents.\\n\"\n";
}

[[noreturn]] void give_up(const std::string& why) {
    // std::exit destroys static objects, so once watched() has built its instance, giving up still
    // stops the child and removes the folder.
    std::fprintf(stderr, "bench_watch: %s\n", why.c_str());
    std::exit(2);
}

// The folder of the one case, and golden_cases --watch on it, its output read line by line.
class WatchedCase {
  public:
    WatchedCase() {
        std::string error;
        const auto made = golden_live::make_temp_directory("bench_watch", error);
        if (!made) give_up("cannot make a directory: " + error);
        folder_ = *made;
        fs::create_directory(folder_ / "cases");
        // The case must be in place before the child starts, or round 1 would have nothing to run.
        save();
        std::vector<std::string> text{BENCH_WATCHED_CASES, "--watch", (folder_ / "cases").string()};
        std::vector<char*> argv;
        // These pointers reach into the strings of `text`, which must stay alive and unchanged
        // until posix_spawn returns.
        for (auto& argument : text) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int ends[2];
        // Close-on-exec keeps the two original descriptors out of the child; the copies made by
        // dup2 on 1 and 2 lack the flag and survive.
        if (::pipe2(ends, O_CLOEXEC) != 0) give_up("cannot make a pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            give_up("cannot start " + text[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // With the parent's write end closed, the pipe reaches end of file when its last writer
        // exits, so verdict() need not sit out its 60 s.
        read_end_ = ends[0];
        // Waiting here keeps the child's start-up out of the first timed round.
        if (!verdict(1)) give_up("no first round:\n" + output_);
    }
    // A copy's destructor would signal the same child and close the same descriptor again.
    WatchedCase(const WatchedCase&) = delete;
    WatchedCase& operator=(const WatchedCase&) = delete;
    ~WatchedCase() {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(read_end_);
        (void)golden_live::remove_tree(folder_);
    }

    [[nodiscard]] fs::path case_file() const { return folder_ / "cases" / "list.toml"; }

    // Saves the case as an editor does (a temporary file renamed over it).
    void save() {
        // The temporary file shares the case's folder, so the rename stays on one file system and
        // replaces the case in one step; a reader sees the old text or the new, not a half-written
        // file.
        const fs::path temporary = folder_ / "cases" / "list.toml.swp";
        if (!golden_live::write_whole_file(temporary, list_case(++saves_)).empty())
            give_up("cannot write " + temporary.string());
        fs::rename(temporary, case_file());
    }

    // Waits for round `round`'s summary line; its round time in seconds, or nothing after 60 s.
    std::optional<double> verdict(int round) {
        // The colon after the number keeps round 1 from matching the line of round 10.
        const std::string start = "[ WATCH    ] round " + std::to_string(round) + ": ";
        const auto until = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Whole lines already buffered are used up before polling; an unfinished line stays in
            // output_ until a later read completes it.
            for (std::size_t end; (end = output_.find('\n', taken_)) != std::string::npos;) {
                const std::string line = output_.substr(taken_, end - taken_);
                taken_ = end + 1;
                // A line passed over here is gone for good, so rounds must be asked for in rising
                // order.
                if (!line.starts_with(start) || line.find(" passed, ") == std::string::npos)
                    continue;
                if (line.find(": 1 passed, 0 failed in ") == std::string::npos)
                    give_up("the case failed: " + line);
                // Skips the four characters of " in ", and atof stops at the first character that
                // is not part of the number: " in 0.012 s" gives 0.012.
                return std::atof(line.c_str() + line.find(" in ") + 4);
            }
            // Recomputed on each pass, so a child that keeps printing other lines cannot stretch
            // the 60 s limit.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd ready{read_end_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    int next_round() { return ++rounds_; }

  private:
    fs::path folder_;
    pid_t pid_ = 0;
    int read_end_ = -1;
    int saves_ = 0;
    // Starts at 1 because the constructor uses up round 1; the first next_round() gives 2.
    int rounds_ = 1;
    std::string output_;
    // Offset in output_ of the first character not yet examined; it persists between calls to
    // verdict().
    std::size_t taken_ = 0;
};

WatchedCase& watched() {
    static WatchedCase instance;
    return instance;
}

// Each iteration's figures, in milliseconds, for the verdict after the table.
std::vector<double> to_verdict;
std::vector<double> round_times;
std::vector<double> direct_runs;
std::vector<double> case_times;

void save_to_verdict(benchmark::State& state) {
    WatchedCase& watch = watched();
    for (auto _ : state) {
        // One number is drawn for each save; an extra save elsewhere would put the count out of
        // step with the child's rounds.
        const int round = watch.next_round();
        watch.save();
        // The clock starts once the rename has returned, so writing the case is not counted.
        const auto saved = Clock::now();
        const std::optional<double> round_time = watch.verdict(round);
        const double seconds = std::chrono::duration<double>(Clock::now() - saved).count();
        if (!round_time) give_up("no verdict for round " + std::to_string(round));
        state.SetIterationTime(seconds);
        to_verdict.push_back(seconds * 1e3);
        round_times.push_back(*round_time * 1e3);
    }
}
BENCHMARK(save_to_verdict)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// golden_cases on the case, as a developer runs it by hand; the case's own time from its report.
void case_run_directly(benchmark::State& state) {
    // Two parents up from cases/list.toml is the folder itself, so the report lands outside the
    // directory being watched and goes away with the folder.
    const fs::path report = watched().case_file().parent_path().parent_path() / "direct.json";
    for (auto _ : state) {
        golden_live::Command command = golden_live::command_of(
            BENCH_WATCHED_CASES,
            {"--gtest_output=json:" + report.string(), watched().case_file().string()});
        const auto started = Clock::now();
        const golden_live::RunResult result = golden_live::run_process(command);
        // Taken before the report is read, so parsing it is not counted.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (result.exit_code != 0) give_up("the case failed when run directly");
        state.SetIterationTime(seconds);
        direct_runs.push_back(seconds * 1e3);
        std::string text;
        if (!golden_live::read_whole_file(report, text).empty()) give_up("no report");
        const auto json = nlohmann::json::parse(text);
        // The report holds one suite with one test, whose time is text in seconds: "0.012" becomes
        // 12 ms.
        const std::string time =
            json.at("testsuites").at(0).at("testsuite").at(0).at("case_time").get<std::string>();
        case_times.push_back(std::atof(time.c_str()) * 1e3);
    }
}
BENCHMARK(case_run_directly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave either benchmark unrun, and median() must not get an empty
    // vector. Each of these two fills together with its partner, so checking them covers all four.
    if (to_verdict.empty() || case_times.empty()) return 0;
    const double verdict = bench::median(to_verdict);
    const double own = bench::median(case_times);
    std::printf(
        "save to verdict under --watch: median %.1f ms (a round's golden_cases %.1f ms); the case "
        "run directly: golden_cases %.1f ms, the case's own run %.1f ms; save to verdict less the "
        "case's own run: %.1f ms (target <= 100 ms: %s)\n",
        verdict, bench::median(round_times), bench::median(direct_runs), own, verdict - own,
        verdict - own <= 100 ? "holds" : "MISSED");
    // A missed target shows only in the printed line; the exit code stays 0.
    return 0;
}

// golden_cases at every number of workers: 1,000 case files run by golden_cases at 1, 2, half
// the cores and all cores (BENCH_JOBS names others), against the floor of the same 1,000 tool
// runs made bare by as many worker processes (a sandbox as the suite makes it, settings
// written, the tool's output on /dev/null, the sandbox removed), and beside the same cases as
// testscript files under Go's testscript when BENCH_PEER names its test binary
// (bench/peer-testscript builds it); and golden_live's fourteen checks against their fourteen
// runs made bare in a process of their own (this program, `--only=checks-floor`), as
// golden_live is one. Rounds interleave them, each round in another order; each figure is the
// median of its rounds, each ratio the median of the rounds' ratios. `--only=PART` runs one
// part once instead (floor-N, cases-N, peer-N for N workers, threads-N for the floor on N threads
// of one process; checks-floor, checks-captured, checks), for a counter outside (perf stat, perf
// record) to count it alone.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bare_runs.h"
#include "bare_spawn.h"
#include "build_paths.h"
#include "platform.h"
#include "rounds.h"
#include "sandbox_home.h"

namespace {

namespace fs = std::filesystem;

constexpr int case_count = 1000;

// The case every file holds: `vantle live list` on an empty home.
const char* const list_case = R"(# `vantle live list` with nothing stored.
args = ["live", "list"]

[expect]
stdout = ""
stderr = "No live agents.\n"
files = { ".qel" = false }
)";

// The same case for testscript: the settings file in the work directory, which is the home
// (the harness's Setup sets HOME and the others), and the same three expectations.
std::string peer_case() {
    return "exec $VANTLE live list\n"
           "cmp stdout empty\n"
           "cmp stderr want_stderr\n"
           "! exists .qel\n"
           "-- .claude/settings.json --\n" +
           golden_live::settings_json(BENCH_TOOL) +
           "\n"
           "-- empty --\n"
           "-- want_stderr --\n"
           "No live agents.\n";
}

// One floor run: a sandbox as the suite makes it (settings written), the tool run once with
// its output discarded, the sandbox removed.
bool bare_list_run() {
    std::string error;
    const auto made = golden_live::make_temp_directory("golden_live", error);
    if (!made) return false;
    const fs::path home = *made;
    fs::create_directories(home / ".claude");
    (void)golden_live::write_whole_file(home / ".claude/settings.json",
                                        golden_live::settings_json(BENCH_TOOL));
    const std::string h = golden_live::path_text(home);
    const bench::BareResult result =
        bench::spawn_and_wait({BENCH_TOOL, "live", "list"}, nullptr,
                              {"HOME=" + h, "USERPROFILE=" + h, "QEL_HOME=" + h + "/.qel"});
    (void)golden_live::remove_tree(home);
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

// The floor: case_count bare runs made by `workers` processes of one thread each, which take
// the next run from a counter they share. Processes, not threads: none of them shares a file
// table, an address space or a lock with another, so nothing the floor does waits on the others
// but the system itself.
bool floor_runs(unsigned workers) {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    auto* next = new (shared) std::atomic<int>(0);
    std::vector<pid_t> children;
    bool ok = true;
    for (unsigned k = 0; k < workers; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            bool all = true;
            while (next->fetch_add(1) < case_count) all = bare_list_run() && all;
            ::_exit(all ? 0 : 1);
        }
        if (pid < 0) {
            ok = false;
            break;
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::munmap(shared, sizeof(std::atomic<int>));
    return ok;
}

// The same floor on `workers` threads of this one process instead: what sharing one process's
// file table and address space costs the bare runs, with no harness at all (`--only=threads-N`,
// for the profile of docs/pool-profile.md).
bool floor_threads(unsigned workers) {
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < workers; ++k) {
        threads.emplace_back([&] {
            while (next.fetch_add(1) < case_count)
                if (!bare_list_run()) ok = false;
        });
    }
    for (auto& thread : threads) thread.join();
    return ok;
}

// golden_cases over the case_count files, its report on /dev/null.
bool golden_cases_run(unsigned jobs) {
    const bench::BareResult result =
        bench::spawn_and_wait({BENCH_GOLDEN_CASES, "--jobs=" + std::to_string(jobs)});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

std::string peer_binary() {
    const char* value = std::getenv("BENCH_PEER");
    return value != nullptr ? value : "";
}

fs::path peer_cases() { return fs::path(BENCH_CASES_ROOT) / "testscript"; }

// testscript over the same cases as files of its own, `jobs` of them at once.
bool peer_run(unsigned jobs) {
    const bench::BareResult result = bench::spawn_and_wait(
        {peer_binary(), "-test.parallel=" + std::to_string(jobs), "-test.count=1"}, nullptr,
        {"PEER_CASES=" + peer_cases().string(), std::string("VANTLE=") + BENCH_TOOL});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

bool suite_run() {
    const bench::BareResult result = bench::spawn_and_wait({BENCH_SUITE});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

// The fourteen bare runs in a process of their own: this program, started again for them.
std::string self_path;  // NOLINT(cert-err58-cpp): set once in main
bool bare_fourteen_in_a_process() {
    const bench::BareResult result = bench::spawn_and_wait({self_path, "--only=checks-floor"});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

void write_case_files(const fs::path& cases) {
    fs::remove_all(cases);
    fs::remove_all(peer_cases());
    fs::create_directories(peer_cases());
    const std::string peer = peer_case();
    for (int n = 0; n < case_count; ++n) {
        const fs::path folder = cases / ("group" + std::to_string(n % 10));
        fs::create_directories(folder);
        (void)golden_live::write_whole_file(folder / ("list_" + std::to_string(n) + ".toml"),
                                            list_case);
        (void)golden_live::write_whole_file(peer_cases() / ("list_" + std::to_string(n) + ".txtar"),
                                            peer);
    }
}

std::optional<unsigned> number_of(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// The worker counts of a round: BENCH_JOBS ("all" for every count from 1 to the cores, or
// counts separated by commas), else 1, 2, half the cores and all of them.
std::vector<unsigned> job_counts(unsigned cores) {
    std::vector<unsigned> counts;
    const char* asked = std::getenv("BENCH_JOBS");
    if (asked != nullptr && std::string_view(asked) == "all") {
        for (unsigned n = 1; n <= cores; ++n) counts.push_back(n);
        return counts;
    }
    if (asked != nullptr && *asked != '\0') {
        std::string_view rest = asked;
        while (!rest.empty()) {
            const std::string_view item = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(rest.size(), item.size() + 1));
            if (const auto n = number_of(item)) counts.push_back(*n);
        }
    } else {
        counts = {1, 2, std::max(1U, cores / 2), cores};
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// The figures of one worker count over the rounds.
struct AtCount {
    unsigned jobs = 0;
    std::vector<double> floor, cases, peer, ratio, peer_ratio;
};

// Runs one part named on the command line: floor-N, cases-N, peer-N or one of the fourteen's.
int run_only(std::string_view part, const fs::path& cases) {
    for (const auto& [name, run] : {std::pair{std::string_view("floor-"), &floor_runs},
                                    std::pair{std::string_view("threads-"), &floor_threads},
                                    std::pair{std::string_view("cases-"), &golden_cases_run},
                                    std::pair{std::string_view("peer-"), &peer_run}}) {
        if (!part.starts_with(name)) continue;
        const auto jobs = number_of(part.substr(name.size()));
        if (!jobs) break;
        write_case_files(cases);
        const bool ok = run(*jobs);
        fs::remove_all(cases);
        fs::remove_all(peer_cases());
        if (!ok)
            std::fprintf(stderr, "bench_pool: a run of %s failed\n", std::string(part).c_str());
        return ok ? 0 : 1;
    }
    if (part == "checks-floor")
        return bench::run_fourteen_bare(bench::Output::discarded) == 14 ? 0 : 1;
    if (part == "checks-captured")
        return bench::run_fourteen_bare(bench::Output::captured) == 14 ? 0 : 1;
    if (part == "checks") return suite_run() ? 0 : 1;
    std::fprintf(stderr,
                 "usage: bench_pool [--only=PART], PART one of floor-N, threads-N, cases-N, "
                 "peer-N (N workers), checks-floor, checks-captured, checks\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cases = fs::path(BENCH_CASES_ROOT) / "tests/cases";
    std::error_code error;
    self_path = fs::absolute(argv[0], error).string();
    if (argc == 2 && std::string_view(argv[1]).starts_with("--only="))
        return run_only(std::string_view(argv[1]).substr(7), cases);
    if (argc > 1) return run_only("", cases);

    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 5;
    const bool with_peer = !peer_binary().empty();
    std::vector<AtCount> counts;
    for (const unsigned jobs : job_counts(cores)) {
        AtCount at;
        at.jobs = jobs;
        counts.push_back(at);
    }
    write_case_files(cases);
    std::printf("%d case files, %u cores, %d rounds, %s\n", case_count, cores, rounds,
                with_peer ? "testscript beside" : "no testscript (BENCH_PEER unset)");

    std::vector<double> floor_14, suite_14, bare_14_here, captured_14_here, checks_ratio;
    for (int round = 0; round < rounds; ++round) {
        bool ok = true;
        // Each round starts at another count and takes the three runs of a count in another
        // order, so that a change of load on the machine falls on all of them alike.
        for (std::size_t k = 0; k < counts.size(); ++k) {
            AtCount& at = counts[(k + static_cast<std::size_t>(round)) % counts.size()];
            double floor = 0, measured = 0, peer = 0;
            const auto run_floor = [&] {
                floor = bench::elapsed([&] { ok = floor_runs(at.jobs) && ok; });
            };
            const auto run_cases = [&] {
                measured = bench::elapsed([&] { ok = golden_cases_run(at.jobs) && ok; });
            };
            const auto run_peer = [&] {
                if (with_peer) peer = bench::elapsed([&] { ok = peer_run(at.jobs) && ok; });
            };
            if (round % 2 == 0) {
                run_floor(), run_cases(), run_peer();
            } else {
                run_peer(), run_cases(), run_floor();
            }
            at.floor.push_back(floor);
            at.cases.push_back(measured);
            at.ratio.push_back(measured / floor);
            if (with_peer) {
                at.peer.push_back(peer);
                at.peer_ratio.push_back(peer / measured);
            }
            std::printf("round %d, -j %u: cases %.3f s, floor %.3f s", round, at.jobs, measured,
                        floor);
            if (with_peer) std::printf(", testscript %.3f s", peer);
            std::printf("\n");
            std::fflush(stdout);
        }
        floor_14.push_back(bench::elapsed([&] { ok = bare_fourteen_in_a_process() && ok; }));
        suite_14.push_back(bench::elapsed([&] { ok = suite_run() && ok; }));
        bare_14_here.push_back(bench::elapsed(
            [&] { ok = bench::run_fourteen_bare(bench::Output::discarded) == 14 && ok; }));
        captured_14_here.push_back(bench::elapsed(
            [&] { ok = bench::run_fourteen_bare(bench::Output::captured) == 14 && ok; }));
        checks_ratio.push_back(suite_14.back() / floor_14.back());
        if (!ok) {
            std::fprintf(stderr, "a run failed in round %d\n", round);
            return 1;
        }
    }
    fs::remove_all(cases);
    fs::remove_all(peer_cases());

    // A count is no slower than one fewer when its median is within the spread (the middle
    // half of the rounds) of the count before it.
    std::printf(
        "\n| -j | golden_cases | floor | / floor | target | testscript | testscript / "
        "golden_cases | no slower than the count before |\n|---|---|---|---|---|---|---|---|\n");
    const AtCount* before = nullptr;
    for (const AtCount& at : counts) {
        const double target = at.jobs <= 2 ? 1.10 : at.jobs == cores ? 1.25 : 0;
        std::printf("| %u | %.3f s | %.3f s | %.3f |", at.jobs, bench::median(at.cases),
                    bench::median(at.floor), bench::median(at.ratio));
        if (target > 0) {
            std::printf(" <= %.2f: %s |", target,
                        bench::median(at.ratio) <= target ? "met" : "**missed**");
        } else {
            std::printf(" |");
        }
        if (with_peer) {
            std::printf(" %.3f s | %.3f |", bench::median(at.peer), bench::median(at.peer_ratio));
        } else {
            std::printf(" | |");
        }
        if (before != nullptr) {
            std::vector<double> sorted = before->cases;
            std::sort(sorted.begin(), sorted.end());
            const double upper = sorted[sorted.size() * 3 / 4];
            std::printf(" %s (%.3f s at -j %u, upper quartile %.3f s) |",
                        bench::median(at.cases) <= upper ? "yes" : "**no**",
                        bench::median(before->cases), before->jobs, upper);
        } else {
            std::printf(" |");
        }
        std::printf("\n");
        before = &at;
    }
    const double checks = bench::median(checks_ratio);
    std::printf(
        "\nthe fourteen checks / their bare runs: %.3f s against %.3f s: %.3fx (target <= 1.10x): "
        "%s\n  the fourteen made bare in a process %.1f ms; inside this one %.1f ms, and %.1f "
        "ms with their output captured by two reader threads a run\n",
        bench::median(suite_14), bench::median(floor_14), checks, checks <= 1.10 ? "met" : "missed",
        bench::median(floor_14) * 1e3, bench::median(bare_14_here) * 1e3,
        bench::median(captured_14_here) * 1e3);
    return 0;
}

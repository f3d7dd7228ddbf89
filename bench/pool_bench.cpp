// golden_cases at the machine's speed: 1,000 case files run by golden_cases at one worker and at
// one a core, against the floor of the same 1,000 tool runs in the same kind of sandbox with the
// output discarded, one at a time and one a core; and golden_live's fourteen checks against
// their fourteen runs made bare in a process of their own (this program, `--only=checks-floor`),
// as golden_live is one. Rounds interleave them; each figure is the median of its rounds, each
// ratio the median of the rounds' ratios. For the fourteen, two more figures place the gap: the
// bare runs inside this process (no process start) and the same runs with their output captured
// by run_process's two reader threads. `--only=PART` runs one part once instead (floor-one,
// cases-one, floor-all, cases-all, checks-floor, checks-captured, checks).
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The floor: case_count bare runs on `workers` threads.
bool floor_runs(unsigned workers) {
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

void report(const char* what, const std::vector<double>& ratios, double measured, double floor,
            double target) {
    const double ratio = bench::median(ratios);
    std::printf("%-44s %8.3f s against %8.3f s: %.3fx (target <= %.2fx): %s\n", what, measured,
                floor, ratio, target, ratio <= target ? "met" : "missed");
}

// The parts of a round, by name. One alone, once (--only=PART), lets a counter outside (perf
// stat, valgrind) count it and nothing else but the writing of the case files, which all share.
struct Part {
    std::string_view name;
    bool (*run)(unsigned cores);
    bool needs_case_files;
};
const std::array<Part, 7> parts = {{
    {"floor-one", [](unsigned) { return floor_runs(1); }, true},
    {"cases-one", [](unsigned) { return golden_cases_run(1); }, true},
    {"floor-all", [](unsigned cores) { return floor_runs(cores); }, true},
    {"cases-all", [](unsigned cores) { return golden_cases_run(cores); }, true},
    {"checks-floor",
     [](unsigned) { return bench::run_fourteen_bare(bench::Output::discarded) == 14; }, false},
    {"checks-captured",
     [](unsigned) { return bench::run_fourteen_bare(bench::Output::captured) == 14; }, false},
    {"checks", [](unsigned) { return suite_run(); }, false},
}};

void write_case_files(const fs::path& cases) {
    fs::remove_all(cases);
    for (int n = 0; n < case_count; ++n) {
        const fs::path folder = cases / ("group" + std::to_string(n % 10));
        fs::create_directories(folder);
        (void)golden_live::write_whole_file(folder / ("list_" + std::to_string(n) + ".toml"),
                                            list_case);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Part* only = nullptr;
    if (argc == 2 && std::string_view(argv[1]).starts_with("--only=")) {
        const std::string_view name = argv[1] + 7;
        for (const Part& part : parts)
            if (part.name == name) only = &part;
    }
    if (argc > 1 && only == nullptr) {
        std::fprintf(stderr, "usage: bench_pool [--only=PART], PART one of");
        for (const Part& part : parts) std::fprintf(stderr, " %s", std::string(part.name).c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 5;
    const fs::path cases = fs::path(BENCH_CASES_ROOT) / "tests/cases";
    std::error_code error;
    self_path = fs::absolute(argv[0], error).string();
    if (only != nullptr) {
        if (only->needs_case_files) write_case_files(cases);
        const bool ok = only->run(cores);
        if (!ok)
            std::fprintf(stderr, "bench_pool: a run of %s failed\n",
                         std::string(only->name).c_str());
        if (only->needs_case_files) fs::remove_all(cases);
        return ok ? 0 : 1;
    }
    write_case_files(cases);
    std::printf("%d case files, %u cores, %d rounds\n", case_count, cores, rounds);

    std::vector<double> floor_one, cases_one, floor_all, cases_all, floor_14, suite_14;
    std::vector<double> bare_14_here, captured_14_here;
    std::vector<double> one_ratio, all_ratio, checks_ratio;
    for (int round = 0; round < rounds; ++round) {
        bool ok = true;
        floor_one.push_back(bench::elapsed([&] { ok = floor_runs(1) && ok; }));
        cases_one.push_back(bench::elapsed([&] { ok = golden_cases_run(1) && ok; }));
        floor_all.push_back(bench::elapsed([&] { ok = floor_runs(cores) && ok; }));
        cases_all.push_back(bench::elapsed([&] { ok = golden_cases_run(cores) && ok; }));
        floor_14.push_back(bench::elapsed([&] { ok = bare_fourteen_in_a_process() && ok; }));
        suite_14.push_back(bench::elapsed([&] { ok = suite_run() && ok; }));
        bare_14_here.push_back(bench::elapsed(
            [&] { ok = bench::run_fourteen_bare(bench::Output::discarded) == 14 && ok; }));
        captured_14_here.push_back(bench::elapsed(
            [&] { ok = bench::run_fourteen_bare(bench::Output::captured) == 14 && ok; }));
        if (!ok) {
            std::fprintf(stderr, "a run failed in round %d\n", round);
            return 1;
        }
        one_ratio.push_back(cases_one.back() / floor_one.back());
        all_ratio.push_back(cases_all.back() / floor_all.back());
        checks_ratio.push_back(suite_14.back() / floor_14.back());
        std::printf(
            "round %d: one %.2f/%.2f s, all %.2f/%.2f s, checks %.1f/%.1f ms "
            "(bare here %.1f, captured here %.1f)\n",
            round, cases_one.back(), floor_one.back(), cases_all.back(), floor_all.back(),
            suite_14.back() * 1e3, floor_14.back() * 1e3, bare_14_here.back() * 1e3,
            captured_14_here.back() * 1e3);
        std::fflush(stdout);
    }
    fs::remove_all(cases);
    report("1,000 cases, golden_cases -j 1 / floor at 1", one_ratio, bench::median(cases_one),
           bench::median(floor_one), 1.10);
    report("1,000 cases, golden_cases at all cores / floor", all_ratio, bench::median(cases_all),
           bench::median(floor_all), 1.10);
    report("the fourteen checks / their bare runs", checks_ratio, bench::median(suite_14),
           bench::median(floor_14), 1.10);
    std::printf(
        "  the fourteen made bare in a process %.1f ms; inside this one %.1f ms, and %.1f "
        "ms with their output captured by two reader threads a run\n",
        bench::median(floor_14) * 1e3, bench::median(bare_14_here) * 1e3,
        bench::median(captured_14_here) * 1e3);
    return 0;
}

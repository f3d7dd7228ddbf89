// Registering the case files and the Markdown transcripts with GoogleTest.
#include "case_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "case_discovery.h"
#include "case_format.h"
#include "case_pool.h"
#include "check_failure.h"
#include "failure_record.h"
#include "failure_trace.h"
#include "platform.h"
#include "run_steering.h"
#include "terminal_report.h"
#include "text.h"
#include "tool_run.h"

namespace golden_live {
namespace {

// Seconds with three decimals, as the runner's own reports give a test's time.
std::string seconds_text(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(duration).count());
    return text;
}

// A case as registered: read once then, kept for its run when it is small enough.
using ReadAhead = std::shared_ptr<const Case>;

// The cases kept from registration to their runs hold at most this many bytes of files in all;
// past it, a case is read again when it runs.
constexpr std::size_t read_ahead_budget = 64 * 1024 * 1024;

// Set when the files were named on the command line: the runner finds each only from its path,
// which a command that runs it again names too.
bool files_named = false;

// The run's bound on failures (--max-failures), counted by the runner's thread or the pool's.
FailureBound* failure_bound = nullptr;

// Runs one file's case on this thread and reports its outcome here: read again unless it was
// kept from registration.
void run_file(const DiscoveredFile& file, const ReadAhead& read_ahead) {
    const std::string path = files_named ? path_text(file.path) : std::string();
    const CurrentCheck current(file.name, file.format->suite, path);
    // A failure with no line of its own is placed at the file's first.
    const FailurePlace at_file(path_text(file.path), 1);
    try {
        if (!file.collision.empty()) stop_check(file.collision);
        if (read_ahead) {
            report_outcome(read_ahead->run(false));
            return;
        }
        const CaseRead read = file.format->read(file.path, file.listing.get());
        report_outcome(read.read ? read.read->run(false) : unread_outcome(read));
    } catch (const CheckStop&) {
        // Recorded already.
    } catch (const std::exception& error) {
        record_failure(__FILE__, __LINE__,
                       path_text(file.path) + ": the case ended with an error: " + error.what());
    }
}

// One file's test: run here, or, with a pool, the replay of what a worker recorded for it.
class FileTest : public testing::Test {
  public:
    FileTest(const DiscoveredFile& file, CasePool* pool, ReadAhead read_ahead)
        : file_(file), pool_(pool), read_ahead_(std::move(read_ahead)) {}

    void TestBody() override {
        RecordProperty("case_file", path_text(file_.path));
        std::chrono::nanoseconds duration{};
        if (pool_ != nullptr) {
            const auto replayed = pool_->replay(file_.format->suite, file_.name);
            if (!replayed) GTEST_SKIP() << failure_bound->why_not_run();
            duration = *replayed;
        } else {
            if (failure_bound != nullptr && failure_bound->reached())
                GTEST_SKIP() << failure_bound->why_not_run();
            const auto started = std::chrono::steady_clock::now();
            run_file(file_, read_ahead_);
            duration = std::chrono::steady_clock::now() - started;
            if (HasFailure() && failure_bound != nullptr) failure_bound->count();
        }
        RecordProperty("case_time", seconds_text(duration));
    }

  private:
    const DiscoveredFile& file_;
    CasePool* pool_;
    ReadAhead read_ahead_;
};

// How a file is named when it is left out: from the project when it lies inside.
std::string shown_path(const DiscoveredFile& file, const std::filesystem::path& project_root) {
    const std::filesystem::path relative = file.path.lexically_relative(project_root);
    const std::string text = path_text(relative);
    if (relative.empty() || text.starts_with("..")) return path_text(file.path);
    return text;
}

// What registration learns of a file before its test is made.
struct Look {
    bool runs = true;
    std::vector<LeftOut> left_out;  ///< what of it is made for other platforms
    ReadAhead read_ahead;           ///< the case as read, kept for its run
};

// Takes `bytes` from what is left of the read-ahead budget, if it holds them.
bool take_from(std::atomic<std::size_t>& budget, std::size_t bytes) {
    std::size_t left = budget.load();
    while (bytes <= left)
        if (budget.compare_exchange_weak(left, left - bytes)) return true;
    return false;
}

// Whether the file runs here and what of it does not. A file that does not read runs, to fail
// with its error. A case read here is kept for its run while `budget` lasts.
Look look_at(const DiscoveredFile& file, const std::string& shown,
             std::atomic<std::size_t>& budget) {
    Look look;
    if (!file.collision.empty()) return look;
    CaseRead read = file.format->read(file.path, file.listing.get());
    if (!read.read) return look;
    look.runs = read.read->runs_here();
    look.left_out = read.read->left_out(shown);
    if (look.runs && take_from(budget, read.read->bytes_read()))
        look.read_ahead = std::move(read.read);
    return look;
}

// Looks at every file on up to `jobs` threads (reading and parsing a thousand case files is
// most of registering them), each look kept in the files' order.
std::vector<Look> look_at_all(const std::vector<DiscoveredFile>& files,
                              const std::filesystem::path& project_root, unsigned jobs) {
    std::vector<Look> looks(files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> budget{read_ahead_budget};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < files.size();) {
            try {
                looks[k] = look_at(files[k], shown_path(files[k], project_root), budget);
            } catch (const std::exception&) {
                looks[k] = Look{};  // it runs, and its run reads it again and says what is wrong
            }
        }
    };
    // A thread is worth starting for a few dozen files, not for one.
    constexpr std::size_t files_a_thread = 32;
    const std::size_t helpers =
        std::min<std::size_t>(jobs, (files.size() + files_a_thread - 1) / files_a_thread);
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < helpers; ++k) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return looks;
}

void register_files(const std::vector<DiscoveredFile>& files, CasePool* pool,
                    const std::filesystem::path& project_root, unsigned jobs,
                    std::vector<LeftOut>& left_out) {
    std::vector<Look> looks = look_at_all(files, project_root, jobs);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const DiscoveredFile& file = files[k];
        Look& look = looks[k];
        left_out.insert(left_out.end(), look.left_out.begin(), look.left_out.end());
        if (!look.runs) continue;
        const std::string path = path_text(file.path);
        ReadAhead read_ahead = std::move(look.read_ahead);
        const char* suite = file.format->suite;
        if (pool != nullptr)
            pool->add(suite, file.name, [&file, read_ahead] { run_file(file, read_ahead); });
        testing::RegisterTest(suite, file.name.c_str(), nullptr, nullptr, path.c_str(), 1,
                              [&file, pool, read_ahead]() -> testing::Test* {
                                  return new FileTest(file, pool, read_ahead);
                              });
    }
}

// One line naming what was left out and why; CI, which fails on a skipped test, sees no skip.
void report_left_out(const std::vector<LeftOut>& left_out) {
    if (left_out.empty() || testing::GTEST_FLAG(list_tests)) return;
    std::string line = "golden_cases: " + std::to_string(left_out.size()) +
                       " left out, made for other platforms than " + std::string(platform_name()) +
                       ":";
    for (std::size_t k = 0; k < left_out.size(); ++k)
        line += (k == 0 ? " " : "; ") + left_out[k].where + " (" + left_out[k].why + ")";
    std::printf("%s\n", show_in_message(line).c_str());
    std::fflush(stdout);
}

// Keeps of `files` (one list a format, in `suites`' order) only the tests of the last run's
// failures, as the record in `folder` holds them; says so and returns false when that leaves
// nothing to run.
bool only_recorded_failures(std::vector<std::vector<DiscoveredFile>>& files,
                            const std::vector<const char*>& suites,
                            const std::filesystem::path& folder) {
    std::size_t recorded = 0;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < files.size() && k < suites.size(); ++k) {
        const std::set<std::string> names = read_failure_record(folder, suites[k]);
        recorded += names.size();
        std::erase_if(files[k],
                      [&](const DiscoveredFile& file) { return !names.contains(file.name); });
        kept += files[k].size();
    }
    if (recorded == 0) {
        std::printf("golden_cases: --failed: no failures are recorded in %s; no test runs\n",
                    show_in_message(path_text(folder)).c_str());
    } else if (kept == 0) {
        std::printf(
            "golden_cases: --failed: none of the %zu recorded failures is among the cases "
            "found; no test runs\n",
            recorded);
    }
    std::fflush(stdout);
    return kept > 0;
}

constexpr const char* case_usage =
    "usage: golden_cases [GoogleTest flags] [-j N] [--watch] [--max-failures=N] [--failed]\n"
    "                    [--slowest=N] [--verbose] [PATH...]\n";

// What an argument left after the options are taken would be: an option no one takes, when it
// starts with '-' and names nothing on disk.
bool unknown_option(const std::string& argument) {
    std::error_code ignored;
    return argument.size() > 1 && argument[0] == '-' &&
           !std::filesystem::exists(path_from_text(argument), ignored);
}

}  // namespace

bool asks_for_help(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        if (argument == "-h" || argument == "--help" || argument == "-?") return true;
    }
    return false;
}

int show_case_help(int argc, char** argv) {
    std::printf(
        "%s"
        "Runs the case files (.toml) under tests/cases and the console blocks of README.md,\n"
        "docs/*.md and the Markdown files under tests/cases, each file one test; with PATHs only\n"
        "the case files, Markdown files and folders named.\n"
        "\n"
        "options:\n"
        "  PATH...        a case file, a Markdown file or a folder of them (default: all of them)\n"
        "  -j N, --jobs=N run N cases at once on a pool (default: one a core, here %u)\n"
        "  --watch        run again at each change to the cases, their files or the tool; Ctrl+C\n"
        "                 ends it\n"
        "  --max-failures=N\n"
        "                 no case starts after the N-th failure, the pool's included; the rest\n"
        "                 are skipped and counted (default: no bound; --gtest_fail_fast is 1)\n"
        "  --failed       only the tests that failed when last run (the failure record)\n"
        "  --slowest=N    list the N slowest tests at the end, with their time limits\n"
        "                 (default: 5 on a terminal, none in a pipe)\n"
        "  --verbose      on a terminal, the runner's own output instead of the progress line\n"
        "                 (default: the progress line on a terminal, the runner's output in a "
        "pipe)\n"
        "  -h, --help     this help, then GoogleTest's flags\n"
        "\n"
        "settings, from the environment:\n"
        "  VANTLE_BINARY=<path>        the tool to judge (default: %s)\n"
        "  GOLDEN_LIVE_TIMEOUT=<s>     each tool run's time limit in seconds (default: none)\n"
        "  GOLDEN_LIVE_KEEP_SANDBOX=1  a failed case's sandbox home stays (default: removed)\n"
        "  GOLDEN_CASES_LAST_FAILED=<folder>\n"
        "                              where the last run's failures are kept (default: %s)\n"
        "  NO_COLOR=<text>             no colours (default: colours on a terminal)\n"
        "  TMPDIR=<folder>             where sandbox homes are made (default: the system's)\n"
        "\n"
        "Exit status: 0 every test passed, 1 a test failed, 2 a wrong option or path.\n"
        "\n",
        case_usage, std::max(1U, std::thread::hardware_concurrency()), tool_binary().c_str(),
        path_text(failure_record_folder()).c_str());
    std::fflush(stdout);
    // GoogleTest prints its own flags when it reads --help; it runs no test after.
    std::vector<char*> help{argc > 0 ? argv[0] : nullptr, const_cast<char*>("--help"), nullptr};
    int count = 2;
    testing::InitGoogleTest(&count, help.data());
    return 0;
}

int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const JobsArgument jobs = take_jobs_argument(argc, argv);
    if (!jobs.error.empty()) {
        std::fprintf(stderr, "golden_cases: %s\n", jobs.error.c_str());
        return 2;
    }
    const bool verbose = take_verbose_argument(argc, argv);
    const Steering steering = take_steering_arguments(argc, argv);
    if (!steering.error.empty()) {
        std::fprintf(stderr, "golden_cases: %s\n%s", steering.error.c_str(), case_usage);
        return 2;
    }
    for (int k = 1; k < argc; ++k) {
        if (!unknown_option(argv[k])) continue;
        std::fprintf(stderr, "golden_cases: no such option: %s (golden_cases --help lists them)\n",
                     argv[k]);
        std::fprintf(stderr, "%s", case_usage);
        return 2;
    }
    if (argc > 0) {
        std::error_code ignored;
        set_suite_executable(
            path_text(std::filesystem::absolute(path_from_text(argv[0]), ignored)));
    }
    // Found when the suite starts: a new file needs no rebuild. They live as long as the run.
    // One list a format, in the formats' order. They live as long as the run.
    static std::vector<std::vector<DiscoveredFile>> files;
    std::vector<const char*> suites;
    for (const CaseFormat& format : case_formats()) suites.push_back(format.suite);
    const bool every_file_registered = argc <= 1;
    files_named = !every_file_registered;
    if (argc > 1) {
        NamedFiles named = discover_named(std::vector<std::string>(argv + 1, argv + argc),
                                          cases_directory, project_root);
        if (!named.errors.empty()) {
            for (const std::string& error : named.errors)
                std::fprintf(stderr, "golden_cases: %s\n", show_in_message(error).c_str());
            std::fprintf(stderr, "%s", case_usage);
            return 2;
        }
        for (const CaseFormat& format : case_formats()) files.push_back(named.of(format));
    } else {
        for (const CaseFormat& format : case_formats())
            files.push_back(discover_files(format, cases_directory, project_root));
    }
    const std::filesystem::path record_folder = failure_record_folder();
    if (steering.failed_only && !only_recorded_failures(files, suites, record_folder)) return 0;
    // It lives as long as the run, as the pool that counts into it does.
    static FailureBound bound(steering.max_failures);
    failure_bound = &bound;
    // With more than one job, the runner's listeners hand the pool the tests it selected; the
    // pool lives until the process ends, as the listeners do. It starts the last run's failures
    // first; the runner still reports every test in its own order.
    CasePool* pool = nullptr;
    if (jobs.jobs > 1) {
        pool = new CasePool(jobs.jobs);
        std::set<std::string> failed_last;
        for (const char* suite : suites)
            for (const std::string& name : read_failure_record(record_folder, suite))
                failed_last.insert(std::string(suite) + "." + name);
        pool->run_first(std::move(failed_last));
        pool->bound_by(&bound);
        testing::UnitTest::GetInstance()->listeners().Append(pool);
    }
    std::vector<LeftOut> left_out;
    for (const std::vector<DiscoveredFile>& of_format : files)
        register_files(of_format, pool, project_root, jobs.jobs, left_out);
    report_left_out(left_out);
    choose_report(verbose);
    const int status = RUN_ALL_TESTS();
    if (!testing::GTEST_FLAG(list_tests)) {
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        report_stop(unit, bound);
        report_slowest(unit, slowest_count(steering));
        keep_failure_records(unit, record_folder,
                             std::set<std::string>(suites.begin(), suites.end()),
                             every_file_registered && !steering.failed_only);
    }
    return status;
}

}  // namespace golden_live

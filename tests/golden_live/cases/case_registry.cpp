// Registering the case files and the Markdown transcripts with GoogleTest.
#include "case_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "case_discovery.h"
#include "case_pool.h"
#include "case_runner.h"
#include "check_failure.h"
#include "failure_trace.h"
#include "platform.h"

namespace golden_live {
namespace {

enum class FileKind { case_file, transcript };

// Seconds with three decimals, as the runner's own reports give a test's time.
std::string seconds_text(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(duration).count());
    return text;
}

// Runs one case file or transcript on this thread, its failures recorded here.
void run_file(const DiscoveredFile& file, FileKind kind, const char* suite) {
    const CurrentCheck current(file.name, suite);
    try {
        if (!file.collision.empty()) stop_check(file.collision);
        if (kind == FileKind::case_file) {
            run_case_file(file.path);
        } else {
            run_transcript_file(file.path);
        }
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
    FileTest(const DiscoveredFile& file, FileKind kind, const char* suite, CasePool* pool)
        : file_(file), kind_(kind), suite_(suite), pool_(pool) {}

    void TestBody() override {
        RecordProperty("case_file", path_text(file_.path));
        std::chrono::nanoseconds duration{};
        if (pool_ != nullptr) {
            duration = pool_->replay(suite_, file_.name);
        } else {
            const auto started = std::chrono::steady_clock::now();
            run_file(file_, kind_, suite_);
            duration = std::chrono::steady_clock::now() - started;
        }
        RecordProperty("case_time", seconds_text(duration));
    }

  private:
    const DiscoveredFile& file_;
    FileKind kind_;
    const char* suite_;
    CasePool* pool_;
};

void register_files(const std::vector<DiscoveredFile>& files, FileKind kind, const char* suite,
                    CasePool* pool) {
    for (const DiscoveredFile& file : files) {
        const std::string path = path_text(file.path);
        if (pool != nullptr)
            pool->add(suite, file.name, [&file, kind, suite] { run_file(file, kind, suite); });
        testing::RegisterTest(suite, file.name.c_str(), nullptr, nullptr, path.c_str(), 1,
                              [&file, kind, suite, pool]() -> testing::Test* {
                                  return new FileTest(file, kind, suite, pool);
                              });
    }
}

}  // namespace

int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const JobsArgument jobs = take_jobs_argument(argc, argv);
    if (!jobs.error.empty()) {
        std::fprintf(stderr, "golden_cases: %s\n", jobs.error.c_str());
        return 2;
    }
    if (argc > 0) {
        std::error_code ignored;
        set_suite_executable(
            path_text(std::filesystem::absolute(path_from_text(argv[0]), ignored)));
    }
    // Found when the suite starts: a new file needs no rebuild. They live as long as the run.
    static const std::vector<DiscoveredFile> cases = discover_case_files(cases_directory);
    static const std::vector<DiscoveredFile> transcripts = discover_transcripts(project_root);
    // With more than one job, the runner's listeners hand the pool the tests it selected; the
    // pool lives until the process ends, as the listeners do.
    CasePool* pool = nullptr;
    if (jobs.jobs > 1) {
        pool = new CasePool(jobs.jobs);
        testing::UnitTest::GetInstance()->listeners().Append(pool);
    }
    register_files(cases, FileKind::case_file, case_suite_name, pool);
    register_files(transcripts, FileKind::transcript, docs_suite_name, pool);
    return RUN_ALL_TESTS();
}

}  // namespace golden_live

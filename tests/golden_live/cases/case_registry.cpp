// Registering the case files and the Markdown transcripts with GoogleTest.
#include "case_registry.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "case_discovery.h"
#include "case_runner.h"
#include "check_failure.h"
#include "failure_trace.h"
#include "platform.h"

namespace golden_live {
namespace {

enum class FileKind { case_file, transcript };

class FileTest : public testing::Test {
  public:
    FileTest(const DiscoveredFile& file, FileKind kind, const char* suite)
        : file_(file), kind_(kind), suite_(suite) {}

    void TestBody() override {
        const CurrentCheck current(file_.name, suite_);
        RecordProperty("case_file", path_text(file_.path));
        // A failure with no line of its own is placed at the file's first.
        const FailurePlace at_file(path_text(file_.path), 1);
        try {
            if (!file_.collision.empty()) stop_check(file_.collision);
            if (kind_ == FileKind::case_file) {
                run_case_file(file_.path);
            } else {
                run_transcript_file(file_.path);
            }
        } catch (const CheckStop&) {
            // Recorded already.
        } catch (const std::exception& error) {
            record_failure(
                __FILE__, __LINE__,
                path_text(file_.path) + ": the case ended with an error: " + error.what());
        }
    }

  private:
    const DiscoveredFile& file_;
    FileKind kind_;
    const char* suite_;
};

void register_files(const std::vector<DiscoveredFile>& files, FileKind kind, const char* suite) {
    for (const DiscoveredFile& file : files) {
        const std::string path = path_text(file.path);
        testing::RegisterTest(
            suite, file.name.c_str(), nullptr, nullptr, path.c_str(), 1,
            [&file, kind, suite]() -> testing::Test* { return new FileTest(file, kind, suite); });
    }
}

}  // namespace

int run_case_suites(const std::filesystem::path& cases_directory,
                    const std::filesystem::path& project_root, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 0) {
        std::error_code ignored;
        set_suite_executable(
            path_text(std::filesystem::absolute(path_from_text(argv[0]), ignored)));
    }
    // Found when the suite starts: a new file needs no rebuild. They live as long as the run.
    static const std::vector<DiscoveredFile> cases = discover_case_files(cases_directory);
    static const std::vector<DiscoveredFile> transcripts = discover_transcripts(project_root);
    register_files(cases, FileKind::case_file, case_suite_name);
    register_files(transcripts, FileKind::transcript, docs_suite_name);
    return RUN_ALL_TESTS();
}

}  // namespace golden_live

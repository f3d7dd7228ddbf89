// Reading and writing the record of the last run's failures.
#include "failure_record.h"

#include <cstdio>
#include <map>
#include <random>
#include <system_error>

#include "build_settings.h"
#include "platform.h"
#include "text.h"

namespace golden_live {

std::filesystem::path failure_record_folder() {
    // A variable set to nothing counts as unset: taken as a folder it would be an empty path, and
    // the records would land in the current directory.
    if (auto folder = environment_variable("GOLDEN_CASES_LAST_FAILED"); folder && !folder->empty())
        return path_from_text(*folder);
    return path_from_text(build_settings::build_folder());
}

std::filesystem::path failure_record_file(const std::filesystem::path& folder,
                                          std::string_view suite) {
    return folder / path_from_text(std::string(suite) + ".last_failed");
}

std::set<std::string> read_failure_record(const std::filesystem::path& folder,
                                          std::string_view suite) {
    std::string text;
    if (!read_whole_file(failure_record_file(folder, suite), text).empty()) return {};
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its newline still counts: it ends with the text, and `start` then
        // lies past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view name(text.data() + start, end - start);
        // A record saved with CRLF line ends gives the same names as one with plain newlines;
        // without this no name would match its test.
        if (name.ends_with('\r')) name.remove_suffix(1);
        if (!name.empty()) names.emplace(name);
        start = end + 1;
    }
    return names;
}

std::string write_failure_record(const std::filesystem::path& folder, std::string_view suite,
                                 const std::set<std::string>& names) {
    std::string text;
    // The set hands its names out sorted, so equal sets give equal files. An empty set writes an
    // empty file, which reads back as no names.
    for (const std::string& name : names) text += name + "\n";
    const std::filesystem::path record = failure_record_file(folder, suite);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // A folder that already exists is no error here, so this returns only when there is none to
    // write into.
    if (made) return path_text(folder) + ": " + made.message();
    // Another run may write the same record at once (golden_cases by hand beside CTest's): each
    // writes a file of its own name and the last rename wins, whole.
    std::random_device random;
    // The new file stands beside the record, in the same folder, so that the rename stays within
    // one file system and can replace the record in one step.
    const std::filesystem::path written =
        path_from_text(path_text(record) + "." + std::to_string(random()) + ".tmp");
    if (std::string error = write_whole_file(written, text); !error.empty())
        return path_text(written) + ": " + error;
    std::error_code error;
    std::filesystem::rename(written, record, error);
    if (!error) return {};
    // The removal has an error code of its own, as `error` must still hold the rename's failure
    // for the message below.
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    return path_text(record) + ": " + error.message();
}

void keep_failure_records(const testing::UnitTest& unit, const std::filesystem::path& folder,
                          const std::set<std::string>& suites, bool every_file_registered) {
    struct SuiteTally {
        std::set<std::string> registered;
        std::set<std::string> passed;
        std::set<std::string> failed;
        bool ran = false;
    };
    std::map<std::string, SuiteTally> outcomes;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        if (!suites.contains(suite.name())) continue;
        SuiteTally& outcome = outcomes[suite.name()];
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            const testing::TestResult& result = *test.result();
            // Registered before the check that the test ran: a test filtered out is still known,
            // and its name must not be taken below for that of a removed file.
            outcome.registered.insert(test.name());
            // A test the iteration left out or never reached has not started.
            if (!test.should_run() || result.start_timestamp() == 0 || result.Skipped()) continue;
            (result.Failed() ? outcome.failed : outcome.passed).insert(test.name());
            outcome.ran = true;
        }
    }
    for (const auto& [suite, outcome] : outcomes) {
        // Without this, a suite filtered out whole could still lose names from its record.
        if (!outcome.ran) continue;
        const std::set<std::string> before = read_failure_record(folder, suite);
        std::set<std::string> after = outcome.failed;
        // Merges the old record into the new failures. With {a, b, c} before, where a passed, b
        // did not run, c is no longer registered and d failed, the result is {b, d} when every
        // file is registered, else {b, c, d}.
        for (const std::string& name : before) {
            const bool gone = every_file_registered && !outcome.registered.contains(name);
            if (!outcome.passed.contains(name) && !gone) after.insert(name);
        }
        // An unchanged record is not written again, and a suite without failures, old or new, gets
        // no file.
        if (after == before) continue;
        if (const std::string error = write_failure_record(folder, suite, after); !error.empty()) {
            std::fprintf(stderr,
                         "golden_cases: the failures of this run are not kept for the next: %s\n",
                         show_in_message(error).c_str());
        }
    }
}

}  // namespace golden_live

// Tests of the record of the last run's failures: written whole, read back line by line, and
// a record that is missing or cannot be read taken for none.
#include "failure_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "sandbox_home.h"

namespace golden_live {
namespace {

namespace fs = std::filesystem;

// Gives bare names, without the folder's path, and counts subfolders as well as files.
// directory_iterator promises no order, so callers sort before they compare; it throws if the
// folder does not exist.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(path_text(entry.path().filename()));
    return names;
}

TEST(FailureRecord, WritesEachSuitesNamesWholeAndReadsThemBack) {
    const SandboxHome sandbox;
    // Neither level exists yet, so the first write has to create both.
    const fs::path folder = sandbox.path() / "made" / "here";
    // Given as b, a but expected in the file as a, b: the text does not follow the order of the
    // caller's list.
    ASSERT_EQ(write_failure_record(folder, "golden_cases", {"b_case", "a_case"}), "");
    ASSERT_EQ(write_failure_record(folder, "golden_docs", {"docs_x"}), "");
    std::string text;
    ASSERT_EQ(read_whole_file(folder / "golden_cases.last_failed", text), "");
    EXPECT_EQ(text, "a_case\nb_case\n");
    EXPECT_EQ(read_failure_record(folder, "golden_cases"),
              (std::set<std::string>{"a_case", "b_case"}));
    // Both suites share the folder, so this also shows that the second write left the first
    // suite's record alone.
    EXPECT_EQ(read_failure_record(folder, "golden_docs"), (std::set<std::string>{"docs_x"}));

    // Written over, through a file of its own that does not stay.
    ASSERT_EQ(write_failure_record(folder, "golden_cases", {}), "");
    EXPECT_EQ(read_failure_record(folder, "golden_cases"), (std::set<std::string>{}));
    auto names = entries(folder);
    std::sort(names.begin(), names.end());
    // An empty record reads the same as a missing one, so only this list shows that the emptied
    // file is still there; a leftover temporary file would be a third name.
    EXPECT_EQ(names,
              (std::vector<std::string>{"golden_cases.last_failed", "golden_docs.last_failed"}));
}

TEST(FailureRecord, ReadsANameALineWhateverTheLineEnds) {
    const SandboxHome sandbox;
    // Four lines: x ended by CRLF, an empty one, y ended by LF, and z with no end. The carriage
    // return must not stay in the name, the empty line gives no name, and the unended z still
    // counts.
    ASSERT_EQ(write_whole_file(sandbox.path() / "golden_cases.last_failed", "x\r\n\ny\nz"), "");
    EXPECT_EQ(read_failure_record(sandbox.path(), "golden_cases"),
              (std::set<std::string>{"x", "y", "z"}));
}

TEST(FailureRecord, OneMissingOrUnreadableIsEmpty) {
    const SandboxHome sandbox;
    EXPECT_TRUE(read_failure_record(sandbox.path() / "nowhere", "golden_cases").empty());
    // A folder under the record's own name exists but cannot be read as a file.
    fs::create_directory(sandbox.path() / "golden_cases.last_failed");
    EXPECT_TRUE(read_failure_record(sandbox.path(), "golden_cases").empty());
}

TEST(FailureRecord, OneThatCannotBeWrittenSaysWhere) {
    const SandboxHome sandbox;
    const fs::path file = sandbox.path() / "a_file";
    // A plain file standing where the folder should be stops the write even for the superuser,
    // whom permission bits would not stop.
    ASSERT_EQ(write_whole_file(file, "not a folder"), "");
    const std::string error = write_failure_record(file, "golden_cases", {"a"});
    EXPECT_NE(error.find(path_text(file)), std::string::npos) << error;
    // A folder where the record goes: the file written first is not left behind.
    fs::create_directory(sandbox.path() / "golden_cases.last_failed");
    const std::string over_folder = write_failure_record(sandbox.path(), "golden_cases", {"a"});
    EXPECT_NE(over_folder.find("golden_cases.last_failed"), std::string::npos) << over_folder;
    auto names = entries(sandbox.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a_file", "golden_cases.last_failed"}));
}

}  // namespace
}  // namespace golden_live

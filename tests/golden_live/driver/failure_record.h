// The names of the tests that failed when golden_cases last ran them, one file a suite in the
// build folder, so that the next run starts them first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace golden_live {

/// The folder the records are kept in: GOLDEN_CASES_LAST_FAILED when it is set and not empty,
/// else the build folder of the executable.
std::filesystem::path failure_record_folder();

/// The file of `suite`'s record in `folder`: `<suite>.last_failed`, a test name a line.
std::filesystem::path failure_record_file(const std::filesystem::path& folder,
                                          std::string_view suite);

/// The names of `suite`'s tests in its record, without the suite; none when the record is
/// missing or cannot be read.
std::set<std::string> read_failure_record(const std::filesystem::path& folder,
                                          std::string_view suite);

/// Writes `names` as `suite`'s record, whole (making `folder` if need be): into a file of its own
/// first, then renamed over the record, so that a reader never sees half of it. Returns the
/// system's description of the failure, or an empty string.
std::string write_failure_record(const std::filesystem::path& folder, std::string_view suite,
                                 const std::set<std::string>& names);

/// Updates the record of each suite in `suites` one of whose tests ran in the runner's last
/// iteration: a test that failed is added, one that passed taken out; a test that did not run
/// (filtered out, skipped, not registered) stays as it was, unless `every_file_registered` says
/// that a name the runner does not know belongs to a file that is gone (renamed or removed) and
/// is dropped. A record that cannot be written is said on stderr and changes nothing else.
void keep_failure_records(const testing::UnitTest& unit, const std::filesystem::path& folder,
                          const std::set<std::string>& suites, bool every_file_registered);

}  // namespace golden_live

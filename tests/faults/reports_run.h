// Shared by the report tests: the suite run once on one check against the "report_text" fault,
// and the failure message its report must carry.
#pragma once

#include <string>
#include <string_view>

namespace faults {

inline constexpr std::string_view psyches_check = "golden_live.golden_list_psyches_empty";

/// What the "report_text" fault writes to stderr, as the message must show it: the invalid byte
/// repaired to U+FFFD and NUL shown as U+2400; everything else as written.
extern const std::string expected_message;

/// Runs the suite on the one check with `--gtest_output=<format>:<file>`; returns the report.
std::string report_of(std::string_view format);

}  // namespace faults

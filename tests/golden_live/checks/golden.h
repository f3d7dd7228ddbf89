// Golden expectation files: where they are, reading them, and showing how bytes differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>

#include "failure_trace.h"

namespace golden_live {

/// The project root joined with tests/golden/live; formed afresh at every call.
std::filesystem::path golden_dir();

/// The whole of `<case>.stdout`, unchanged; stops the check with "Failed to read {}: {}". A stop
/// of either reader names the calling check's line, `where`.
std::string read_golden_stdout(std::string_view case_name,
                               std::source_location where = std::source_location::current());

/// The integer in `<case>.exitcode` after White_Space trimming; stops the check when the file
/// cannot be read as UTF-8 ("Failed to read {}: {}") or does not parse (naming the kind).
std::int32_t read_golden_exitcode(std::string_view case_name,
                                  std::source_location where = std::source_location::current());

/// Bytes compared as bytes; a failed equality shows them as a sequence of byte values, the
/// first 32 of them and the count of the rest.
struct ByteString {
    std::string_view bytes;
    friend bool operator==(const ByteString&, const ByteString&) = default;
};
void PrintTo(const ByteString& value, std::ostream* out);

/// Empty when equal; otherwise the offset of the first differing byte and the sizes, then each
/// side quoted as a trace shows a stream (show_stream): whole up to trace_stream_limit bytes,
/// else its head and tail.
std::string describe_difference(std::string_view actual, std::string_view expected);

/// What a failed golden stdout equality shows after its byte values: describe_difference, a
/// unified diff (-golden +tool) naming the golden file, and the command that accepts the tool's
/// stdout. The run's own trace then leaves stdout out.
FailureDetails golden_stdout_details(std::string_view case_name, std::string_view actual,
                                     std::string_view expected);

}  // namespace golden_live

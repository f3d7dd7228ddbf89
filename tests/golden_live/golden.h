// Golden expectation files: where they are, reading them, and showing how bytes differ.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace golden_live {

/// The project root joined with tests/golden/live; formed afresh at every call.
std::filesystem::path golden_dir();

/// The whole of `<case>.stdout`, unchanged; stops the check with "Failed to read {}: {}".
std::string read_golden_stdout(std::string_view case_name);

/// The integer in `<case>.exitcode` after White_Space trimming; stops the check when the file
/// cannot be read as UTF-8 ("Failed to read {}: {}") or does not parse (naming the kind).
std::int32_t read_golden_exitcode(std::string_view case_name);

/// Bytes compared as bytes; a failed equality shows them as a sequence of byte values.
struct ByteString {
    std::string_view bytes;
    friend bool operator==(const ByteString&, const ByteString&) = default;
};
void PrintTo(const ByteString& value, std::ostream* out);

/// Empty when equal; otherwise the offset of the first differing byte and both sides with
/// invisible bytes made visible.
std::string describe_difference(std::string_view actual, std::string_view expected);

}  // namespace golden_live

// Golden expectation files: where they are, reading them, and showing how bytes differ.
#include "golden.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <variant>

#include "build_settings.h"
#include "check_failure.h"
#include "fixture_files.h"
#include "line_diff.h"
#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// Finds golden files by case name, reads them and builds the text shown when stdout differs from
// one. Both readers get their path from golden_file and their bytes from read_file, and a
// non-empty error there stops the check at the caller's position through fail_read. The exit code
// reader goes on to check the encoding, trim and parse. The functions after the readers serve a
// failed comparison: PrintTo lists byte values, and golden_stdout_details joins the described
// difference, a diff and the accepting command.
std::filesystem::path golden_file(std::string_view case_name, std::string_view extension) {
    return golden_dir() / (std::string(case_name) + std::string(extension));
}

// Being [[noreturn]], it lets the readers use their result straight after the error test, with no
// else branch.
[[noreturn]] void fail_read(const std::filesystem::path& path, std::string_view error,
                            std::source_location where) {
    stop_check("Failed to read " + path_text(path) + ": " + std::string(error), where);
}

// How many byte values of each side an equality failure lists.
constexpr std::size_t listed_bytes = 32;

}  // namespace

std::filesystem::path golden_dir() {
    return std::filesystem::path(build_settings::project_root()) / "tests/golden/live";
}

std::string read_golden_stdout(std::string_view case_name, std::source_location where) {
    const auto path = golden_file(case_name, ".stdout");
    // Not const, so that the bytes can be moved into the return value.
    FileRead read = read_file(path);
    if (!read.error.empty()) fail_read(path, read.error, where);
    return std::move(read.bytes);
}

std::int32_t read_golden_exitcode(std::string_view case_name, std::source_location where) {
    const auto path = golden_file(case_name, ".exitcode");
    const FileRead read = read_file(path);
    if (!read.error.empty()) fail_read(path, read.error, where);
    // A file that is read but badly encoded gets the same "Failed to read" wording as one that
    // cannot be opened.
    if (!is_valid_utf8(read.bytes)) fail_read(path, "stream did not contain valid UTF-8", where);
    // Trimming lets the file end with a newline: "2\n" gives 2.
    const auto parsed = parse_i32(trim_white_space(read.bytes));
    if (const auto* error = std::get_if<IntParseError>(&parsed)) {
        stop_check("Golden exit code in " + path_text(path) +
                       " does not parse: " + std::string(to_string(*error)),
                   where);
    }
    return std::get<std::int32_t>(parsed);
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ByteString.
void PrintTo(const ByteString& value, std::ostream* out) {
    // The first values only: the quoted text and the diff in the failure's trace show the rest.
    const std::string_view bytes = value.bytes;
    // With 40 bytes, 32 are listed and the closing part says "8 more".
    const std::size_t listed = std::min(bytes.size(), listed_bytes);
    *out << bytes.size() << " bytes {";
    // The longest piece, such as ", 0xFF", has 6 characters and a terminator, which fits in 8.
    std::array<char, 8> hex{};
    for (std::size_t i = 0; i < listed; ++i) {
        // The cast to unsigned char matters where char is signed: a byte such as 0xE2 would
        // otherwise widen to a negative int and print as 0xFFFFFFE2.
        std::snprintf(hex.data(), hex.size(), "%s0x%02X", i == 0 ? " " : ", ",
                      static_cast<unsigned char>(bytes[i]));
        *out << hex.data();
    }
    if (listed < bytes.size()) *out << ", ... " << bytes.size() - listed << " more";
    *out << (bytes.empty() ? "}" : " }");
}

std::string describe_difference(std::string_view actual, std::string_view expected) {
    if (actual == expected) return {};
    // The form with both end iterators stops at the end of the shorter side. For "abc" against
    // "abcd" the offset is 3, the length of the shorter text.
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(mismatch.first - actual.begin());
    std::ostringstream out;
    out << "stdout differs from the golden file at byte " << offset << " (tool: " << actual.size()
        << " bytes, golden: " << expected.size() << " bytes)\n"
        << show_stream("tool's stdout", actual) << "\n"
        << show_stream("golden stdout", expected);
    return out.str();
}

FailureDetails golden_stdout_details(std::string_view case_name, std::string_view actual,
                                     std::string_view expected) {
    const std::string golden_path = path_text(golden_file(case_name, ".stdout"));
    FailureDetails details;
    details.shows_stdout = true;
    // The argument order changes between the two calls: the difference takes the tool's bytes
    // first, while the diff takes the golden text first so that its lines are the removed ones.
    details.lead =
        describe_difference(actual, expected) + "\n" +
        unified_diff(expected, actual, "golden " + golden_path, "tool's stdout") +
        "\naccept the tool's stdout as golden: " +
        path_text(std::filesystem::path(build_settings::project_root()) / "scripts/bless-goldens") +
        " --write " + std::string(case_name);
    return details;
}

}  // namespace golden_live

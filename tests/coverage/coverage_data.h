// Line and branch counts of one run of the tool, as gcovr's JSON report gives them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace coverage {

struct LineCounts {
    bool code = false;  ///< gcovr counts the line ("gcovr/noncode" is false)
    std::uint64_t count = 0;
    std::vector<std::uint64_t> branches;  ///< how often each branch was taken, in gcov's order
};

struct FileCounts {
    std::map<int, LineCounts> lines;
    std::map<int, std::string> function_starts;  ///< first line -> gcov's demangled name
};

/// Each source file (relative to the report's root, '/'-separated) and its counts.
using RunCounts = std::map<std::string, FileCounts>;

/// Reads gcovr's --json output; throws std::runtime_error naming `shown` when it is no such
/// report.
RunCounts parse_gcovr_json(std::string_view text, const std::string& shown);
RunCounts read_gcovr_json(const std::filesystem::path& path);

/// The whole of a file's bytes; throws std::runtime_error naming it when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace coverage

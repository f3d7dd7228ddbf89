// Reading gcovr's JSON report of one run.
#include "coverage_data.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace coverage {

RunCounts parse_gcovr_json(std::string_view text, const std::string& shown) {
    RunCounts counts;
    try {
        const auto report = nlohmann::json::parse(text);
        for (const auto& file : report.at("files")) {
            // The entry is made even if the file lists no lines, so build_report does not take the
            // file for one that was not built.
            FileCounts& into = counts[file.at("file").get<std::string>()];
            for (const auto& line : file.at("lines")) {
                LineCounts& counted = into.lines[line.at("line_number").get<int>()];
                // A line without the "gcovr/noncode" key counts as code.
                counted.code = !line.value("gcovr/noncode", false);
                counted.count = line.at("count").get<std::uint64_t>();
                for (const auto& branch : line.at("branches")) {
                    counted.branches.push_back(branch.at("count").get<std::uint64_t>());
                }
            }
            for (const auto& function : file.value("functions", nlohmann::json::array())) {
                // If two functions start on the same line, emplace keeps the first name.
                into.function_starts.emplace(function.at("lineno").get<int>(),
                                             function.at("name").get<std::string>());
            }
        }
    } catch (const nlohmann::json::exception& error) {
        // Broken JSON, a missing key and a value of the wrong type all arrive as this one
        // exception type, so callers need to handle only runtime_error.
        throw std::runtime_error(shown + ": not a gcovr JSON report (" + error.what() + ")");
    }
    return counts;
}

RunCounts read_gcovr_json(const std::filesystem::path& path) {
    return parse_gcovr_json(read_text_file(path), path.string());
}

std::string read_text_file(const std::filesystem::path& path) {
    // Binary mode keeps Windows from changing line ends, so the bytes stay as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot read");
    std::ostringstream bytes;
    // An empty file sets the output stream's fail bit here, but the result is still the empty
    // string, so it is no error.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

}  // namespace coverage

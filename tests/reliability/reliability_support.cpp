// The reliability tests' shared helpers: commands, sanitizer-watching runs, files and counts.
#include "reliability_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "tool_run.h"

namespace reliability {

// Builds commands for child programs, runs them, and reads test sizes and whole files. A command
// goes from live() through an optional wrapped() into run_checked(), which hands the result back
// for the test to judge.
golden_live::Command live(const std::filesystem::path& home,
                          const std::vector<std::string>& words) {
    golden_live::Command command = golden_live::live_command(home);
    command.arguments.insert(command.arguments.end(), words.begin(), words.end());
    return command;
}

golden_live::RunResult run_checked(const golden_live::Command& command) {
    golden_live::RunResult result = golden_live::run_process(command);
    const std::string_view err = result.stderr_bytes.view();
    // EXPECT rather than ASSERT, since ASSERT needs a void function; the result is returned even
    // after a report.
    EXPECT_EQ(err.find("Sanitizer"), std::string_view::npos) << err;
    return result;
}

golden_live::Command wrapped(const std::string& wrapper, const std::string& setting,
                             golden_live::Command command) {
    // The program has to join the arguments before it is overwritten: program P with {a} becomes
    // the wrapper with {setting, P, a}.
    command.arguments.insert(command.arguments.begin(), {setting, command.program});
    command.program = wrapper;
    return command;
}

int scaled_count(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    const int parsed = std::atoi(value);
    // Non-numeric text parses as 0, so it gets the fallback just as 0 and negative numbers do.
    return parsed > 0 ? parsed : fallback;
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before a
    // caller reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace reliability

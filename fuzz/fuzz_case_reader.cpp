// libFuzzer target for the case reader and the transcript reader. Properties: no input crashes
// either; every case the reader accepts keeps each fixture, directory, mode and expected path
// inside the home, gives links a target and sized files a fill and at most 1 GiB, sets no mode
// on a link and none above 07777, names only known platforms, waits at most an hour before its
// signal (and never for KILL to be handled), keeps a time limit above 0 and at most an hour, makes
// only known system calls fail with known errnos (and then runs on Linux alone, without a signal)
// and expects to fail only at an expectation it has; a transcript's known bug marks a command that
// shows a status and output, with a reason; every error names the file and a place within the
// input. The same holds of the text read as a folder's defaults, which keeps what it gives
// inside the home and never takes a case that makes calls fail off Linux.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "case_file.h"
#include "transcript.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

std::uint32_t line_count(std::string_view text) {
    std::uint32_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

void check_error(const golden_live::FormatError& error, std::string_view text) {
    if (error.file != "fuzz.toml" && error.file != "fuzz.md") fail();
    if (error.line > line_count(text)) fail();
    if (error.text().rfind(error.file, 0) != 0) fail();
}

bool known_platform(std::string_view name) {
    const auto& names = golden_live::platform_names;
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool within_an_hour(std::chrono::milliseconds limit) {
    return limit.count() > 0 && limit <= std::chrono::hours(1);
}

// Whether the expectation a case expects to fail is one it has.
bool has_expectation(const golden_live::CaseFile& c) {
    const std::string& name = c.expected_failure->expectation;
    if (name == "status") return true;
    if (name == "stdout") return c.stdout_text.has_value();
    if (name == "stderr") return c.stderr_text.has_value();
    if (name == "json") return c.json.value.has_value();
    if (name == "json_absent") return !c.json_absent.value.empty();
    if (std::any_of(c.expected_directories.begin(), c.expected_directories.end(),
                    [&](const auto& directory) { return name == "directories." + directory.path; }))
        return true;
    return std::any_of(c.expected_files.begin(), c.expected_files.end(),
                       [&](const auto& file) { return name == "files." + file.path; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    golden_live::CaseSiblings siblings;
    if (size > 0 && data[0] == '#') siblings.stdout_text = "sibling\n";
    auto parsed = golden_live::parse_case(text, "fuzz.toml", siblings);
    if (const auto* error = std::get_if<golden_live::FormatError>(&parsed)) {
        check_error(*error, text);
    } else {
        const auto& case_file = std::get<golden_live::CaseFile>(parsed);
        using Kind = golden_live::FileFixture::Kind;
        for (const auto& file : case_file.files) {
            if (!golden_live::is_home_relative(file.path)) fail();
            if (file.kind == Kind::link && (file.text.empty() || file.mode)) fail();
            if (file.kind == Kind::sized &&
                (file.fill.empty() || file.size > golden_live::max_fixture_size))
                fail();
            if (file.mode && *file.mode > 07777) fail();
        }
        for (const auto& mode : case_file.modes)
            if (!golden_live::is_home_relative(mode.path) || mode.mode > 07777) fail();
        for (const auto& path : case_file.directories)
            if (!golden_live::is_home_relative(path)) fail();
        for (const auto& file : case_file.expected_files)
            if (!golden_live::is_home_relative(file.path)) fail();
        if (case_file.cwd && !case_file.cwd->empty() &&
            !golden_live::is_home_relative(*case_file.cwd))
            fail();
        for (const auto& platform : case_file.platforms.value)
            if (!known_platform(platform)) fail();
        if (case_file.signal && case_file.signal->after > std::chrono::hours(1)) fail();
        if (case_file.signal && case_file.signal->until_handled &&
            !golden_live::can_be_handled(case_file.signal->signal))
            fail();
        if (case_file.time_limit.value && !within_an_hour(*case_file.time_limit.value)) fail();
        for (const auto& directory : case_file.expected_directories) {
            if (!golden_live::is_home_relative(directory.path)) fail();
            for (const auto& name : directory.names)
                if (!golden_live::is_home_relative(name) || name.find('/') != std::string::npos)
                    fail();
        }
        for (const auto& call : case_file.fail.value) {
            if (!golden_live::is_failable_system_call(call.call) ||
                !golden_live::is_known_errno_name(call.error) ||
                call.at > golden_live::last_countable_call ||
                (!call.in.empty() && !golden_live::is_home_relative(call.in)))
                fail();
        }
        if (!case_file.fail.value.empty() &&
            (case_file.signal || case_file.platforms.value != std::vector<std::string>{"linux"}))
            fail();
        if (case_file.expected_failure && !has_expectation(case_file)) fail();
    }
    // The same text as a folder's defaults, given to a case that makes a call fail and to one
    // that does not.
    auto settings = golden_live::parse_folder_settings(text, "fuzz.toml");
    if (const auto* error = std::get_if<golden_live::FormatError>(&settings)) {
        check_error(*error, text);
    } else {
        const auto& folder = std::get<golden_live::FolderSettings>(settings);
        for (const auto& file : folder.files)
            if (!golden_live::is_home_relative(file.path) || file.file != "fuzz.toml") fail();
        for (const auto& platform : folder.platforms.value)
            if (!known_platform(platform)) fail();
        if (folder.time_limit.value && !within_an_hour(*folder.time_limit.value)) fail();
        for (const auto& [name, value] : folder.env)
            if (name.empty() || name.find('=') != std::string::npos) fail();
        for (const char* base : {"args = []\n",
                                 "args = []\nfail = [{ call = \"fsync\", errno = "
                                 "\"EIO\", at = 1 }]\n"}) {
            auto read = golden_live::parse_case(base, "base.toml");
            auto* plain = std::get_if<golden_live::CaseFile>(&read);
            if (plain == nullptr) fail();
            const bool fails_calls = !plain->fail.value.empty();
            golden_live::inherit_folder_settings(*plain, {folder});
            if (fails_calls && plain->platforms.value != std::vector<std::string>{"linux"}) fail();
            if (!fails_calls && plain->platforms.value != folder.platforms.value) fail();
            if (plain->files.size() != folder.files.size()) fail();
        }
    }
    auto transcript = golden_live::parse_transcript(text, "fuzz.md");
    if (const auto* error = std::get_if<golden_live::FormatError>(&transcript)) {
        check_error(*error, text);
    } else {
        for (const auto& command : std::get<golden_live::Transcript>(transcript).commands) {
            for (const auto& platform : command.platforms)
                if (!known_platform(platform)) fail();
            if (!command.input.empty() && command.input.back() != '\n') fail();
            if (command.time_limit && !within_an_hour(*command.time_limit)) fail();
            if (command.expected_failure &&
                (command.expected_failure->reason.empty() ||
                 command.expected_failure->line != command.block_line ||
                 command.action == golden_live::TranscriptAction::background ||
                 command.action == golden_live::TranscriptAction::kill))
                fail();
        }
    }
    return 0;
}

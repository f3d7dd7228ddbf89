// The sandbox home: creation, the settings file, and removal that never leaves the sandbox.
#include "sandbox_home.h"

#include <array>
#include <cstdio>
#include <utility>

#include "check_failure.h"
#include "platform.h"
#include "tool_run.h"

namespace golden_live {
namespace {

// Appends one byte of a JSON string. A backslash is not escaped here, so the caller must replace
// it first, as settings_json does. The byte is compared as unsigned because a signed char would
// put UTF-8 bytes from 0x80 up below 0x20 and escape them.
void append_json_escaped(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
        out += "\\\"";
    } else if (byte < 0x20 || byte == 0x7F) {
        std::array<char, 7> escaped{};
        std::snprintf(escaped.data(), escaped.size(), "\\u%04X", byte);
        out += escaped.data();
    } else {
        out += c;
    }
}

}  // namespace

SandboxHome::SandboxHome() {
    std::string error;
    auto made = make_temp_directory("golden_live", error);
    if (!made) stop_check("cannot create a sandbox home: " + error);
    // A relative TMPDIR is taken from the suite's working directory: the tool runs elsewhere,
    // and its HOME must name the sandbox wherever it runs.
    std::error_code absolute_error;
    path_ = std::filesystem::absolute(*made, absolute_error);
    // On an error `absolute` returns an empty path, which the destructor takes for nothing to
    // remove, so the path as made is put back.
    if (absolute_error) path_ = std::move(*made);
    // Read once, so that describe() and the destructor agree even if the variable changes
    // meanwhile.
    keep_when_failed_ = environment_variable("GOLDEN_LIVE_KEEP_SANDBOX") == "1";
    // The count so far is the baseline: failures from before this sandbox existed do not keep it.
    failures_before_ = failures_recorded_on_this_thread();
    // Registered last, when the fields that describe() reads are set.
    add_trace_source(*this);
}

// The source's path is emptied explicitly, since a moved-from path has no guaranteed value; empty
// tells its destructor and describe() to do nothing. The baseline comes along, so a failure from
// before the move still counts.
SandboxHome::SandboxHome(SandboxHome&& other) noexcept
    : TraceSource(other),
      path_(std::exchange(other.path_, {})),
      keep_when_failed_(other.keep_when_failed_),
      failures_before_(other.failures_before_) {
    replace_trace_source(other, *this);
}

SandboxHome::~SandboxHome() {
    // Withdrawn before anything else, so that no later trace asks an object that is going away.
    withdraw_trace_source(*this);
    if (path_.empty()) return;
    const bool failed = failures_recorded_on_this_thread() != failures_before_;
    if (failed && keep_when_failed_) return;
    (void)remove_tree(path_);
}

void SandboxHome::describe(const FailureDetails& /*details*/, std::string& trace) const {
    if (path_.empty()) return;
    if (keep_when_failed_) {
        append_trace_line(trace, "sandbox kept: " + path_text(path_));
    } else {
        append_trace_line(trace,
                          "sandbox: removed when the check ends (GOLDEN_LIVE_KEEP_SANDBOX=1 "
                          "keeps a failed check's)");
    }
}

// The path is escaped once and used twice: C:\b\t gives C:/b/t for VANTLE and C:/b/t live for
// LIVE.
std::string settings_json(std::string_view tool_path) {
    std::string path;
    path.reserve(tool_path.size());
    for (const char c : tool_path) {
        if (c == '\\') {
            path += '/';
        } else {
            append_json_escaped(path, c);
        }
    }
    return R"({"env":{"VANTLE":")" + path + R"(","LIVE":")" + path + R"( live"},"hooks":{}})";
}

SandboxHome setup_home() {
    SandboxHome home;
    const std::filesystem::path claude = home.path() / ".claude";
    std::error_code error;
    std::filesystem::create_directories(claude, error);
    if (error) stop_check("cannot create directory " + path_text(claude) + ": " + error.message());
    const std::filesystem::path settings = claude / "settings.json";
    const std::string written = write_whole_file(settings, settings_json(tool_binary()));
    if (!written.empty()) stop_check("cannot write " + path_text(settings) + ": " + written);
    // Returned in place or through the move constructor, which keeps a single owner of the
    // directory.
    return home;
}

}  // namespace golden_live

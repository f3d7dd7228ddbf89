// The sandbox home: creation, the settings file, and removal that never leaves the sandbox.
#include "sandbox_home.h"

#include <array>
#include <cstdio>
#include <utility>

#include "check_failure.h"
#include "failure_context.h"
#include "platform.h"
#include "tool_command.h"

namespace golden_live {
namespace {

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
    if (absolute_error) path_ = std::move(*made);
    previous_ = std::exchange(live_on_thread::sandbox(), this);
}

SandboxHome::SandboxHome(SandboxHome&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      kept_(other.kept_),
      previous_(std::exchange(other.previous_, nullptr)) {
    if (live_on_thread::sandbox() == &other) live_on_thread::sandbox() = this;
}

SandboxHome::~SandboxHome() {
    if (live_on_thread::sandbox() == this) live_on_thread::sandbox() = previous_;
    if (!path_.empty() && !kept_) (void)remove_tree(path_);
}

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
    return home;
}

}  // namespace golden_live

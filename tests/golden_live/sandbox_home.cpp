// The sandbox home: creation, the settings file, and removal that never leaves the sandbox.
#include "sandbox_home.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "check_failure.h"
#include "files.h"
#include "tool_command.h"

namespace golden_live {
namespace {

bool remove_directory_contents(int dir_fd) noexcept;

// Removes one entry of the directory `dir_fd`; a directory is emptied through a descriptor
// opened with O_NOFOLLOW, so a symbolic link is only ever unlinked, never entered.
bool remove_entry(int dir_fd, const char* name, bool opened_up = false) noexcept {
    if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    const int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
        // A directory we may not search: open it up (it is ours) and try once more.
        if (errno != EACCES || opened_up || ::fchmodat(dir_fd, name, S_IRWXU, 0) != 0) {
            return false;
        }
        return remove_entry(dir_fd, name, true);
    }
    const bool emptied = remove_directory_contents(child);
    ::close(child);
    return emptied && ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0;
}

bool remove_directory_contents(int dir_fd) noexcept {
    struct stat info {};
    // Removing entries needs write and search permission on the directory itself.
    if (::fstat(dir_fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
        (void)::fchmod(dir_fd, info.st_mode | S_IRWXU);
    }
    const int list_fd = ::dup(dir_fd);
    if (list_fd < 0) return false;
    DIR* dir = ::fdopendir(list_fd);
    if (dir == nullptr) {
        ::close(list_fd);
        return false;
    }
    bool all_removed = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        all_removed = remove_entry(dir_fd, entry->d_name) && all_removed;
    }
    ::closedir(dir);
    return all_removed;
}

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
    std::error_code error;
    // A relative TMPDIR is taken from the suite's working directory: the tool runs elsewhere,
    // and its HOME must name the sandbox wherever it runs.
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (!error) temp = std::filesystem::absolute(temp, error);
    if (error) stop_check("cannot find the temporary directory: " + error.message());
    std::string pattern = (temp / "golden_live-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        stop_check("cannot create a sandbox home under " + temp.string() + ": " +
                   std::generic_category().message(errno));
    }
    path_ = pattern;
}

SandboxHome::SandboxHome(SandboxHome&& other) noexcept : path_(std::exchange(other.path_, {})) {}

SandboxHome::~SandboxHome() {
    if (!path_.empty()) (void)remove_tree(path_);
}

bool remove_tree(const std::filesystem::path& root) noexcept {
    const std::filesystem::path parent = root.parent_path().empty() ? "." : root.parent_path();
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return false;
    const bool removed = remove_entry(parent_fd, root.filename().c_str());
    ::close(parent_fd);
    return removed;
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
    make_directories(claude);
    write_file(claude / "settings.json", settings_json(tool_binary()));
    return home;
}

}  // namespace golden_live

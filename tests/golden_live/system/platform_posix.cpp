// The suite's file-system and environment facilities on POSIX systems (Linux and macOS).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform.h"
#include "text.h"

extern char** environ;

namespace golden_live {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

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
    const int list_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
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

}  // namespace

std::optional<std::filesystem::path> make_temp_directory(std::string_view prefix,
                                                         std::string& error) {
    std::error_code temp_error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(temp_error);
    if (temp_error) {
        error = "cannot find the temporary directory: " + temp_error.message();
        return std::nullopt;
    }
    // The folder is named by the path the system reports for it: a process that asks for its
    // working directory, or a tracer that names a descriptor's file, sees no link.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(temp.c_str(), nullptr),
                                                         &std::free);
    if (resolved == nullptr) {
        error =
            "cannot resolve the temporary directory " + temp.string() + ": " + errno_text(errno);
        return std::nullopt;
    }
    const std::filesystem::path real_temp(resolved.get());
    std::string pattern = (real_temp / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a directory under " + real_temp.string() + ": " + errno_text(errno);
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

bool remove_tree(const std::filesystem::path& root) noexcept {
    const std::filesystem::path parent = root.parent_path().empty() ? "." : root.parent_path();
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return false;
    const bool removed = remove_entry(parent_fd, root.filename().c_str());
    ::close(parent_fd);
    return removed;
}

namespace {

// Writes all of `bytes` to `fd`; 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Creates or truncates `path` and hands its descriptor to `write` (which gives 0 or an errno),
// then closes it; the system's description of the first failure, or an empty string.
template <typename Write>
std::string write_file(const std::filesystem::path& path, Write write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno_text(errno);
    if (const int error = write(fd); error != 0) {
        ::close(fd);
        return errno_text(error);
    }
    if (::close(fd) != 0) return errno_text(errno);
    return {};
}

}  // namespace

std::string write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_file(path, [bytes](int fd) { return write_all(fd, bytes); });
}

std::string write_repeated_file(const std::filesystem::path& path, std::uint64_t size,
                                std::string_view fill) {
    if (fill.empty()) return errno_text(EINVAL);
    // Whole copies of the fill, so that every piece starts where the fill does.
    std::string piece;
    while (piece.size() < (std::size_t{1} << 20) && piece.size() < size) piece += fill;
    return write_file(path, [&](int fd) {
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            if (const int error = write_all(fd, std::string_view(piece).substr(0, n)); error != 0)
                return error;
            left -= n;
        }
        return 0;
    });
}

std::string make_symbolic_link(const std::filesystem::path& link, std::string_view target) {
    if (::symlink(std::string(target).c_str(), link.c_str()) != 0) return errno_text(errno);
    return {};
}

std::string make_fifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) return errno_text(errno);
    return {};
}

std::string set_mode(const std::filesystem::path& path, std::uint32_t mode) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno_text(errno);
    if (S_ISLNK(info.st_mode)) return "is a symbolic link, which has no mode of its own";
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return errno_text(errno);
    return {};
}

bool runs_as_superuser() noexcept { return ::geteuid() == 0; }

std::string read_whole_file(const std::filesystem::path& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    std::string error;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno_text(errno);
            bytes.clear();
            break;
        }
    }
    ::close(fd);
    return error;
}

std::optional<std::string> environment_variable(const char* name) {
    // getenv only reads; no check ever sets a variable of the suite's own environment.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (!name.empty() && is_valid_utf8(name)) names.emplace_back(name);
    }
    return names;
}

bool stdin_is_terminal() noexcept { return ::isatty(STDIN_FILENO) == 1; }

bool stdout_is_terminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

bool show_powershell_commands() noexcept { return false; }

std::string_view platform_name() noexcept {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__FreeBSD__)
    return "freebsd";
#elif defined(__OpenBSD__)
    return "openbsd";
#elif defined(__NetBSD__)
    return "netbsd";
#else
    return "posix";
#endif
}

bool is_posix_platform() noexcept { return true; }

std::string_view executable_suffix() noexcept { return ""; }

}  // namespace golden_live

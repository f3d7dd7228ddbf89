// File-system steps of the checks, with failures that carry the system's description.
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "check_failure.h"
#include "text.h"

namespace golden_live {
namespace {

// Creates directories and reads and writes whole files for the checks through POSIX calls and
// std::filesystem. read_file reports a failure in its result and leaves the decision to the
// caller, while the other functions stop the check with the path and the system's description.
// read_utf8_file builds on read_file and adds the encoding test.
std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

void make_directories(const std::filesystem::path& path) {
    std::error_code error;
    // Missing parents are created as well, and a directory that already exists is not an error.
    std::filesystem::create_directories(path, error);
    if (error) stop_check("cannot create directory " + path.string() + ": " + error.message());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Earlier content is dropped. O_CLOEXEC keeps the descriptor out of programs the suite
    // executes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) stop_check("cannot write " + path.string() + ": " + errno_text(errno));
    // One write may take only part of the data: if 5 of 12 bytes go out, the next round sends the
    // other 7. Empty input skips the loop and leaves an empty file.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved at once because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            stop_check("cannot write " + path.string() + ": " + errno_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some systems report a delayed write error only at close, so its result counts as part of the
    // write.
    if (::close(fd) != 0) stop_check("cannot write " + path.string() + ": " + errno_text(errno));
}

FileRead read_file(const std::filesystem::path& path) {
    FileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno_text(errno);
        return result;
    }
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            result.bytes.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.error = errno_text(errno);
            // Bytes read before the error are dropped, so a result with an error never carries
            // partial content.
            result.bytes.clear();
            break;
        }
    }
    ::close(fd);
    return result;
}

std::string read_utf8_file(const std::filesystem::path& path) {
    FileRead read = read_file(path);
    if (!read.error.empty()) stop_check("cannot read " + path.string() + ": " + read.error);
    if (!is_valid_utf8(read.bytes)) {
        stop_check("cannot read " + path.string() + ": stream did not contain valid UTF-8");
    }
    // A member of a local is not moved implicitly on return, so std::move is needed to avoid a
    // copy.
    return std::move(read.bytes);
}

}  // namespace golden_live

// File-system steps of the checks and cases. A name ending in `_or_stop` stops the check with
// the system's description when the step fails, and carries no message of its own: the step and
// its path show as a trace line, and the failure names the caller's line (`where`). The others
// return the error, as the platform layer does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace golden_live {

/// Creates a directory with its missing parents; one that exists already is fine.
void make_directories_or_stop(const std::filesystem::path& path,
                              std::source_location where = std::source_location::current());

/// Writes `bytes` as the file's whole content, creating or truncating it.
void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes,
                        std::source_location where = std::source_location::current());

/// Writes a file of `size` bytes, `fill` repeated and cut at the size, a piece at a time.
void write_repeated_file_or_stop(const std::filesystem::path& path, std::uint64_t size,
                                 std::string_view fill,
                                 std::source_location where = std::source_location::current());

/// Makes a symbolic link at `link` to `target` as written (POSIX systems).
void make_symbolic_link_or_stop(const std::filesystem::path& link, std::string_view target,
                                std::source_location where = std::source_location::current());

/// Makes a named pipe at `path` (POSIX systems).
void make_fifo_or_stop(const std::filesystem::path& path,
                       std::source_location where = std::source_location::current());

/// Sets the mode of the file or folder at `path`, never of a link (POSIX systems).
void set_mode_or_stop(const std::filesystem::path& path, std::uint32_t mode,
                      std::source_location where = std::source_location::current());

/// Reads a whole file as bytes, or returns the system's description of why it cannot.
struct FileRead {
    std::string bytes;
    std::string error;  ///< empty on success
};
FileRead read_file(const std::filesystem::path& path);

/// Reads a whole file as strict UTF-8 text; stops the check when it cannot be read or is not
/// valid UTF-8.
std::string read_utf8_file_or_stop(const std::filesystem::path& path,
                                   std::source_location where = std::source_location::current());

}  // namespace golden_live

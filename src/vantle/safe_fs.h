// File-system primitives for the store: no symlink following, atomic writes, 0700/0600 modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vantle {

/// Owns a file descriptor and closes it on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release();

  private:
    int fd_ = -1;
};

enum class FsErrc {
    not_found,    ///< the file or one of its directories does not exist
    exists,       ///< create-only write found the name taken
    symlink,      ///< a symbolic link sits where the store expects a file or directory
    not_regular,  ///< something other than a regular file sits at the name
    system,       ///< any other failure; the message carries the errno text
};
using FsError = Failure<FsErrc>;
template <typename T>
using FsResult = Result<T, FsError>;

/// Opens `home` (made with mode 0700 if missing and `create`), then each of `parts` beneath it
/// with O_NOFOLLOW. Without `create` a missing directory is FsErrc::not_found.
FsResult<UniqueFd> open_store_dir(const std::filesystem::path& home,
                                  const std::vector<std::string>& parts, bool create);

/// Reads a regular file in `dir` without following a symlink at `name`.
FsResult<std::string> read_file_at(int dir, const std::string& name,
                                   const std::filesystem::path& shown);

enum class WriteMode { replace, create_new };

/// Writes `bytes` to a unique temporary file beside `name`, fsyncs it, then renames it over
/// `name` (replace) or hard-links it to `name` so an existing file is never touched
/// (create_new), and fsyncs the directory. On failure the temporary file is removed.
FsResult<Unit> write_file_at(int dir, const std::string& name, std::string_view bytes,
                             WriteMode mode, const std::filesystem::path& shown);

/// Removes the regular file `name`; yields false when there was none.
FsResult<bool> remove_file_at(int dir, const std::string& name, const std::filesystem::path& shown);

struct DirEntry {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  ///< seconds since the epoch
};

/// The regular files directly in `dir` (symlinks and everything else are left out).
FsResult<std::vector<DirEntry>> list_regular_files(int dir, const std::filesystem::path& shown);

/// Current time in whole seconds since the epoch.
std::int64_t now_seconds();

}  // namespace vantle

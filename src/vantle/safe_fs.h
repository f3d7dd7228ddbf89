// File-system primitives for the store: no symlink following, atomic writes, 0700/0600 modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace vantle {

/// An open store directory: a descriptor on POSIX, a handle (which keeps the directory from being
/// renamed or replaced while it is open) and its path on Windows. Closed on destruction.
class StoreDir {
  public:
    StoreDir() = default;
    StoreDir(std::intptr_t native, std::filesystem::path path)
        : native_(native), path_(std::move(path)) {}
    StoreDir(StoreDir&& other) noexcept
        : native_(std::exchange(other.native_, invalid)), path_(std::move(other.path_)) {}
    StoreDir& operator=(StoreDir&&) = delete;
    StoreDir(const StoreDir&) = delete;
    StoreDir& operator=(const StoreDir&) = delete;
    ~StoreDir();

    static constexpr std::intptr_t invalid = -1;
    [[nodiscard]] std::intptr_t native() const { return native_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::intptr_t native_ = invalid;
    std::filesystem::path path_;
};

enum class FsErrc {
    not_found,    ///< the file or one of its directories does not exist
    exists,       ///< create-only write found the name taken
    symlink,      ///< a symbolic link sits where the store expects a file or directory
    not_regular,  ///< something other than a regular file sits at the name
    too_large,    ///< a file beyond the size the caller accepts
    system,       ///< any other failure; the message carries the system's text
};
using FsError = Failure<FsErrc>;
template <typename T>
using FsResult = Result<T, FsError>;

/// Opens `home` (made with mode 0700 if missing and `create`), then each of `parts` beneath it,
/// never through a symbolic link (or other reparse point). Without `create` a missing directory
/// is FsErrc::not_found.
FsResult<StoreDir> open_store_dir(const std::filesystem::path& home,
                                  const std::vector<std::string>& parts, bool create);

/// Reads a regular file in `dir` without following a symlink at `name`.
FsResult<std::string> read_file_at(const StoreDir& dir, const std::string& name,
                                   const std::filesystem::path& shown);

enum class WriteMode { replace, create_new };

/// Writes `bytes` to a unique temporary file beside `name`, flushes it to the disk, then moves it
/// over `name` (replace) or to `name` only if nothing is there (create_new: Linux renames it
/// without replacing, other POSIX systems and file systems that cannot hard-link it,
/// Windows moves without replacing), so an existing file is never touched, and makes the
/// directory entry durable. On failure the temporary file is removed.
FsResult<Unit> write_file_at(const StoreDir& dir, const std::string& name, std::string_view bytes,
                             WriteMode mode, const std::filesystem::path& shown);

/// Removes the regular file `name`; yields false when there was none.
FsResult<bool> remove_file_at(const StoreDir& dir, const std::string& name,
                              const std::filesystem::path& shown);

struct DirEntry {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  ///< seconds since the epoch
};

/// The regular files directly in `dir` (symlinks and everything else are left out).
FsResult<std::vector<DirEntry>> list_regular_files(const StoreDir& dir,
                                                   const std::filesystem::path& shown);

/// open_store_dir without creating anything, for readers to whom a missing store is an empty
/// one: no directory (nullopt) when `home` or one of `parts` does not exist.
FsResult<std::optional<StoreDir>> open_existing_store_dir(const std::filesystem::path& home,
                                                          const std::vector<std::string>& parts);

/// A store directory opened by open_existing_store_dir, kept open to read its files, and the
/// regular files in it; no directory and no files when it is missing.
struct StoreListing {
    std::optional<StoreDir> dir;
    std::vector<DirEntry> files;
};
FsResult<StoreListing> list_existing_store_dir(const std::filesystem::path& home,
                                               const std::vector<std::string>& parts);

/// Reads the regular file at `path` without following a symbolic link there and without
/// blocking on a FIFO. Errors: not_found, symlink, not_regular (the message says "directory" for
/// one), too_large beyond `max_bytes`, system; each message is the bare reason, without a path.
FsResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

/// A path from UTF-8 text, and a path shown as UTF-8 text (the same on POSIX; Windows converts).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

/// A unique suffix for temporary file names.
std::string random_suffix();

/// Current time in whole seconds since the epoch.
std::int64_t now_seconds();

}  // namespace vantle

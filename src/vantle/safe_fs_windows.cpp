// Store file-system primitives on Windows: nothing is opened through a reparse point (symbolic
// link or junction), writes go to a unique temporary file that is flushed and then moved into
// place with MoveFileExW, and an open store directory cannot be renamed or replaced.
#include <windows.h>

#include "safe_fs.h"
#include "windows_text.h"

namespace vantle {

using windows::system_message;
using windows::widen;

// Works on full paths, using open handles to keep a directory in place and to check what was
// really opened. open_store_dir goes down part by part through open_directory, and the StoreDir it
// returns holds the last handle until this destructor closes it. Both read calls share
// read_regular, which opens through open_itself and then collects the bytes in read_all. Errors
// come from GetLastError, which must be taken before any cleanup call can replace it.
// read_regular_file finally rewrites the messages so that they carry no path.
StoreDir::~StoreDir() {
    if (native_ != invalid) {
        ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    }
}

namespace {

// Windows uses the first code when the last name is absent and the second when a folder before it
// is. Both count as not found, both here and when a removal finds nothing.
bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FsError sys_error(const std::filesystem::path& shown, DWORD error) {
    return FsError{is_missing(error) ? FsErrc::not_found : FsErrc::system,
                   path_to_utf8(shown) + ": " + system_message(error)};
}

FsError link_error(const std::filesystem::path& shown, std::string_view what) {
    return FsError{FsErrc::symlink,
                   path_to_utf8(shown) + ": is a symbolic link; " + std::string(what)};
}

// The bit marks every reparse point, so junctions are refused along with symbolic links and get
// the same message.
bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

/// Owns a handle and closes it on destruction.
class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, so that is the empty
    // state here.
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  private:
    HANDLE handle_;
};

/// Opens the object at `path` itself, never what a reparse point there names. Sharing leaves
/// out FILE_SHARE_DELETE, so while it is open nobody renames, replaces or deletes it.
HANDLE open_itself(const std::filesystem::path& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS is required to get a handle to a directory at all, which is also
    // why read_regular can open one and must then reject it by its attributes.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

DWORD attributes_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes
                                                       : INVALID_FILE_ATTRIBUTES;
}

/// Opens a directory of the store, refusing a reparse point or anything else in its place.
FsResult<StoreDir> open_directory(const std::filesystem::path& path,
                                  const std::filesystem::path& shown) {
    UniqueHandle dir(open_itself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES));
    if (!dir.valid()) {
        return sys_error(shown, ::GetLastError());
    }
    const DWORD attributes = attributes_of(dir.get());
    // The failure value has all bits set and would pass for a link and a directory at once, so it
    // is ruled out before the bits are tested.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return sys_error(shown, ::GetLastError());
    }
    if (is_link(attributes)) {
        return link_error(shown, "refusing to follow it");
    }
    if (!is_directory(attributes)) {
        return FsError{FsErrc::not_regular, path_to_utf8(shown) + ": is not a directory"};
    }
    // Releasing the handle hands it to the StoreDir; otherwise the local owner would close it on
    // return. The real path is stored because later calls build file names from it.
    return StoreDir(reinterpret_cast<std::intptr_t>(dir.release()), path);
}

FsResult<std::string> read_all(HANDLE file, const std::filesystem::path& shown,
                               std::size_t max_bytes) {
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buf, sizeof buf, &n, nullptr)) {
            return sys_error(shown, ::GetLastError());
        }
        // A successful read of zero bytes is the end of the file, so an empty file gives an empty
        // string.
        if (n == 0) {
            return out;
        }
        out.append(buf, n);
        // The test follows each append, so a file of exactly max_bytes passes and one byte more
        // fails. The message has no path because read_regular_file passes this kind on unchanged.
        if (out.size() > max_bytes) {
            return FsError{FsErrc::too_large, "too large"};
        }
    }
}

/// Whether the nearest of `path`'s folders that exists is something else, a file: what POSIX
/// calls ENOTDIR, and Windows reports as a path not found.
bool passes_through_a_file(const std::filesystem::path& path) {
    // Climbs until something exists. For C:\a\b\c.txt with b a file, the first look finds b and
    // yields true; with a missing, the climb goes through C:\a\b and C:\a to C:\, a directory, and
    // yields false.
    for (std::filesystem::path at = path.parent_path();; at = at.parent_path()) {
        const DWORD attributes = ::GetFileAttributesW(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            return !is_directory(attributes);
        }
        // A root or an empty path has no parent further up, so without this stop the loop would
        // ask about the same path forever.
        if (!at.has_relative_path()) {
            return false;
        }
    }
}

/// Opens a regular file to read, refusing a reparse point or a directory.
FsResult<std::string> read_regular(const std::filesystem::path& path,
                                   const std::filesystem::path& shown, std::size_t max_bytes) {
    UniqueHandle file(open_itself(path, GENERIC_READ));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A file where one of its folders belongs is refused as POSIX refuses it, never read as
        // nothing there: the same words on every system.
        if ((error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) &&
            passes_through_a_file(path)) {
            return FsError{FsErrc::system, path_to_utf8(shown) + ": Not a directory"};
        }
        return sys_error(shown, error);
    }
    const DWORD attributes = attributes_of(file.get());
    if (is_link(attributes)) {
        return link_error(shown, "refusing to follow it");
    }
    if (is_directory(attributes)) {
        return FsError{FsErrc::not_regular, path_to_utf8(shown) + ": is not a regular file"};
    }
    // Devices and pipes can also be opened by name and carry no directory bit, so the handle's
    // type decides whether this is a file on disk.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FsError{FsErrc::not_regular, path_to_utf8(shown) + ": is not a regular file"};
    }
    return read_all(file.get(), shown, max_bytes);
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        // WriteFile takes a 32-bit count, so a larger size would be cut off by the cast. Pieces of
        // at most 1 MiB avoid that: 2.5 MiB goes out as 1, 1 and 0.5.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr)) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

}  // namespace

FsResult<StoreDir> open_store_dir(const std::filesystem::path& home,
                                  const std::vector<std::string>& parts, bool create) {
    if (create) {
        std::error_code ignored;
        // The error can be dropped because open_directory follows at once and reports whatever
        // keeps the home from being usable.
        std::filesystem::create_directories(home, ignored);
    }
    auto first = open_directory(home, home);
    if (!first) {
        return first.error();
    }
    // The folder reached so far; each step closes its parent's handle.
    std::optional<StoreDir> cur(std::move(first.value()));
    std::filesystem::path path = home;
    for (const auto& part : parts) {
        path /= path_from_utf8(part);
        // An existing name is accepted whatever it is; open_directory then refuses it if it is a
        // link or a file.
        if (create && !::CreateDirectoryW(path.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return sys_error(path, ::GetLastError());
        }
        auto next = open_directory(path, path);
        if (!next) {
            return next.error();
        }
        // The value was opened while the parent's handle was still held, and emplace destroys that
        // parent only now.
        cur.emplace(std::move(next.value()));
    }
    return std::move(*cur);
}

FsResult<std::string> read_file_at(const StoreDir& dir, const std::string& name,
                                   const std::filesystem::path& shown) {
    return read_regular(dir.path() / path_from_utf8(name), shown, std::string().max_size());
}

FsResult<Unit> write_file_at(const StoreDir& dir, const std::string& name, std::string_view bytes,
                             WriteMode mode, const std::filesystem::path& shown) {
    const std::filesystem::path target = dir.path() / path_from_utf8(name);
    // As on POSIX, this look only gives early, clear errors. For create_new, the move without the
    // replace flag is what protects an existing file.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (is_link(attributes)) {
            return link_error(shown, "refusing to write through it");
        }
        if (mode == WriteMode::create_new) {
            return FsError{FsErrc::exists, path_to_utf8(shown) + ": already exists"};
        }
        if (is_directory(attributes)) {
            return FsError{FsErrc::not_regular, path_to_utf8(shown) + ": is not a regular file"};
        }
    }

    std::filesystem::path tmp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = dir.path() / path_from_utf8("." + name + "." + random_suffix());
        // CREATE_NEW fails if the name is in use, and that alone is retried, up to 100 times.
        // Share mode 0 keeps others from opening the file while it is incomplete.
        created = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return sys_error(tmp, ::GetLastError());
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        return sys_error(tmp, ERROR_FILE_EXISTS);
    }
    UniqueHandle file(created);
    auto fail = [&](DWORD error) -> FsError {
        // The handle was opened without delete sharing, so it must be closed before DeleteFileW
        // can succeed. After a failed CloseHandle the owner is already empty and this step is
        // skipped.
        if (file.valid()) {
            ::CloseHandle(file.release());
        }
        ::DeleteFileW(tmp.c_str());
        return sys_error(shown, error);
    };
    // The data is flushed before the move, so the final name cannot come to stand for bytes that
    // never reached the disk.
    if (!write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
        return fail(::GetLastError());
    }
    // The file has to be closed before it is moved, since its own handle does not share the delete
    // access that a rename needs.
    if (!::CloseHandle(file.release())) {
        return fail(::GetLastError());
    }
    // Moving never follows a link at the target: one planted since the check above is replaced
    // (replace) or makes the move fail (create_new), its target untouched either way.
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (mode == WriteMode::replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(tmp.c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(tmp.c_str());
        if (mode == WriteMode::create_new &&
            (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            return FsError{FsErrc::exists, path_to_utf8(shown) + ": already exists"};
        }
        return sys_error(shown, error);
    }
    return Unit{};
}

FsResult<bool> remove_file_at(const StoreDir& dir, const std::string& name,
                              const std::filesystem::path& shown) {
    const std::filesystem::path target = dir.path() / path_from_utf8(name);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) {
            return false;
        }
        return sys_error(shown, error);
    }
    if (is_link(attributes)) {
        return link_error(shown, "refusing to touch it");
    }
    if (is_directory(attributes)) {
        return FsError{FsErrc::not_regular, path_to_utf8(shown) + ": is not a regular file"};
    }
    if (!::DeleteFileW(target.c_str())) {
        const DWORD error = ::GetLastError();
        // The file went away after the attributes were read, which counts as nothing to remove.
        if (is_missing(error)) {
            return false;
        }
        return sys_error(shown, error);
    }
    return true;
}

FsResult<std::vector<DirEntry>> list_regular_files(const StoreDir& dir,
                                                   const std::filesystem::path& shown) {
    std::vector<DirEntry> out;
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((dir.path() / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Even an empty folder normally lists its dot entries, but an empty drive root has none,
        // so finding no match means an empty result and not an error.
        if (error == ERROR_FILE_NOT_FOUND) {
            return out;
        }
        return sys_error(shown, error);
    }
    do {
        if (is_directory(entry.dwFileAttributes) || is_link(entry.dwFileAttributes)) {
            // In a do-while loop, continue jumps to the condition, so the next entry is still
            // fetched. This also drops the "." and ".." entries, which are directories.
            continue;
        }
        // FILETIME counts 100 ns ticks since 1601; the Unix epoch is 11644473600 s later.
        const auto ticks =
            (static_cast<std::uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
            entry.ftLastWriteTime.dwLowDateTime;
        // The size joins two 32-bit halves: high 1 and low 5 give 4294967301. For the time,
        // 116444736010000000 ticks divide to 11644473601 seconds, which becomes 1 after the shift.
        out.push_back(
            DirEntry{windows::narrow(entry.cFileName),
                     (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
                     static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600LL});
    } while (::FindNextFileW(search, &entry));
    // Read before FindClose, which could overwrite it. Running out of entries is the normal end;
    // any other code fails the whole listing, so a partial one is never returned.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        return sys_error(shown, error);
    }
    return out;
}

FsResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto read = read_regular(path, path, max_bytes);
    if (!read) {
        FsError error = read.error();
        // The caller words its own message around the bare reason.
        switch (error.kind) {
            case FsErrc::symlink:
                error.message = "is a symbolic link";
                break;
            case FsErrc::not_regular: {
                // read_regular uses one message for directories and other non-files, so the path
                // is looked up again to choose the wording.
                const DWORD attributes = ::GetFileAttributesW(path.c_str());
                error.message = attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes)
                                    ? "is a directory"
                                    : "is not a regular file";
                break;
            }
            case FsErrc::not_found:
            case FsErrc::system:
                // Keeps what follows the last colon and space: "C:\x.txt: Not a directory" becomes
                // "Not a directory". The drive's colon does not match, as no space follows it.
                error.message = error.message.substr(error.message.rfind(": ") + 2);
                break;
            default:
                break;
        }
        return error;
    }
    return read;
}

}  // namespace vantle

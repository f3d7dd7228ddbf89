// Store file-system primitives on POSIX, built on openat/renameat/linkat so no symlink is followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "safe_fs.h"

namespace vantle {

// Carries out the store's opens, reads, writes, removals and listings relative to open
// descriptors, so a directory swapped out by path cannot redirect a call already under way.
// open_store_dir walks down one part at a time and hands the last descriptor to a StoreDir; the
// other store calls borrow it through fd_of, and this destructor closes it. UniqueFd holds
// descriptors on the way, so early returns leak none. Failures travel as FsError built from errno,
// which has to be read before another call can overwrite it. read_regular_file stands apart: it
// takes a plain path and returns bare reasons.
StoreDir::~StoreDir() {
    if (native_ >= 0) {
        ::close(static_cast<int>(native_));
    }
}

namespace {

FsError sys_error(const std::filesystem::path& shown, int err) {
    return FsError{FsErrc::system, shown.string() + ": " + std::strerror(err)};
}

/// Explains why an O_NOFOLLOW open of `name` in `dir` failed with `err`.
FsError open_failure(int dir, const std::string& name, const std::filesystem::path& shown,
                     int err) {
    if (err == ENOENT) {
        return FsError{FsErrc::not_found, shown.string() + ": " + std::strerror(err)};
    }
    struct stat st {};
    // Opening a link with O_NOFOLLOW and O_DIRECTORY may report ELOOP or ENOTDIR depending on the
    // system, so the errno alone cannot tell a link from a plain file. Looking at the entry itself
    // settles which error kind the caller gets.
    if ((err == ELOOP || err == ENOTDIR) &&
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return FsError{FsErrc::symlink,
                           shown.string() + ": is a symbolic link; refusing to follow it"};
        }
        return FsError{FsErrc::not_regular, shown.string() + ": is not a directory"};
    }
    return sys_error(shown, err);
}

/// mkdir -p for the data home itself; every directory it makes gets mode 0700.
FsResult<Unit> make_home(const std::filesystem::path& home) {
    std::filesystem::path built;
    // Iterating an absolute path yields the root first: for /a/b the calls are mkdir on /, /a and
    // /a/b. Those already there answer EEXIST, which is accepted. A file in the way also passes
    // here and is caught when the caller opens the home as a directory.
    for (const auto& part : home) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            return sys_error(built, errno);
        }
    }
    return Unit{};
}

/// Owns a file descriptor and closes it on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this test a self-move would close the descriptor and then keep its number, which
        // a later open could have reused.
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Gives up ownership: the destructor then sees -1 and does nothing, so the caller must close
    // the descriptor.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

int fd_of(const StoreDir& dir) { return static_cast<int>(dir.native()); }

// A write may accept fewer bytes than asked, so the view shrinks by what was taken: of 10 bytes
// with 4 written, 6 remain for the next round. On false, errno still describes the failed write
// for the caller to report.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

/// Appends the rest of `fd` to `out` until its end, or until `out` holds more than `max_bytes`,
/// reading again when a signal interrupts a read. Yields 0, or the errno of a failed read.
int read_rest(int fd, std::string& out, std::size_t max_bytes) {
    char buf[65536];
    // The limit is tested between reads, so the result can exceed it by up to one buffer. With a
    // limit of 10, a 100-byte file is read whole in one go and the loop ends at 100; a file of
    // exactly 10 needs one more read to see its end. The caller compares the size to detect the
    // excess.
    while (out.size() <= max_bytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return 0;
}

/// Renames `from` to `to` in `dir` in one step unless `to` exists (EEXIST then), so that no
/// second name of the file is ever left to remove. Fails with EINVAL where the file system
/// cannot, and with ENOSYS where the system has no such rename.
int rename_no_replace(int dir, const char* from, const char* to) {
#ifdef __linux__
    return ::renameat2(dir, from, dir, to, RENAME_NOREPLACE);
#else
    (void)dir;
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

FsResult<StoreDir> open_store_dir(const std::filesystem::path& home,
                                  const std::vector<std::string>& parts, bool create) {
    UniqueFd cur(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The home is created only after an open says it is missing. The failed open left cur at -1,
    // so assigning the second result closes nothing and leaves errno intact for the check below.
    if (cur.get() < 0 && errno == ENOENT && create) {
        if (auto made = make_home(home); !made) {
            return made.error();
        }
        cur = UniqueFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (cur.get() < 0) {
        int err = errno;
        if (err == ENOENT) {
            return FsError{FsErrc::not_found, home.string() + ": " + std::strerror(err)};
        }
        return sys_error(home, err);
    }
    std::filesystem::path shown = home;
    for (const auto& part : parts) {
        shown /= part;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(cur.get(), part.c_str(), flags));
        if (next.get() < 0 && errno == ENOENT && create) {
            // EEXIST means another process made the directory between the open and the mkdirat,
            // which is as good as making it here. The reopen still applies O_NOFOLLOW, so a link
            // put there in that moment is refused.
            if (::mkdirat(cur.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
                return sys_error(shown, errno);
            }
            next = UniqueFd(::openat(cur.get(), part.c_str(), flags));
        }
        if (next.get() < 0) {
            return open_failure(cur.get(), part, shown, errno);
        }
        // The move closes the parent's descriptor, and it must come after the child is open
        // because openat resolves the part against the parent.
        cur = std::move(next);
    }
    return StoreDir(cur.release(), shown);
}

FsResult<std::string> read_file_at(const StoreDir& store, const std::string& name,
                                   const std::filesystem::path& shown) {
    const int dir = fd_of(store);
    // O_NONBLOCK keeps a FIFO planted in the store from hanging us; regular files ignore it.
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        if (err == ELOOP) {
            return FsError{FsErrc::symlink,
                           shown.string() + ": is a symbolic link; refusing to follow it"};
        }
        return open_failure(dir, name, shown, err);
    }
    struct stat st {};
    // The type is checked on the open descriptor, so what is examined is exactly what gets read,
    // even if the name is changed meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        return sys_error(shown, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return FsError{FsErrc::not_regular, shown.string() + ": is not a regular file"};
    }
    std::string out;
    if (const int err = read_rest(fd.get(), out, out.max_size()); err != 0) {
        return sys_error(shown, err);
    }
    return out;
}

FsResult<Unit> write_file_at(const StoreDir& store, const std::string& name, std::string_view bytes,
                             WriteMode mode, const std::filesystem::path& shown) {
    const int dir = fd_of(store);
    struct stat st {};
    // This early look gives clear errors before any temporary file is made. It cannot guarantee
    // that the name stays free; for create_new that rests on the final rename or link. In that
    // mode anything but a link counts as taken, so a directory gives exists and not not_regular.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return FsError{FsErrc::symlink,
                           shown.string() + ": is a symbolic link; refusing to write through it"};
        }
        if (mode == WriteMode::create_new) {
            return FsError{FsErrc::exists, shown.string() + ": already exists"};
        }
        if (!S_ISREG(st.st_mode)) {
            return FsError{FsErrc::not_regular, shown.string() + ": is not a regular file"};
        }
    }

    std::string tmp;
    UniqueFd fd;
    // O_EXCL makes a name clash fail with EEXIST, and only that is retried with a fresh suffix, up
    // to 100 times. Other errors return at once, with no temporary file to clean up.
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        tmp = "." + name + "." + random_suffix();
        fd = UniqueFd(
            ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST) {
            return sys_error(shown.parent_path() / tmp, errno);
        }
    }
    if (fd.get() < 0) {
        return sys_error(shown.parent_path() / tmp, EEXIST);
    }

    // The error number arrives by value, so the unlinkat cannot change what is reported. It suits
    // only the steps where the temporary name still exists.
    auto fail = [&](int err) -> FsError {
        ::unlinkat(dir, tmp.c_str(), 0);
        return sys_error(shown, err);
    };
    // The contents must reach the disk before the name points at them; otherwise a crash after the
    // rename could leave the name on an incomplete file.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    // Releasing first means the destructor will not close the same number again, even when this
    // close fails.
    if (::close(fd.release()) != 0) {
        return fail(errno);
    }
    if (mode == WriteMode::replace) {
        if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
            return fail(errno);
        }
    } else if (rename_no_replace(dir, tmp.c_str(), name.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) {
            ::unlinkat(dir, tmp.c_str(), 0);
            return FsError{FsErrc::exists, shown.string() + ": already exists"};
        }
        // Only these two codes say that the rename itself is unsupported and lead to the link
        // below. Any other error is a real failure and ends the write.
        if (err != EINVAL && err != ENOSYS) {
            return fail(err);
        }
        // The file system cannot rename without replacing: link the name to the file, then
        // drop the temporary name, which then holds nothing the name does not.
        if (::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) != 0) {
            // Saved before the unlinkat, which may set errno itself. A link, like the rename it
            // replaces, fails with EEXIST when the name is taken.
            const int link_err = errno;
            ::unlinkat(dir, tmp.c_str(), 0);
            if (link_err == EEXIST) {
                return FsError{FsErrc::exists, shown.string() + ": already exists"};
            }
            return sys_error(shown, link_err);
        }
        ::unlinkat(dir, tmp.c_str(), 0);
    }
    // Syncing the directory makes the new entry last through a crash. The file is already under
    // its final name here, so an error does not mean that the old contents are still in place.
    if (::fsync(dir) != 0) {
        return sys_error(shown.parent_path(), errno);
    }
    return Unit{};
}

FsResult<bool> remove_file_at(const StoreDir& store, const std::string& name,
                              const std::filesystem::path& shown) {
    const int dir = fd_of(store);
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        return sys_error(shown, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return FsError{FsErrc::symlink,
                       shown.string() + ": is a symbolic link; refusing to touch it"};
    }
    if (!S_ISREG(st.st_mode)) {
        return FsError{FsErrc::not_regular, shown.string() + ": is not a regular file"};
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
        // Someone else removed the file after the check above, so the outcome is the same as
        // finding none.
        if (errno == ENOENT) {
            return false;
        }
        return sys_error(shown, errno);
    }
    if (::fsync(dir) != 0) {
        return sys_error(shown.parent_path(), errno);
    }
    return true;
}

FsResult<std::vector<DirEntry>> list_regular_files(const StoreDir& store,
                                                   const std::filesystem::path& shown) {
    const int dir = fd_of(store);
    // The stream takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and the StoreDir keeps its own. Duplicates share one read position, which is why
    // the stream is rewound: a second listing of the same StoreDir would otherwise start at the
    // end.
    int copy = ::dup(dir);
    if (copy < 0) {
        return sys_error(shown, errno);
    }
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        int err = errno;
        ::close(copy);
        return sys_error(shown, err);
    }
    ::rewinddir(stream);
    std::vector<DirEntry> out;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call because the fstatat in the loop may leave a stale value behind.
    errno = 0;
    while (const dirent* ent = ::readdir(stream)) {
        struct stat st {};
        if (::fstatat(dir, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed since it was read is no entry; any other failure to look at one
            // fails the listing rather than leave the entry out unsaid.
            if (errno != ENOENT) {
                const int err = errno;
                // The name lives in the stream's buffer, so the path for the message is built
                // before closedir frees it.
                const std::filesystem::path entry = shown / ent->d_name;
                ::closedir(stream);
                return sys_error(entry, err);
            }
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(DirEntry{ent->d_name, static_cast<std::uint64_t>(st.st_size),
                                   static_cast<std::int64_t>(st.st_mtim.tv_sec)});
        }
        errno = 0;
    }
    int err = errno;
    ::closedir(stream);
    if (err != 0) {
        return sys_error(shown, err);
    }
    return out;
}

FsResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) {
            return FsError{FsErrc::not_found, std::strerror(err)};
        }
        if (err == ELOOP) {
            return FsError{FsErrc::symlink, "is a symbolic link"};
        }
        return FsError{FsErrc::system, std::strerror(err)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return FsError{FsErrc::system, std::strerror(errno)};
    }
    if (S_ISDIR(st.st_mode)) {
        return FsError{FsErrc::not_regular, "is a directory"};
    }
    if (!S_ISREG(st.st_mode)) {
        return FsError{FsErrc::not_regular, "is not a regular file"};
    }
    std::string text;
    if (st.st_size > 0) {
        // The one spare byte leaves room for a limit's worth of text plus one: a 100-byte file
        // with a limit of 10 reserves 11, not 101, so a huge file does not cause a huge allocation
        // up front.
        text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
    }
    if (const int err = read_rest(fd.get(), text, max_bytes); err != 0) {
        return FsError{FsErrc::system, std::strerror(err)};
    }
    if (text.size() > max_bytes) {
        return FsError{FsErrc::too_large, "too large"};
    }
    return text;
}

}  // namespace vantle

// Waiting for files under some folders to change: inotify on Linux (change_watch_linux.cpp), a
// scan of modification times and sizes elsewhere (change_watch_polling.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace golden_live {

/// A folder whose files are watched.
struct WatchedFolder {
    std::filesystem::path path;
    /// Its subfolders too, at any depth, those made while it is watched included.
    bool recursive = false;
};

/// A file that changed, as it stood at the end of its burst of changes.
struct FileChange {
    std::filesystem::path path;  ///< the watched folder's path joined with the file's
    /// Deleted or renamed away; else written, renamed into place or made (in a new folder).
    bool removed = false;
    friend bool operator==(const FileChange&, const FileChange&) = default;
};

/// What changed in one burst, each file once, sorted by path.
struct ChangeBurst {
    std::vector<FileChange> files;
    /// The system dropped events (too many at once): any file may have changed.
    bool lost = false;
    [[nodiscard]] bool empty() const noexcept { return files.empty() && !lost; }
};

/// How long a burst lasts: it ends once this long passes without a further change (an editor
/// writes a temporary file and renames it, a build writes a binary in pieces).
inline constexpr std::chrono::milliseconds change_quiet_period{30};
/// A burst that goes on this long is reported anyway, so that a file written without pause
/// does not hold the rest back.
inline constexpr std::chrono::milliseconds longest_burst{1000};
/// How often the polling watch scans its folders (the systems without inotify).
inline constexpr std::chrono::milliseconds change_scan_interval{100};

/// Watches folders from its construction on. A file counts as changed when it is written to
/// its end (closed after writing), renamed into place, deleted or renamed away; its creation and
/// each write only prolong the burst, so a file still being written is never reported half
/// done. Where the system cannot tell (the polling watch), a file counts as changed when its
/// modification time or size differs from the last scan, and the burst lasts until a scan finds
/// nothing new. A folder made inside a recursive one is watched too, and each file found in it
/// counts as changed.
class ChangeWatch {
  public:
    /// Throws std::runtime_error naming the folder when one cannot be watched (it does not
    /// exist, say).
    explicit ChangeWatch(const std::vector<WatchedFolder>& folders);
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ~ChangeWatch();

    /// Waits up to `timeout` for a change, then until the burst it starts has ended, and returns
    /// what changed; an empty burst when the timeout passed first.
    ChangeBurst wait_for_changes(std::chrono::milliseconds timeout);

  private:
    struct State;  // by system
    std::unique_ptr<State> state_;
};

/// Whether the watch tells a file written to its end from one still being written, so that a
/// file is never reported half written (inotify does); a scan sees only that the file stopped
/// changing for a while.
bool change_watch_sees_finished_writes() noexcept;

/// Collects the changes of one burst: a file changed twice counts once, as it stood last.
class BurstCollector {
  public:
    void add(const std::filesystem::path& path, bool removed) { files_[path] = removed; }
    void lose() noexcept { lost_ = true; }
    [[nodiscard]] bool empty() const noexcept { return files_.empty() && !lost_; }
    ChangeBurst take();

  private:
    std::map<std::filesystem::path, bool> files_;
    bool lost_ = false;
};

}  // namespace golden_live

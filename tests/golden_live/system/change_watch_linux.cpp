// Watching folders for changed files with inotify (Linux): one watch a folder, those of a
// recursive folder's subfolders added as they appear.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>

#include "change_watch.h"
#include "platform.h"

namespace golden_live {
namespace {

using Clock = std::chrono::steady_clock;

// The events that count as a change (see FileChange), that prolong a burst (a file made or
// written to), and that keep the folders' watches true.
constexpr std::uint32_t watched_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                         IN_CREATE | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
                                         IN_ONLYDIR | IN_EXCL_UNLINK;

std::string watch_error_text(int error) { return std::generic_category().message(error); }

bool watched_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

}  // namespace

struct ChangeWatch::State {
    struct Folder {
        std::filesystem::path path;
        bool recursive = false;
    };

    int fd = -1;
    std::unordered_map<int, Folder> folders;  // by watch descriptor

    State() : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd < 0)
            throw std::runtime_error("cannot watch for changes: " + watch_error_text(errno));
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { ::close(fd); }

    // Watches `folder`; on failure returns the system's description.
    std::string add(const std::filesystem::path& folder, bool recursive) {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), watched_events);
        if (wd < 0) return watch_error_text(errno);
        Folder& entry = folders[wd];
        // A folder watched twice (as itself and inside another) is one watch.
        entry.recursive = entry.recursive || recursive;
        entry.path = folder;
        return {};
    }

    // Watches `folder` and every folder below it. With `found`, each file met counts as
    // changed: it may have been made before its folder was watched.
    std::string add_tree(const std::filesystem::path& folder, BurstCollector* found) {
        if (std::string why = add(folder, true); !why.empty()) return why;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code kind_error;
            if (it->is_directory(kind_error) && !it->is_symlink(kind_error)) {
                (void)add(it->path(), true);  // one that went meanwhile is no loss
            } else if (found != nullptr) {
                found->add(it->path(), false);
            }
        }
        return {};
    }

    // Stops watching `folder` and what lies below it: it went elsewhere, and its events would
    // name it by its old path.
    void forget_tree(const std::filesystem::path& folder) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (watched_under(it->second.path, folder)) {
                (void)::inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Reads every event pending into `burst`; returns whether any was about a file or folder
    // (a change, or a write that prolongs one).
    bool read_events(BurstCollector& burst) {
        alignas(inotify_event) char buffer[64 * 1024];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return any;  // EAGAIN: nothing more for now
            for (ssize_t at = 0; at < n;) {
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                at += static_cast<ssize_t>(sizeof event + event.len);
                any = take(event, event.len > 0 ? name : "", burst) || any;
            }
        }
    }

    bool take(const inotify_event& event, const char* name, BurstCollector& burst) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            burst.lose();
            return true;
        }
        const auto found = folders.find(event.wd);
        if (found == folders.end()) return false;
        if ((event.mask & IN_IGNORED) != 0) {
            folders.erase(found);
            return false;
        }
        if ((event.mask & IN_MOVE_SELF) != 0) {
            // Its new place is unknown here; its parent, when watched, saw where it went.
            forget_tree(found->second.path);
            return false;
        }
        if (*name == '\0') return false;
        const Folder folder = found->second;  // adding a watch may move the map's entries
        const std::filesystem::path path = folder.path / name;
        if ((event.mask & IN_ISDIR) != 0) {
            if ((event.mask & IN_MOVED_FROM) != 0) forget_tree(path);
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && folder.recursive)
                (void)add_tree(path, &burst);
            return true;
        }
        if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
            burst.add(path, false);
        } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            burst.add(path, true);
        }
        return true;
    }
};

ChangeWatch::ChangeWatch(const std::vector<WatchedFolder>& folders)
    : state_(std::make_unique<State>()) {
    for (const WatchedFolder& folder : folders) {
        const std::string why = folder.recursive ? state_->add_tree(folder.path, nullptr)
                                                 : state_->add(folder.path, false);
        if (!why.empty())
            throw std::runtime_error("cannot watch " + path_text(folder.path) + ": " + why);
    }
}

ChangeWatch::~ChangeWatch() = default;

bool change_watch_sees_finished_writes() noexcept { return true; }

ChangeBurst ChangeWatch::wait_for_changes(std::chrono::milliseconds timeout) {
    BurstCollector burst;
    const auto give_up = Clock::now() + timeout;
    std::optional<Clock::time_point> started;
    Clock::time_point last{};
    for (;;) {
        const auto now = Clock::now();
        const auto until =
            started ? std::min(last + change_quiet_period, *started + longest_burst) : give_up;
        if (now >= until) return burst.take();
        pollfd ready{state_->fd, POLLIN, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(wait, INT_MAX)));
        // A signal ends the wait for a first change, so that its handler's note is seen soon.
        if (n < 0 && errno == EINTR) {
            if (!started) return {};
            continue;
        }
        if (n < 0) throw std::runtime_error("cannot wait for changes: " + watch_error_text(errno));
        if (n == 0 || !state_->read_events(burst) || burst.empty()) continue;
        last = Clock::now();
        if (!started) started = last;
    }
}

}  // namespace golden_live

// Watching folders for changed files by scanning them (the systems without inotify): a file
// whose modification time or size differs from the last scan, or that appeared or went, changed.
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "change_watch.h"
#include "platform.h"

namespace golden_live {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct ChangeWatch::State {
    struct Stamp {
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    using Scan = std::map<std::filesystem::path, Stamp>;

    std::vector<WatchedFolder> folders;
    Scan known;
    Clock::time_point next_scan{};

    // Adds the files of `folder` (and of its subfolders, when recursive) to `scan`. A file that
    // goes while it is scanned is passed over: the next scan sees it gone.
    static void scan_folder(const WatchedFolder& folder, Scan& scan) {
        const auto take = [&scan](const std::filesystem::directory_entry& entry) {
            std::error_code error;
            if (!entry.is_regular_file(error)) return;
            const auto written = entry.last_write_time(error);
            if (error) return;
            const auto size = entry.file_size(error);
            if (error) return;
            scan[entry.path()] = {written, size};
        };
        std::error_code error;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        if (folder.recursive) {
            for (auto it =
                     std::filesystem::recursive_directory_iterator(folder.path, options, error);
                 !error && it != std::filesystem::recursive_directory_iterator();
                 it.increment(error))
                take(*it);
        } else {
            for (auto it = std::filesystem::directory_iterator(folder.path, options, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error))
                take(*it);
        }
    }

    [[nodiscard]] Scan scan() const {
        Scan now;
        for (const WatchedFolder& folder : folders) scan_folder(folder, now);
        return now;
    }

    // Scans, adds what differs from the last scan to `burst`, and keeps this scan; returns
    // whether anything differed.
    bool compare(BurstCollector& burst) {
        Scan now = scan();
        bool any = false;
        for (const auto& [path, stamp] : now) {
            const auto was = known.find(path);
            if (was == known.end() || !(was->second == stamp)) {
                burst.add(path, false);
                any = true;
            }
        }
        for (const auto& [path, stamp] : known) {
            if (now.find(path) == now.end()) {
                burst.add(path, true);
                any = true;
            }
        }
        known = std::move(now);
        return any;
    }
};

ChangeWatch::ChangeWatch(const std::vector<WatchedFolder>& folders)
    : state_(std::make_unique<State>()) {
    for (const WatchedFolder& folder : folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder.path, error)) {
            throw std::runtime_error(
                "cannot watch " + path_text(folder.path) + ": " +
                (error ? error.message() : std::string("not a folder, or it does not exist")));
        }
    }
    state_->folders = folders;
    state_->known = state_->scan();
    state_->next_scan = Clock::now() + change_scan_interval;
}

ChangeWatch::~ChangeWatch() = default;

bool change_watch_sees_finished_writes() noexcept { return false; }

ChangeBurst ChangeWatch::wait_for_changes(std::chrono::milliseconds timeout) {
    BurstCollector burst;
    const auto give_up = Clock::now() + timeout;
    std::optional<Clock::time_point> started;
    for (;;) {
        const auto now = Clock::now();
        if (!started && now >= give_up) return {};
        if (started && now >= *started + longest_burst) return burst.take();
        if (now < state_->next_scan) {
            std::this_thread::sleep_until(started ? state_->next_scan
                                                  : std::min(state_->next_scan, give_up));
            continue;
        }
        const bool changed = state_->compare(burst);
        const auto scanned = Clock::now();
        if (changed) {
            if (!started) started = scanned;
            state_->next_scan = scanned + change_quiet_period;
        } else {
            state_->next_scan = scanned + change_scan_interval;
            // A scan that finds nothing new ends the burst.
            if (started) return burst.take();
        }
    }
}

}  // namespace golden_live

// Writing and reading heartbeat files.
#include "heartbeat.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vantle {

namespace {

const std::vector<std::string>& pulse_parts() {
    static const std::vector<std::string> parts{"pulse"};
    return parts;
}

/// Parses "<digits>\n" (the newline optional); anything else is malformed.
std::optional<std::int64_t> parse_stamp(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

FsResult<Unit> Heartbeats::beat(const AgentId& id, std::int64_t now) const {
    auto dir = open_store_dir(home_, pulse_parts(), true);
    if (!dir) {
        return dir.error();
    }
    return write_file_at(dir.value(), id.str(), std::to_string(now) + "\n", WriteMode::replace,
                         home_ / "pulse" / id.str());
}

FsResult<std::vector<LiveAgent>> Heartbeats::live(std::int64_t now) const {
    auto listing = list_existing_store_dir(home_, pulse_parts());
    if (!listing) {
        return listing.error();
    }
    std::vector<LiveAgent> out;
    for (const auto& f : listing.value().files) {
        if (!is_valid_agent_id(f.name)) {
            continue;
        }
        // Files are listed only from a directory that is there, so `dir` is open here.
        auto text = read_file_at(*listing.value().dir, f.name, home_ / "pulse" / f.name);
        if (!text) {
            // One removed, or made something else, since the listing is no heartbeat now; one
            // that cannot be read is the command's failure, never an agent left out unsaid.
            const FsErrc kind = text.error().kind;
            if (kind == FsErrc::not_found || kind == FsErrc::symlink ||
                kind == FsErrc::not_regular) {
                continue;
            }
            return text.error();
        }
        auto stamp = parse_stamp(text.value());
        if (!stamp) {
            continue;
        }
        std::int64_t age = now - *stamp;
        if (age < live_window_seconds && age > -live_window_seconds) {
            out.push_back(LiveAgent{f.name, age});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const LiveAgent& a, const LiveAgent& b) { return a.id < b.id; });
    return out;
}

}  // namespace vantle

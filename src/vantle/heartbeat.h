// Agent heartbeats ("pulses"): <data home>/pulse/<id> holds the epoch second of the last beat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent_id.h"
#include "safe_fs.h"

namespace vantle {

/// The shortest pulse period an agent may use.
constexpr std::int64_t min_pulse_period_seconds = 60;
/// The longest pulse period pulse-wait accepts (one year).
constexpr std::int64_t max_pulse_period_seconds = 365 * 24 * 60 * 60;
/// An agent is live while its last heartbeat is younger than this.
constexpr std::int64_t live_window_seconds = 2 * min_pulse_period_seconds;

struct LiveAgent {
    std::string id;
    std::int64_t age = 0;  ///< seconds since the heartbeat; negative if it lies in the future
};

class Heartbeats {
  public:
    explicit Heartbeats(std::filesystem::path data_home) : home_(std::move(data_home)) {}

    /// Records a heartbeat at `now` (replacing the previous one atomically).
    FsResult<Unit> beat(const AgentId& id, std::int64_t now) const;
    /// Agents whose heartbeat is less than live_window_seconds away from `now`, sorted by id.
    /// Unreadable or malformed heartbeat files count as not live.
    FsResult<std::vector<LiveAgent>> live(std::int64_t now) const;

  private:
    std::filesystem::path home_;
};

}  // namespace vantle

// Saved agent contexts ("psyches"): <data home>/psyches/tracked/<id>.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent_id.h"
#include "safe_fs.h"

namespace vantle {

struct PsycheEntry {
    std::string id;
    std::uint64_t size = 0;
    std::int64_t saved_at = 0;  ///< modification time, seconds since the epoch
};

class ContextStore {
  public:
    explicit ContextStore(std::filesystem::path data_home) : home_(std::move(data_home)) {}

    /// The saved text; FsErrc::not_found when there is none (the store is not created).
    FsResult<std::string> read(const AgentId& id) const;
    /// Replaces the context atomically, creating the store directories on demand.
    FsResult<Unit> save(const AgentId& id, std::string_view text) const;
    /// Deletes the context; false when there was none.
    FsResult<bool> clear(const AgentId& id) const;
    /// Copies src's context to dst. FsErrc::not_found names a missing source and
    /// FsErrc::exists a taken destination, which is never overwritten.
    FsResult<Unit> fork(const AgentId& src, const AgentId& dst) const;
    /// Every regular file named <valid id>.md, sorted by id; empty when the store is missing.
    FsResult<std::vector<PsycheEntry>> list() const;

    std::filesystem::path path_of(const AgentId& id) const;

  private:
    std::filesystem::path home_;
};

}  // namespace vantle

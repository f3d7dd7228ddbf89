// The capture limit and floor: a child's two streams drained through two pipes on two threads,
// either into a reused buffer and thrown away (the limit), or kept in fresh memory of the final
// size known in advance (the floor).
#pragma once

#include <cstddef>
#include <string>

namespace bench {

/// Runs the stream writer for `mib` MiB a stream and returns the bytes drained from both.
std::size_t drain_limit(const std::string& writer, int mib);

/// Runs the stream writer for `mib` MiB a stream, reading each stream straight into a fresh
/// mapping of exactly that size (aligned to 2 MiB and advised for huge pages, each byte written
/// once by read()), and returns the bytes kept. Nothing grows, nothing is copied: the least any
/// capture that keeps the bytes can cost.
std::size_t fresh_floor(const std::string& writer, int mib);

}  // namespace bench

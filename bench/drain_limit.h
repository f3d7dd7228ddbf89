// The capture limit: a child's two streams drained through two pipes on two threads into a
// reused buffer and thrown away, with nothing kept.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

/// Runs the stream writer for `mib` MiB a stream and returns the bytes drained from both.
std::size_t drain_limit(const std::string& writer, int mib);

}  // namespace bench

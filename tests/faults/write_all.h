// Writing a whole buffer to a stream, for the stand-in tools here and the benchmarks' writer.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>
#include <string_view>

namespace test_tools {

#ifdef _WIN32
using Stream = HANDLE;
#else
using Stream = int;
#endif

/// Writes all of `bytes` to `stream` unchanged (no line-end translation). False once the stream
/// takes no more: a failed write, or one that writes nothing. On POSIX a write that a signal
/// interrupts is made again.
inline bool write_all(Stream stream, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() < (1U << 30) ? bytes.size() : 1U << 30);
        if (!::WriteFile(stream, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
#else
        const ssize_t n = ::write(stream, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
#endif
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace test_tools

// The writer child of the capture benchmarks: writes N MiB to stdout and N MiB to stderr,
// alternating 1 MiB chunks from one preallocated buffer, so the writer is never the bottleneck.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t chunk = 1024 * 1024;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long mib = std::strtol(argv[1], nullptr, 10);
    if (mib < 0) return 2;
    std::vector<char> buffer(chunk, 'x');
    for (long i = 0; i < mib; ++i) {
        if (!write_all(1, buffer.data(), chunk) || !write_all(2, buffer.data(), chunk)) return 1;
    }
    return 0;
}

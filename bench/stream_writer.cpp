// The writer child of the capture benchmarks: writes N MiB to stdout and N MiB to stderr,
// alternating 1 MiB chunks from one preallocated buffer, so the writer is never the bottleneck.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "write_all.h"

namespace {

constexpr std::size_t chunk = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long mib = std::strtol(argv[1], nullptr, 10);
    if (mib < 0) return 2;
    const std::vector<char> buffer(chunk, 'x');
    const std::string_view bytes(buffer.data(), buffer.size());
    for (long i = 0; i < mib; ++i) {
        if (!test_tools::write_all(1, bytes) || !test_tools::write_all(2, bytes)) return 1;
    }
    return 0;
}

// The capture limit: two pipes, two draining threads, one reused buffer each, nothing kept.
#include "drain_limit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bare_spawn.h"

namespace bench {
namespace {

constexpr std::size_t read_size = 1024 * 1024;

void drain_into_nothing(int fd, std::size_t& total) {
    const auto buffer = std::make_unique<char[]>(read_size);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), read_size);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

std::size_t drain_limit(const std::string& writer, int mib) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    std::size_t out_total = 0;
    std::size_t err_total = 0;
    std::thread out_reader(drain_into_nothing, out[0], std::ref(out_total));
    std::thread err_reader(drain_into_nothing, err[0], std::ref(err_total));
    // spawn_and_wait waits for the child; the readers run meanwhile, so the pipes never fill.
    std::thread child([&] {
        spawn_and_wait({writer, std::to_string(mib)}, nullptr, {}, out[1], err[1]);
        ::close(out[1]);
        ::close(err[1]);
    });
    child.join();
    out_reader.join();
    err_reader.join();
    ::close(out[0]);
    ::close(err[0]);
    return out_total + err_total;
}

}  // namespace bench

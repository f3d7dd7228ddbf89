// The capture limit (two pipes, two draining threads, one reused buffer each, nothing kept) and
// the capture floor (the same, into fresh mappings of the final size).
#include "drain_limit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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

constexpr std::size_t huge_page_size = 2 * 1024 * 1024;

// A fresh, untouched mapping of `size` bytes aligned to 2 MiB and advised for huge pages.
class FreshMapping {
  public:
    explicit FreshMapping(std::size_t size) : size_(size) {
        const std::size_t padded = size + huge_page_size;
        void* raw =
            ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::runtime_error("cannot map memory");
        const auto begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned =
            (begin + huge_page_size - 1) / huge_page_size * huge_page_size;
        if (aligned > begin) ::munmap(raw, aligned - begin);
        if (begin + padded > aligned + size) {
            ::munmap(reinterpret_cast<void*>(aligned + size), begin + padded - aligned - size);
        }
        data_ = reinterpret_cast<char*>(aligned);
        (void)::madvise(data_, size_, MADV_HUGEPAGE);
    }
    FreshMapping(const FreshMapping&) = delete;
    FreshMapping& operator=(const FreshMapping&) = delete;
    ~FreshMapping() { ::munmap(data_, size_); }
    [[nodiscard]] char* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads straight into the mapping; past its end only to see end of file.
void drain_into_mapping(int fd, const FreshMapping& mapping, std::size_t& total) {
    std::array<char, 4096> beyond{};
    for (;;) {
        const std::size_t room = mapping.size() - total;
        const ssize_t n = room > 0 ? ::read(fd, mapping.data() + total, std::min(room, read_size))
                                   : ::read(fd, beyond.data(), beyond.size());
        if (n > 0) {
            total += static_cast<std::size_t>(n);  // beyond the mapping: a count the caller rejects
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// Runs the writer with both streams on pipes, each drained by `reader` on a thread of its own.
std::size_t run_writer(const std::string& writer, int mib,
                       const std::function<void(int fd, int stream, std::size_t& total)>& reader) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    std::size_t out_total = 0;
    std::size_t err_total = 0;
    std::thread out_reader(reader, out[0], 1, std::ref(out_total));
    std::thread err_reader(reader, err[0], 2, std::ref(err_total));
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

}  // namespace

std::size_t drain_limit(const std::string& writer, int mib) {
    return run_writer(writer, mib, [](int fd, int /*stream*/, std::size_t& total) {
        drain_into_nothing(fd, total);
    });
}

std::size_t fresh_floor(const std::string& writer, int mib) {
    const auto bytes = static_cast<std::size_t>(mib) * read_size;
    const FreshMapping out(bytes);
    const FreshMapping err(bytes);
    return run_writer(writer, mib, [&](int fd, int stream, std::size_t& total) {
        drain_into_mapping(fd, stream == 1 ? out : err, total);
    });
}

}  // namespace bench

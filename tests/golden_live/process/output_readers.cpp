// Draining a child's stdout and stderr into memory, on two threads or a read at a time.
#include "output_readers.h"

#include <array>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "run_error.h"

namespace golden_live {
namespace {

constexpr std::size_t first_read = 16 * 1024;
constexpr std::size_t min_read = 64 * 1024;
constexpr std::size_t max_read = 1024 * 1024;

}  // namespace

bool StreamDrain::read_once(const StreamRead& read) {
    if (discarding_) {
        std::array<char, 64 * 1024> scratch{};
        const std::optional<std::size_t> n = read(scratch.data(), scratch.size());
        return n && *n != 0;
    }
    if (buffer_.capacity() == 0) {
        // Most streams end empty or after a line: the first read lands here, and the buffer
        // takes only what came, instead of a block of min_read the heap then has to fault in.
        std::array<char, first_read> first{};
        const std::optional<std::size_t> n = read(first.data(), first.size());
        if (!n || *n == 0) return false;  // ended, or failed with nothing kept: empty either way
        try {
            buffer_.append({first.data(), *n});
        } catch (const std::bad_alloc&) {
            discarding_ = true;
        }
        return true;
    }
    char* tail = nullptr;
    try {
        tail = buffer_.reserve_tail(min_read);
    } catch (const std::bad_alloc&) {
        buffer_ = ByteBuffer();  // no memory for more output: the stream counts as empty
        discarding_ = true;
        return true;
    }
    const std::size_t room = buffer_.capacity() - buffer_.size();
    const std::optional<std::size_t> n = read(tail, room < max_read ? room : max_read);
    if (!n) buffer_.clear();  // a stream whose reading failed counts as empty
    if (!n || *n == 0) {
        buffer_.shrink_to_fit();
        return false;
    }
    buffer_.commit(*n);
    return true;
}

void drain_stream(const StreamRead& read, ByteBuffer& buffer) {
    StreamDrain drain(buffer);
    while (drain.read_once(read)) {
    }
}

OutputReaders::OutputReaders(StreamRead read_stdout, StreamRead read_stderr,
                             ByteBuffer& stdout_bytes, ByteBuffer& stderr_bytes,
                             const std::function<void()>& stop_child) {
    try {
        stdout_reader_ = std::thread(
            [read = std::move(read_stdout), &stdout_bytes] { drain_stream(read, stdout_bytes); });
        stderr_reader_ = std::thread(
            [read = std::move(read_stderr), &stderr_bytes] { drain_stream(read, stderr_bytes); });
    } catch (const std::system_error& error) {
        // No thread to drain with: stop the child rather than leave it blocked on a full pipe.
        stop_child();
        join();
        throw RunError(std::string("cannot start output readers: ") + error.what());
    }
}

void OutputReaders::join() {
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
}

Deadline::Deadline(std::optional<std::chrono::nanoseconds> limit, std::function<void()> stop_child)
    : stop_child_(std::move(stop_child)) {
    if (!limit) return;
    try {
        watch_ = std::thread([this, limit = *limit] {
            std::unique_lock lock(mutex_);
            if (finished_signal_.wait_for(lock, limit, [this] { return finished_; })) return;
            fired_ = true;
            lock.unlock();
            stop_child_();
        });
    } catch (const std::system_error& error) {
        throw RunError(std::string("cannot start the time limit's watch: ") + error.what());
    }
}

bool Deadline::finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finished_signal_.notify_one();
    if (watch_.joinable()) watch_.join();
    const std::lock_guard lock(mutex_);
    return fired_;
}

}  // namespace golden_live

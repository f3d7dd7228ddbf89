// Draining a child's stdout and stderr into memory, on two threads or a read at a time: the part
// of the run facility every system shares. A system supplies how to read one of its streams and how
// to stop the child.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "byte_buffer.h"

namespace golden_live {

/// One read of at most `room` bytes into `into`: the count read, 0 at the end of the stream, or
/// nothing when reading failed. Interrupted reads are the system's to retry.
using StreamRead = std::function<std::optional<std::size_t>(char* into, std::size_t room)>;

/// A stream read into `buffer` a read at a time, by whichever thread waits on it. The buffer is
/// checked for UTF-8 as it fills. A stream whose reading fails counts as empty and ends there; one
/// for which memory runs out counts as empty, and the rest of it is read and thrown away, so the
/// child never blocks on a full pipe.
class StreamDrain {
  public:
    explicit StreamDrain(ByteBuffer& buffer) : buffer_(buffer) {}

    /// Makes one read (it blocks only when the stream has nothing yet); false once the stream
    /// has ended.
    bool read_once(const StreamRead& read);

  private:
    ByteBuffer& buffer_;
    bool discarding_ = false;
};

/// Reads a stream to its end into `buffer`, as StreamDrain does.
void drain_stream(const StreamRead& read, ByteBuffer& buffer);

/// Two threads draining a child's stdout and stderr into `stdout_bytes` and `stderr_bytes`.
class OutputReaders {
  public:
    /// Starts both readers. When a thread cannot be started, calls `stop_child` (which must end
    /// the child and wait for it, so that a reader already started sees the end of its stream)
    /// and throws RunError "cannot start output readers: ...".
    OutputReaders(StreamRead read_stdout, StreamRead read_stderr, ByteBuffer& stdout_bytes,
                  ByteBuffer& stderr_bytes, const std::function<void()>& stop_child);
    OutputReaders(const OutputReaders&) = delete;
    OutputReaders& operator=(const OutputReaders&) = delete;
    ~OutputReaders() { join(); }

    /// Waits until both streams have ended.
    void join();

  private:
    std::thread stdout_reader_;
    std::thread stderr_reader_;
};

/// Ends a child that outlives its time limit: until finish(), a thread waits out the limit and
/// then calls `stop_child` (which ends the child and every process it started, so that its
/// streams end too). Without a limit there is no thread.
class Deadline {
  public:
    /// Throws RunError when the thread cannot be started; the child is then the caller's to end.
    Deadline(std::optional<std::chrono::nanoseconds> limit, std::function<void()> stop_child);
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() { (void)finish(); }

    /// Ends the wait; returns whether the limit passed first and the child was stopped.
    bool finish();

  private:
    std::function<void()> stop_child_;
    std::mutex mutex_;
    std::condition_variable finished_signal_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread watch_;
};

}  // namespace golden_live

// A growable byte buffer for captured output: grows without zero-filling and, on Linux, once
// large, in its own huge-page mapping that grows by remapping pages, never by copying them.
#pragma once

#include <cstddef>
#include <string_view>

namespace golden_live {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    /// Makes room for at least `min_free` more bytes and returns where they start.
    char* reserve_tail(std::size_t min_free);
    /// Counts `n` bytes written at the tail as part of the content.
    void commit(std::size_t n) noexcept { size_ += n; }
    /// Drops the content (used when reading a stream fails: it then counts as empty).
    void clear() noexcept { size_ = 0; }
    void append(std::string_view bytes);
    /// Gives back the memory beyond the content (called when a stream has ended).
    void shrink_to_fit() noexcept;
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  private:
    void grow(std::size_t min_capacity);
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  ///< data_ is our own mapping (Linux only), not a malloc block
};

}  // namespace golden_live

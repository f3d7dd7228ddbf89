// A growable byte buffer for captured output: grows without zero-filling and, on Linux, once
// large, in its own huge-page mapping that grows by remapping pages, never by copying them. It
// tells whether its content is valid UTF-8, checked piece by piece as the bytes arrive.
#pragma once

#include <cstddef>
#include <string_view>

#include "text.h"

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
    /// Counts `n` bytes written at the tail as part of the content, and checks them for UTF-8
    /// while they are still in the cache.
    void commit(std::size_t n) noexcept {
        utf8_.feed({data_ + size_, n});
        size_ += n;
    }
    /// Whether the content is valid UTF-8, known without reading it again.
    [[nodiscard]] bool is_valid_utf8() const noexcept { return utf8_.valid(); }
    /// Drops the content (used when reading a stream fails: it then counts as empty).
    void clear() noexcept {
        size_ = 0;
        utf8_ = Utf8Validator();
    }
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
    Utf8Validator utf8_;
};

/// The text view of a capture, which knows whether its bytes are valid UTF-8 without reading
/// them again.
inline LenientText lenient_text(const ByteBuffer& bytes) {
    return LenientText(bytes.view(), bytes.is_valid_utf8());
}

}  // namespace golden_live

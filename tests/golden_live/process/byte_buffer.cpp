// A growable byte buffer for captured output: the parts every system shares. Growth and
// release, which differ, live in byte_buffer_linux.cpp and byte_buffer_portable.cpp.
#include "byte_buffer.h"

#include <cstring>
#include <utility>

namespace golden_live {

// Moves a buffer by taking its fields and leaving the source empty, so that only one destructor
// releases the block, and appends by reserving room at the tail, copying, then committing.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      utf8_(std::exchange(other.utf8_, Utf8Validator())) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        // Must come first, while data_, capacity_ and mapped_ still describe the old block.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        utf8_ = std::exchange(other.utf8_, Utf8Validator());
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

char* ByteBuffer::reserve_tail(std::size_t min_free) {
    // Growing may move the block, so pointers and views taken earlier no longer hold.
    if (capacity_ - size_ < min_free) grow(size_ + min_free);
    return data_ + size_;
}

void ByteBuffer::append(std::string_view bytes) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (bytes.empty()) return;
    std::memcpy(reserve_tail(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

}  // namespace golden_live

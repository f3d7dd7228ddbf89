// A growable byte buffer for captured output, for systems without mremap (macOS, Windows): one
// malloc block grown by realloc, doubling and then a quarter more from 64 MiB on. Large blocks
// come from the system's own page mappings, which realloc moves without copying where the
// system can (macOS); shrink_to_fit gives the unused tail back at the end of a stream.
#include <cstdlib>
#include <new>

#include "byte_buffer.h"

namespace golden_live {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;
constexpr std::size_t doubling_limit = 64 * 1024 * 1024;

std::size_t next_capacity(std::size_t current, std::size_t needed) {
    std::size_t capacity = current == 0 ? initial_capacity : current;
    while (capacity < needed) capacity += capacity < doubling_limit ? capacity : capacity / 4;
    return capacity;
}

}  // namespace

void ByteBuffer::release() noexcept { std::free(data_); }

void ByteBuffer::grow(std::size_t min_capacity) {
    const std::size_t capacity = next_capacity(capacity_, min_capacity);
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

void ByteBuffer::shrink_to_fit() noexcept {
    if (size_ == 0 || size_ == capacity_) return;
    if (void* shrunk = std::realloc(data_, size_)) {
        data_ = static_cast<char*>(shrunk);
        capacity_ = size_;
    }
}

}  // namespace golden_live

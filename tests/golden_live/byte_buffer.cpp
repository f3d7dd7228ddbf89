// A growable byte buffer for captured output.
#include "byte_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace golden_live {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;
// From this size on, ask the kernel for transparent huge pages: fresh-page faults dominate the
// cost of capturing large outputs, and huge pages cut their number by 512.
constexpr std::size_t huge_page_threshold = 8 * 1024 * 1024;
constexpr std::size_t huge_page_size = 2 * 1024 * 1024;

void advise_huge_pages(char* data, std::size_t capacity) {
    if (capacity < huge_page_threshold) return;
    // madvise needs a page-aligned start; advise the aligned interior of the block.
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t aligned = (begin + huge_page_size - 1) & ~(huge_page_size - 1);
    const std::uintptr_t end = begin + capacity;
    if (aligned >= end) return;
    // Only advice: a kernel without transparent huge pages refuses, and nothing changes.
    (void)::madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

char* ByteBuffer::reserve_tail(std::size_t min_free) {
    if (capacity_ - size_ < min_free) {
        std::size_t capacity = capacity_ == 0 ? initial_capacity : capacity_;
        while (capacity - size_ < min_free) capacity *= 2;
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        advise_huge_pages(data_, capacity_);
    }
    return data_ + size_;
}

void ByteBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(reserve_tail(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

}  // namespace golden_live

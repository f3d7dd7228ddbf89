// A growable byte buffer for captured output.
//
// Small content lives in a malloc block. From 2 MiB on it moves, once, into a mapping of its own,
// aligned to 2 MiB and advised for transparent huge pages before any page is touched: fresh-page
// faults dominate the cost of capturing large outputs, and huge pages cut their number by 512.
// The mapping grows in place when it can and otherwise by mremap to a new aligned address, which
// moves page tables and copies nothing. Growth is geometric (doubling, then a quarter more from
// 64 MiB on), and shrink_to_fit hands back the unused tail at the end of a stream, so the memory
// held afterwards is the content rounded up to a page.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "byte_buffer.h"

namespace golden_live {
namespace {

constexpr std::size_t initial_capacity = 64 * 1024;
constexpr std::size_t huge_page_size = 2 * 1024 * 1024;
constexpr std::size_t mapping_threshold = huge_page_size;

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer does not follow mremap: a range the kernel picks, or one it leaves behind,
// may be one another thread used before, and those old accesses then look like a race with the
// new ones. Under it a move is a copy into a range mapped here and the old range's munmap, both
// of which it sees (at the cost of holding the old and the new size at once while moving).
constexpr bool move_onto_own_mapping = true;
#else
constexpr bool move_onto_own_mapping = false;
#endif
constexpr std::size_t doubling_limit = 64 * 1024 * 1024;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

std::size_t page_size() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t next_capacity(std::size_t current, std::size_t needed) {
    std::size_t capacity = current == 0 ? initial_capacity : current;
    while (capacity < needed) {
        capacity += capacity < doubling_limit ? capacity : capacity / 4;
    }
    return capacity < mapping_threshold ? capacity : round_up(capacity, huge_page_size);
}

// Only advice: a kernel without transparent huge pages refuses, and nothing changes.
void advise_huge_pages(char* data, std::size_t size) { (void)::madvise(data, size, MADV_HUGEPAGE); }

// An address range of `size` bytes (a multiple of 2 MiB) aligned to 2 MiB, readable and
// writable, not yet touched.
char* map_aligned(std::size_t size) {
    const std::size_t padded = size + huge_page_size;
    void* raw = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(begin, huge_page_size);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + padded;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    return reinterpret_cast<char*>(aligned);
}

}  // namespace

void ByteBuffer::release() noexcept {
    if (mapped_) {
        ::munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
}

void ByteBuffer::grow(std::size_t min_capacity) {
    const std::size_t capacity = next_capacity(capacity_, min_capacity);
    if (capacity < mapping_threshold) {
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
    } else if (!mapped_) {
        char* mapped = map_aligned(capacity);
        advise_huge_pages(mapped, capacity);
        if (size_ > 0) std::memcpy(mapped, data_, size_);
        std::free(data_);
        data_ = mapped;
        mapped_ = true;
    } else {
        // In place keeps the alignment. Otherwise the pages move (page tables only, nothing is
        // copied) to a range of the kernel's choosing, which recent kernels align for huge
        // pages. Reserving an aligned range first would hold the old and the new size at once:
        // near an address-space limit, one stream's growth could then fail the other's.
        void* grown = ::mremap(data_, capacity_, capacity, 0);
        if (grown == MAP_FAILED && move_onto_own_mapping) {
            // Copied and unmapped in ways the sanitizer sees: a range mremap leaves behind is
            // one it still thinks in use, and a later mapping there by another thread would
            // look like a race with the accesses made before.
            char* target = map_aligned(capacity);
            std::memcpy(target, data_, size_);
            ::munmap(data_, capacity_);
            grown = target;
        }
        if (grown == MAP_FAILED) {
            grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) throw std::bad_alloc();
            if (reinterpret_cast<std::uintptr_t>(grown) % huge_page_size != 0) {
                // An older kernel: move once more, to an aligned range, when one can be had.
                try {
                    char* target = map_aligned(capacity);
                    void* moved =
                        ::mremap(grown, capacity, capacity, MREMAP_MAYMOVE | MREMAP_FIXED, target);
                    if (moved == MAP_FAILED) {
                        ::munmap(target, capacity);
                    } else {
                        grown = moved;
                    }
                } catch (const std::bad_alloc&) {
                }
            }
        }
        data_ = static_cast<char*>(grown);
        advise_huge_pages(data_, capacity);
    }
    capacity_ = capacity;
}

void ByteBuffer::shrink_to_fit() noexcept {
    if (!mapped_) return;  // a malloc block is below 2 MiB; its slack is not worth a copy
    const std::size_t wanted = round_up(size_ == 0 ? 1 : size_, page_size());
    if (wanted >= capacity_) return;
    // Shrinking in place always succeeds and frees the pages beyond the new end.
    if (::mremap(data_, capacity_, wanted, 0) != MAP_FAILED) capacity_ = wanted;
}

}  // namespace golden_live

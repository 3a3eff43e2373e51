// Large buffers: whole fresh pages from the system, aligned to the size of
// a large page and advised to be backed by such pages.
#include "platform/platform.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

// The large page of the x86-64 and arm64 kernels with 4 KiB base pages.
constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
constexpr uintptr_t PAGE = 4096;

uintptr_t round_up(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }

}  // namespace

void* memory_take_large(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - LARGE_PAGE) return nullptr;
    const uintptr_t length = round_up(bytes, PAGE);
    // The system aligns a mapping to its base pages only: map one large
    // page more and give back what lies before and after the aligned part.
    void* mapped = mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = round_up(start, LARGE_PAGE);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t tail = start + length + LARGE_PAGE - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void memory_give_back_large(void* buffer, size_t bytes) {
    if (buffer) munmap(buffer, round_up(bytes, PAGE));
}

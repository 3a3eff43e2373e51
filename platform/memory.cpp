// Large buffers: fresh pages of their own, aligned to the size of a large
// page and advised to be backed by such pages.
#include "platform/platform.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

// The large page of the x86-64 and arm64 kernels with 4 KiB base pages.
constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
constexpr uintptr_t PAGE = 4096;

uintptr_t round_up(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }
uintptr_t round_down(uintptr_t value, uintptr_t unit) { return value & ~(unit - 1); }

}  // namespace

void* memory_take_large(size_t bytes, size_t lead) {
    if (bytes == 0 || lead >= PAGE || bytes > SIZE_MAX - 2 * LARGE_PAGE) return nullptr;
    // The system aligns a mapping to its base pages only: map a large page
    // more than needed and give back what lies before and after the part
    // whose byte `lead` starts a large page.
    const uintptr_t length = round_up(bytes + PAGE, PAGE);
    void* mapped = mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t end = start + length + LARGE_PAGE;
    const uintptr_t aligned = round_up(start + PAGE, LARGE_PAGE);
    const uintptr_t first = aligned - PAGE;
    const uintptr_t last = first + length;
    if (first > start) munmap(mapped, first - start);
    if (end > last) munmap(reinterpret_cast<void*>(last), end - last);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), length - PAGE, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned - lead);
}

void memory_give_back_large(void* buffer, size_t bytes, size_t lead) {
    if (!buffer) return;
    const uintptr_t first = round_down(reinterpret_cast<uintptr_t>(buffer) + lead, PAGE) - PAGE;
    munmap(reinterpret_cast<void*>(first), round_up(bytes + PAGE, PAGE));
}

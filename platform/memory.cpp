// Advice to the system on large buffers.
#include "platform/platform.h"

#include <cstdint>

#include <sys/mman.h>

void memory_prefer_large_pages(void* buffer, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // The advice applies to whole pages inside the buffer.
    const uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

#include "common/FreedMemory.h"

// Any header of the C library says whether it is glibc.
#include <cstdlib>

// Under a sanitizer the program's blocks come from the sanitizer's allocator, not glibc's: there
// is nothing of glibc's to hand back, and glibc's trim would set up its own allocator on first
// use, which two threads trimming at once may do together.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORVANE_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVANE_SANITIZED_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && !defined(TORVANE_SANITIZED_ALLOCATOR)
#define TORVANE_GLIBC_ALLOCATOR 1
#include <malloc.h>
#endif

void ReleaseFreedMemory() {
#if defined(TORVANE_GLIBC_ALLOCATOR)
    malloc_trim(0);
#endif
}

void ReturnLargeBlocksWhenFreed() {
#if defined(TORVANE_GLIBC_ALLOCATOR)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

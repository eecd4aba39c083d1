/*
 * Requests under 2 MiB come from malloc. Larger ones are rounded up to whole 2 MiB pages, aligned
 * to 2 MiB and marked for huge pages. Both kinds are released with free.
 */
#include "songs/converter/large_buffer.h"

#include <sys/mman.h>
#include <new>

namespace app {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kWorthHugePages = kHugePage;

}  // namespace

void* allocate_large(size_t bytes) {
    if (bytes < kWorthHugePages) {
        void* p = std::malloc(bytes > 0 ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // aligned_alloc needs a size that is a multiple of the alignment, so a 3 MiB request takes 4
    // MiB.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are merely smaller
    return p;
}

}  // namespace app

// Linux: transparent huge pages for a private table.
#include <sys/mman.h>

#include "platform/platform.h"

namespace platform {

// The kernel backs the whole 2 MB stretches of the range by huge pages when
// transparent huge pages are enabled (always or on request); otherwise the
// hint fails, harmlessly. A huge page is zeroed, and may first have to be
// assembled, at its first touch: done here, page by page, so that the first
// search after start-up does not pay for it in the middle of a short clock.
void advise_huge_pages(void* p, std::size_t bytes) {
    madvise(p, bytes, MADV_HUGEPAGE);
    volatile char* const first = static_cast<char*>(p);
    for (std::size_t i = 0; i < bytes; i += 4096) first[i] = 0;
}

}  // namespace platform

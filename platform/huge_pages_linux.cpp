// Linux: asking for transparent huge pages on a private mapping.
#include <sys/mman.h>

#include "platform/platform.h"

namespace platform {

// The kernel backs the whole 2 MB stretches of the range by huge pages when
// transparent huge pages are enabled (always or on request); otherwise the
// call fails, harmlessly.
void advise_huge_pages(void* p, std::size_t bytes) {
    madvise(p, bytes, MADV_HUGEPAGE);
}

}  // namespace platform

// Windows: a private table gets no huge pages after the fact (large pages are
// asked for when memory is allocated, and need the lock-memory privilege), so
// the hint only touches the pages: the memory is committed now, not at the
// first probes of a search under a short clock.
#include "platform/platform.h"

namespace platform {

void advise_huge_pages(void* p, std::size_t bytes) {
    volatile char* const first = static_cast<char*>(p);
    for (std::size_t i = 0; i < bytes; i += 4096) first[i] = 0;
}

}  // namespace platform

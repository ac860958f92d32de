// Zeroing a table that is in use (a new game, Clear Hash), in proportion to
// what it holds rather than to its size.
#include <emmintrin.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/shared_memory_linux.h"

namespace platform {

namespace {

using namespace shm;

// Zeroes whole pages with streaming stores: the table is far larger than the
// caches, so writing around them halves the memory traffic (no line is read
// before it is overwritten) and leaves the caches to the engine.
void zero_pages(char* p, std::size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    for (char* q = p; q < p + bytes; q += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(q), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 16), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 32), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(q + 48), zero);
    }
}

}  // namespace

// Only the pages the table really holds are written. A page that was never
// written (or was handed back) is a hole of the object and reads as zero
// already; mincore tells the two apart for a whole range in one call. Writing
// zeros over the resident pages beats handing them back to the system by far
// (for a fully used 16 GB table about 0.7 s against 5 s here), and the next
// search finds them still in place instead of faulting every one in again.
// With swap, a page that is not resident may be swapped out rather than a
// hole; those runs are handed back to the system, which frees the swap too.
void zero_memory(void* p, std::size_t bytes) {
    char* const begin = static_cast<char*>(p);
    char* const end = begin + bytes;
    const Region* r = region_of(p, bytes);
    char* const inner_begin = begin + (SmallPage - std::uintptr_t(begin) % SmallPage) % SmallPage;
    char* const inner_end = end - std::uintptr_t(end) % SmallPage;
    if (!r || inner_end <= inner_begin) {
        std::memset(p, 0, bytes);
        return;
    }
    std::memset(begin, 0, std::size_t(inner_begin - begin));
    std::memset(inner_end, 0, std::size_t(end - inner_end));
    struct sysinfo info;
    const bool swap = sysinfo(&info) != 0 || info.totalswap > 0;
    const int hand_back = r->shared ? MADV_REMOVE : MADV_DONTNEED;
    static unsigned char resident[1 << 16];
    for (char* chunk = inner_begin; chunk < inner_end;) {
        const std::size_t pages =
            std::min(sizeof(resident), std::size_t(inner_end - chunk) / SmallPage);
        if (mincore(chunk, pages * SmallPage, resident) != 0) {
            std::memset(chunk, 0, pages * SmallPage);
            chunk += pages * SmallPage;
            continue;
        }
        for (std::size_t i = 0; i < pages;) {
            std::size_t j = i;
            const bool in_memory = resident[i] & 1;
            while (j < pages && (resident[j] & 1) == in_memory) ++j;
            char* const run = chunk + i * SmallPage;
            const std::size_t run_bytes = (j - i) * SmallPage;
            if (in_memory)
                zero_pages(run, run_bytes);
            else if (swap && !r->huge && madvise(run, run_bytes, hand_back) != 0)
                std::memset(run, 0, run_bytes);
            i = j;
        }
        chunk += pages * SmallPage;
    }
    _mm_sfence();
}

}  // namespace platform

// Zeroing a table that is in use (a new game, Clear Hash), in proportion to
// what it holds rather than to its size.
#include <emmintrin.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// Zeroes the whole pages of [begin, end) that hold data: mincore tells the
// pages in memory from the others for a whole range in one call. With swap,
// a page that is not in memory may be swapped out rather than a hole; those
// runs are handed back to the system, which frees the swap too.
void zero_resident(char* begin, char* end, const Region& r, bool swap) {
    const int hand_back = r.shared() ? MADV_REMOVE : MADV_DONTNEED;
    unsigned char resident[1 << 16];
    for (char* chunk = begin; chunk < end;) {
        const std::size_t pages = std::min(sizeof(resident), std::size_t(end - chunk) / SmallPage);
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
            else if (swap && !r.huge && madvise(run, run_bytes, hand_back) != 0)
                std::memset(run, 0, run_bytes);
            i = j;
        }
        chunk += pages * SmallPage;
    }
}

// A big table is zeroed by several threads at once, each a slice of whole
// 2 MB stretches: one core cannot keep up with the memory, and most of the
// time goes to the kernel's page lookups, which run side by side. The
// threads block every signal (the engine's handlers run in its own thread)
// and are gone when this returns, so the engine stays single-threaded
// outside the call.
constexpr std::size_t SplitAbove = std::size_t(256) << 20;
constexpr int MaxZeroThreads = 8;

template <typename Work>
struct Slice {
    char* from;
    char* to;
    const Work* work;
};

template <typename Work>
void* run_slice(void* arg) {
    const Slice<Work>& slice = *static_cast<const Slice<Work>*>(arg);
    (*slice.work)(slice.from, slice.to);
    return nullptr;
}

template <typename Work>
void in_slices(char* begin, char* end, const Work& work) {
    const std::size_t bytes = std::size_t(end - begin);
    const int n = std::min(MaxZeroThreads, logical_cpus());
    if (bytes < SplitAbove || n < 2) {
        work(begin, end);
        return;
    }
    const std::size_t size = (bytes / std::size_t(n) + HugePage - 1) / HugePage * HugePage;
    Slice<Work> slices[MaxZeroThreads];
    pthread_t threads[MaxZeroThreads];
    bool started[MaxZeroThreads] = {};
    int count = 0;
    for (char* at = begin; at < end && count < n; at += size, ++count)
        slices[count] = Slice<Work>{at, std::min(at + size, end), &work};
    {
        const SignalBlock block;
        for (int i = 1; i < count; ++i)
            started[i] = pthread_create(&threads[i], nullptr, run_slice<Work>, &slices[i]) == 0;
    }
    // The first slice is this thread's, and so is any that got no thread.
    for (int i = 0; i < count; ++i)
        if (!started[i]) work(slices[i].from, slices[i].to);
    for (int i = 1; i < count; ++i)
        if (started[i]) pthread_join(threads[i], nullptr);
}

}  // namespace

// Only the pages the table really holds are written. A page that was never
// written (or was handed back) is a hole and reads as zero already. Writing
// zeros over the pages in memory beats handing them back to the system by
// far, and the next search finds them still in place instead of faulting
// every one in again. Measured here with a 16 GB table: about 0.1 s once it
// is in memory whole, 0.15 s while the background move is still allocating
// it (scattered pages that the children wrote, each faulted into this
// mapping first); with one thread, and the move going on, it took 1.3 s.
//
// The background move to huge pages waits meanwhile (after the stretch in
// hand): its allocations and copies would contend with the zeroing for the
// same pages and locks. The command loop resumes it after the command.
void zero_memory(void* p, std::size_t bytes) {
    hold_huge_page_work();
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
    // An object allocated whole (the huge-page move allocates the table
    // stretch by stretch) has no holes to skip, and asking page by page
    // which pages are in memory would cost more than writing them.
    struct stat st;
    if (r->shared() && fstat(r->fd, &st) == 0 &&
        std::size_t(st.st_blocks) * 512 >= std::size_t(st.st_size)) {
        in_slices(inner_begin, inner_end, [](char* a, char* b) {
            zero_pages(a, std::size_t(b - a));
            _mm_sfence();
        });
        return;
    }
    struct sysinfo info;
    const bool swap = sysinfo(&info) != 0 || info.totalswap > 0;
    const Region region = *r;
    in_slices(inner_begin, inner_end, [&region, swap](char* a, char* b) {
        zero_resident(a, b, region, swap);
        _mm_sfence();
    });
}

}  // namespace platform

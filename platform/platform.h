// The operating-system layer: the only part of the engine that talks to the
// system. Everything above it sees plain functions with engine semantics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Millisecond tick of a monotonic clock, truncated to 32 bits.
std::uint32_t tick_ms();
// Microseconds of the same clock, for judging a short time limit exactly.
std::uint64_t tick_us();
void sleep_ms(int ms);

bool cpu_has_popcnt();
int logical_cpus();
// True when the processors of a core share its units (hyper-threading).
bool cpu_shares_cores();
int process_id();

// Zero-filled memory of at least `bytes`, private to this process; null when
// the system refuses.
void* map_private_zeroed(std::size_t bytes);
// Releases memory obtained from map_private_zeroed, with the same size.
void unmap(void* p, std::size_t bytes);

// Named shared memory: objects that every engine process maps by name and
// that therefore all see the same bytes. Names carry no path ("VARD_HASH_42").
struct SharedMemory {
    void* address = nullptr;
    std::size_t bytes = 0;    // length of the object and of the mapping
    int fd = -1;              // kept open for the life of the mapping
    bool huge_pages = false;  // backed by pages the system reserved as huge pages
};
// Creates a new object exclusively (an existing one of the same name is an
// error), readable and writable by its owner only, `bytes` long, and maps it;
// this process holds the creator's lock on it until it closes it or ends.
// Its pages read as zero and take memory only when first written. With
// `huge_pages`, an object on reserved huge pages is tried first, its length
// rounded up to whole huge pages; otherwise, or when that fails, ordinary
// pages, with a hint to back them by huge pages where possible. Returns 0 or
// the error number of the call that failed; on failure nothing is left.
int create_shared(const char* name, std::size_t bytes, bool huge_pages, SharedMemory& out);
// Opens and maps an existing object of this user, which must be exactly
// `bytes` long, or at least that long when `at_least` is set. Returns 0 or an
// error number (EINVAL for a wrong size or owner).
int open_shared(const char* name, std::size_t bytes, bool at_least, SharedMemory& out);
// Allocates every page of an object now, so that no later touch can find the
// memory file system full. Returns 0 or an error number (ENOSPC).
int reserve_shared(const SharedMemory& m);
// The huge-page worker: the engine's one seam to the only thread its
// processes have (huge_page_worker_linux.cpp; Windows has no such work).
//
// Moves an object on ordinary pages to huge pages where the system can do
// that on request, in the background: a thread of this layer, at the lowest
// priority, moves one 2 MB stretch after the other, so the engine never
// waits for it. The contents stay as they are, in every process that maps
// the object; with huge pages, probes of a table of many megabytes no longer
// miss the TLB nearly every time. With `allocate`, each stretch's memory is
// allocated first (the system assembles only stretches that hold pages), so
// the object ends up committed whole. Closing the object ends its part of
// the work (after the stretch in hand). Systems without the service do
// nothing.
void back_by_huge_pages(const SharedMemory& m, bool allocate);
// The work waits (after the stretch in hand) from the start and whenever it
// is held, so that it does not compete with the start-up or a search, and
// goes on once resumed.
void hold_huge_page_work();
void resume_huge_page_work();
// Begins the work if need be and returns once every object queued so far is
// moved (or its move ended).
void wait_for_huge_pages();
// Unmaps and closes; the name stays until remove_shared.
void close_shared(SharedMemory& m);
// Removes the name; processes that still map the object keep their memory
// until they unmap it or end.
void remove_shared(const char* name);
// Bytes of new shared memory the system can hold now: the smaller of the free
// room where the objects live and the available physical memory. Pages of a
// shared object are committed only when first touched, so a size above this
// would fail later, at a write in the middle of a search. (Should the room
// shrink later all the same, the stretch of the table around a page that
// cannot be had is replaced by private memory of the touching process, with
// a note, instead of a crash.)
std::size_t shared_capacity();
// Makes [p, p + bytes) of a mapping read as zero, writing only the pages
// that hold data: pages never written read as zero already, so clearing a
// table costs in proportion to what it holds, not to its size, and commits
// no memory it did not have.
void zero_memory(void* p, std::size_t bytes);
// Removes the objects whose names start with `prefix` and end in "_<pid>"
// and whose creator no longer lives: the creator of an object holds a lock
// on it for its whole life, which the system drops however it ends. Clocks
// and process ids play no part, so a live engine's objects are always kept.
// Returns how many it removed.
int remove_stale_shared(const char* prefix);
// From now on the objects this process creates are removed when it ends by
// exit, at the end of main, or through SIGTERM, SIGINT, SIGHUP, SIGPIPE, a
// fault or any other signal that ends a process. A name removed with
// remove_shared is forgotten.
void remove_shared_at_exit();

// Child processes (the rest are in platform/process.h).
// Asks the system to kill this process when its parent ends; true while the
// parent is still `parent_pid` (it may have ended before the request).
bool tie_to_parent(int parent_pid);
// Short text for an error number.
const char* error_text(int error);
// The error number of this system for "no room for that much memory", for
// callers that refuse a size themselves (ENOSPC on Linux; the page file's
// commit limit on Windows).
extern const int ErrorNoRoom;

// Opens /dev/null on any of standard input, output and error that the
// process was started without, before anything else opens a file: the
// lowest free descriptor would otherwise go to the first file or shared
// object opened, and the engine would read its own tables as commands.
void open_missing_standard_streams();

// Standard input through a buffer of our own, so that polling sees every
// byte that has not been handed out yet.
enum class LineStatus { Ok, TooLong, End };
// Reads one line without its newline (and without a trailing carriage
// return) into buf of `capacity` bytes, zero-terminated. A line longer than
// capacity - 1 characters is consumed whole and reported as TooLong. End:
// the input ended; a last line without its newline is not returned.
LineStatus read_line(char* buf, std::size_t capacity);
// True when a read would not block: buffered bytes, input ready or hang-up.
bool input_ready();
bool stdin_is_terminal();

// A hint that a private table of `bytes` at p, read at random, be backed by
// huge pages where the system can: with small pages nearly every probe of a
// table of many megabytes also misses the TLB. Only a hint; it changes
// nothing but the speed. The pages are touched at once (the table stays zero),
// so the memory is committed now rather than at the first probes of a search.
void advise_huge_pages(void* p, std::size_t bytes);

}  // namespace platform

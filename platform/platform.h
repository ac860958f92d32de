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

}  // namespace platform

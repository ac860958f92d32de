// The standard-input buffer both backends share: each supplies the raw read,
// the line splitting and the bookkeeping that polling needs live here once.
#pragma once

#include <cstddef>

namespace platform {

// Reads what standard input has, at most `capacity` bytes and at least one,
// waiting if need be. Returns the count, or 0 at the end of input (and on an
// error that ends it). Each backend has its own.
std::size_t read_standard_input(char* buf, std::size_t capacity);

// True when bytes already read wait in the buffer, or the end of input has
// been met: the next read_line returns at once either way.
bool input_buffered();

}  // namespace platform

// Lines of standard input, read through a buffer of our own so that polling
// sees every byte that has left the system but not yet been handed out.
#include "platform/input_buffer.h"

#include "platform/platform.h"

namespace platform {

namespace {

char in_buf[1 << 16];
std::size_t in_pos = 0, in_len = 0;
bool in_eof = false;

// Refills the buffer; false at end of input.
bool fill() {
    if (in_eof) return false;
    const std::size_t n = read_standard_input(in_buf, sizeof(in_buf));
    if (n == 0) {
        in_eof = true;
        return false;
    }
    in_pos = 0;
    in_len = n;
    return true;
}

}  // namespace

bool input_buffered() {
    return in_pos < in_len || in_eof;
}

LineStatus read_line(char* buf, std::size_t capacity) {
    std::size_t len = 0;
    bool too_long = false;
    for (;;) {
        if (in_pos == in_len && !fill()) return LineStatus::End;
        char c = in_buf[in_pos++];
        if (c == '\n') break;
        if (len + 1 < capacity)
            buf[len++] = c;
        else
            too_long = true;
    }
    while (len > 0 && buf[len - 1] == '\r') --len;
    buf[len] = 0;
    return too_long ? LineStatus::TooLong : LineStatus::Ok;
}

}  // namespace platform

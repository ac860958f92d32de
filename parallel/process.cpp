// Process identity, set once at start-up from the command line.
#include "parallel/process.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int parent_pid = 0;

namespace {

// A decimal number of one to nine digits and nothing else.
bool read_decimal(const char* text, int& value) {
    const std::size_t n = std::strlen(text);
    if (n == 0 || n > 9 || std::strspn(text, "0123456789") != n) return false;
    value = std::atoi(text);
    return true;
}

}  // namespace

void read_process_role(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], "child", 5) != 0) return;
    is_parent = false;
    // The index picks the child's bit in the 64-bit process masks, where bit
    // 0 is the parent's: a child outside 1..63 would act for another process
    // or shift past the end of a mask. Without the parent's id it would look
    // for objects of some other process.
    if (argc != 4 || !read_decimal(argv[2], parent_pid) || parent_pid <= 0 ||
        !read_decimal(argv[3], process_index) || process_index < 1 || process_index > 63)
        refuse_child(ExitBadArguments,
                     "a child process takes the arguments child <parent process id> <index 1..63>;"
                     " it is started by the engine itself");
}

void refuse_child(int status, const char* format, ...) {
    std::fputs("vard: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

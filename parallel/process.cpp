// Process identity, set once at start-up from the command line.
#include "parallel/process.h"

#include <cstdlib>
#include <cstring>

bool is_child = false;
int parent_pid = 0;

void read_process_role(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], "child", 5) != 0) return;
    is_child = true;
    is_parent = false;
    parent_pid = argc > 2 ? std::atoi(argv[2]) : 0;
    process_index = argc > 3 ? std::atoi(argv[3]) : 0;
}

// Placeholder split points for a single-process engine: none is ever free.
#include "search/split_hooks.h"

int open_split_point(int, int, int, bool, int, int) {
    return -1;
}

void hand_move_to_split_point(int, int, int, int, int, int) {}

int run_split_point(int) {
    return 0;
}

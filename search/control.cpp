#include "search/control.h"

bool searching;
bool stop_requested;
bool pv_hash_option = true;
int process_count = 1;
bool is_parent = true;
int process_index;
Move last_own_move;
u64 last_flush_nodes;
u64 last_time_check_nodes;
u64 time_check_interval = 16384;
u64 node_limit;
void (*split_point_poll_hook)();
void (*tree_time_check_hook)();

/*
 * Holds the searches' shared state, starting as an idle, childless parent.
 */
#include "search/control.h"

bool searching;
bool stop_requested;
bool pv_hash_option = true;
int process_count = 1;
bool is_parent = true;
int process_index;
Move last_own_move;
NodeChecks node_checks;
// Both hooks start null; node accounting skips a null hook.
void (*split_point_poll_hook)();
void (*tree_time_check_hook)();

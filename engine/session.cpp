// The session around the searches: the reset of a new game, and whether the
// input is read while a search runs.
#include "engine/session.h"

#include <cstring>

#include "board/picker.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/search_state.h"
#include "eval/eval.h"
#include "parallel/search_span.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"
#include "search/tt.h"

bool input_polling = true;
bool input_closed;

void new_game(bool clear) {
    for (int i = 1; i < StackSize; ++i) std::memset(&state_stack[i], 0, sizeof(PlyState));
    std::memset(gain, 0, sizeof(gain));
    std::memset(ref_table, 0, sizeof(ref_table));
    // Tables that no search has written since they were made or last cleared
    // read as zeros already.
    if (clear) {
        if (tables_written) clear_tables();
        hash_date = 1;
    }
    std::memset(history, 1, sizeof(history));
    setup_position(StartFen);
    position_valid = true;
    last_own_move = 0;
    node_count = 0;
    stop_requested = false;
    // The search records as at start-up: no request, no plan, no run, and
    // nothing the root remembers of an earlier search.
    search_request = SearchRequest{};
    time_plan = TimePlan{};
    search_run = SearchRun{};
    root_memory = RootMemory{};
    end_shared_search();
    output_enabled = true;
}

bool input_waiting() {
    return input_polling && !input_closed && platform::input_ready();
}

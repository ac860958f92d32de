// The session around the searches: the reset of a new game, and whether the
// input is read while a search runs.
#include "engine/session.h"

#include <cstring>

#include "board/picker.h"
#include "engine/output.h"
#include "engine/position.h"
#include "engine/search_state.h"
#include "eval/eval.h"
#include "parallel/children.h"
#include "parallel/search_span.h"
#include "parallel/shared_settings.h"
#include "platform/platform.h"
#include "search/control.h"
#include "search/search.h"
#include "search/tt.h"

bool input_polling = true;
bool input_closed;

void new_game(bool clear) {
    // Every process starts the game with the history, reference-move and
    // gain tables and the ply records afresh: the parent counts the game in
    // the shared settings, which resets its own tables now and every child's
    // before the child searches again; a child (at its start-up) resets its
    // own.
    if (is_parent)
        change_settings([](SharedSettings& s) { ++s.game; });
    else
        reset_learned_tables();
    // The main table and the PV hash are shared: emptied here, once no
    // child is still finishing a move of the last search, they are empty
    // for every process. Tables that no search has written since they were
    // made or last cleared read as zeros already. A child takes the date of
    // every split point it joins.
    if (clear) {
        if (is_parent) wait_for_idle_children();
        if (tables_written) clear_tables();
        hash_date = 1;
    }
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

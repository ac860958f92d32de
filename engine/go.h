// The go command: the go words become a request, every search starts from
// one, and stop and ponderhit end or release it.
#pragma once

#include "engine/search_state.h"
#include "engine/words.h"

// The go command: its words as a request, then the search.
void go_command(const char* line);

// The words of a go command line as a request. It changes nothing: the
// searchmoves are converted for the current position (castling and
// promotion codes depend on it), and the words in the list that are no move
// text are left out and listed for a note.
struct GoParse {
    static constexpr int MaxIgnored = 32;
    SearchRequest request;
    Word ignored[MaxIgnored];
    int ignored_count = 0;
    int more_ignored = 0;  // beyond MaxIgnored
};
GoParse parse_go(const char* line);

// Every search starts here: the go command, the bench and the epd run. The
// request becomes the search in hand (search_request), with its time plan
// and a fresh run state; without a valid position it is answered at once
// with "bestmove (none)". Otherwise the tree's counters start from zero, the
// tree time checks go to `time_check`, the children are made ready, the
// search is marked busy and `driver` searches: the root driver for go and
// the bench, which answers with its bestmove, and the epd run's own
// fixed-depth deepening.
void start_search(const SearchRequest& request);
void start_search(const SearchRequest& request, void (*driver)(), void (*time_check)());

void ponderhit_command();
void stop_command();
// Every go gets exactly one bestmove: a search that ended by itself and still
// owes its bestmove writes it now, before anything replaces it (ucinewgame,
// uci, position, go, a Hash, Threads, Large memory pages or Clear Hash change,
// the end of input). Does nothing while a search runs.
void flush_owed_bestmove();

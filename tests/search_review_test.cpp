// Review cases for the tree searches: details of move order and of the
// rules around table moves that the broader search tests do not pin down.
#include <gtest/gtest.h>

#include "board/types.h"
#include "tests/search_support.h"

namespace {

using SearchReview = SearchTest;

// In check in quiescence, a table move jumps to the front of the evasions
// only when it captures a piece of the target mask, is en passant or a
// promotion (zero window), or whenever it is in the list (open window). With
// a static score well above alpha the mask covers every square, and a quiet
// king step from the table must still wait behind the capture of the
// checker. The first entry of the node's list is the first move searched.
TEST_F(SearchReview, QuiescenceInCheckLiftsOnlyTacticalTableMoves) {
    struct Case {
        const char* fen;
        bool open_window;
        const char* table_move;  // nullptr: no table entry
        const char* first;
    };
    const char* white = "4k3/8/8/8/8/8/R6P/r6K w - - 0 1";
    const char* black = "R6k/r6p/8/8/8/8/8/4K3 b - - 0 1";
    const Case cases[] = {
        {white, false, "h1g2", "a2a1"}, {white, false, nullptr, "a2a1"},
        {white, false, "a2a1", "a2a1"}, {white, true, "h1g2", "h1g2"},
        {black, false, "h8g7", "a7a8"}, {black, true, "h8g7", "h8g7"},
    };
    for (const Case& c : cases) {
        const int s = setup(c.fen);
        if (c.table_move) plant(text_to_move(c.table_move), s - 500, 1, 0, 0);
        const int alpha = s - 100;
        const int beta = c.open_window ? s + 100 : alpha + 1;
        const int flags = FlagHashProbe;
        for_side_to_move([&]<int Me>() {
            if (c.open_window)
                pv_qsearch_evasion<Me>(alpha, beta, 1, flags);
            else
                qsearch_evasion<Me>(alpha, beta, 1, flags);
        });
        EXPECT_EQ(entry_move(cur->moves[0]), text_to_move(c.first))
            << c.fen << " table move " << (c.table_move ? c.table_move : "none") << " open "
            << c.open_window;
    }
}

}  // namespace

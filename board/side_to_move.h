// The one place where run-time colour meets the colour templates. Every
// routine that depends on the side to move is a template on it; the code at
// the engine's edges (the position and perft commands, the root driver, a
// child's joined move, the output) holds the position with the side in
// cur->turn and picks the twin here, so that pairing a position with the
// right instantiation is written once.
#pragma once

#include "board/types.h"

// Runs f's body for the side to move of the current position:
// f.template operator()<Me>() with Me the colour of cur->turn, returning
// what it returns. Call sites pass a template lambda:
//   for_side_to_move([&]<int Me>() { make_move<Me>(m); });
template <class F>
decltype(auto) for_side_to_move(F&& f) {
    if (cur->turn == White) return f.template operator()<White>();
    return f.template operator()<Black>();
}

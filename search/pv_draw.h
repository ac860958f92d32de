// The draw test of PV nodes and the root: beyond the fifty-move rule,
// repetitions and the height limit, it follows the best moves stored in the
// PV hash and reports a draw when that line runs into a draw or into a
// position whose stored value is exactly 0. A PV score that rests on such a
// line is not trusted: the table may hold it from a path on which the draw
// was not yet there.
#pragma once

#include "board/types.h"

template <int Me>
bool is_pv_draw();

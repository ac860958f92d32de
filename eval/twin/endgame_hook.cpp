// Placeholder for the specialised endgame rules: until they exist the
// material entry's special flags change nothing, and the driver goes on with
// the draw-factor correction and the scale.
#include "eval/twin/eval_info.h"

namespace VARD_EVAL_NS {

template <int Strong>
void special_endgame(EvalInfo&) {}

template void special_endgame<White>(EvalInfo&);
template void special_endgame<Black>(EvalInfo&);

}  // namespace VARD_EVAL_NS

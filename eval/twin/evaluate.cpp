// The evaluation driver, compiled once per population-count build.
#include "eval/twin/twin.h"

namespace VARD_EVAL_NS {

void evaluate() {}

}  // namespace VARD_EVAL_NS

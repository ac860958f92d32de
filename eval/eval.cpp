// The entry point of the evaluation: picks the population-count build once
// per call. Both builds compute identical values.
#include "eval/eval.h"

#include "eval/bitcount_builds.h"

i16 gain[16][4096];
bool has_popcnt;

void evaluate() {
    if (has_popcnt)
        eval_hw::evaluate();
    else
        eval_sw::evaluate();
}

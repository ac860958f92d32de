// Stand-ins for the evaluation's symbols until the evaluation lands: the
// positional gain table and an evaluate() that stores reference attack maps.
#include "eval/eval.h"
#include "tests/attack_maps.h"

i16 gain[16][4096];

void evaluate() {
    testing_maps::fill_current_maps();
    cur->eval_key = cur->key;
}

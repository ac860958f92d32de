// The evaluation is compiled twice: with the processor's population-count
// instruction (namespace eval_hw) and with a software count (eval_sw). Both
// builds give identical results; has_popcnt picks one at run time. Files in
// eval/bitcount/ are compiled once per build inside VARD_EVAL_NS.
#pragma once

#include "board/types.h"
#include "eval/bitcount_builds.h"

#ifndef VARD_EVAL_NS
#error "eval/bitcount sources are compiled through the two bit-count build targets only"
#endif

namespace VARD_EVAL_NS {

inline int count_bits(Bitboard b) {
#if VARD_HW_POPCNT
    return __builtin_popcountll(b);
#else
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((b * 0x0101010101010101ULL) >> 56);
#endif
}

}  // namespace VARD_EVAL_NS

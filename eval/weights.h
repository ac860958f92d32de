// Piece-square and evaluation weight tables, built at start-up from small
// parameter sets: the piece-square table from a quadratic model of square
// features, mobility from a logarithm-plus-linear curve, the passed-pawn,
// king-distance and storm tables from quadratics in the pawn's rank.
#pragma once

#include "board/types.h"
#include "eval/score.h"

extern Score PST[16][64];
extern Score MobilityTable[4][32];  // knight, bishop, rook, queen by square count

// Indexed by the pawn's rank counted from its own side (0..7).
extern Score PassedBase[8];
extern Score PassedFree[8];
extern Score PassedFreePath[8];
extern Score PassedSupported[8];
extern Score PassedProtected[8];
extern Score PassedConnected[8];
extern Score PassedOutside[8];
extern Score PassedClear[8];
extern Score Candidate[8];
extern i16 KingDistOwnLog[8];
extern i16 KingDistEnemyLog[8];
extern i16 KingDistOwn[8];
extern i16 KingDistEnemy[8];

extern i16 Shelter[3][8];  // shelter file (0 nearest the edge), rank of the shelter pawn
extern i16 StormAdvance[4];
extern i16 StormLever[4];
extern i16 StormLeverSupported[4];
extern i16 StormLeverFree[4];
extern i16 StormKingAway[4];

extern const int KingSafetyScale[16];

// Fills PST and sets cur->pst of the current position.
void init_pst();
void init_eval_weights();

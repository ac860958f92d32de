#!/usr/bin/env bash
# Vard with Syzygy tables against Stockfish without them, from endgames the
# tables settle, at 10+0.1 under fastchess with no adjudication (every game
# is played out to mate, stalemate, repetition or the fifty-move rule):
# - won for Vard (queen against rook, the bishop and knight mate, Lucena):
#   Vard must win every game;
# - drawn (Philidor's defence, a bishop against a rook) with Vard defending:
#   Vard must lose none.
# Vard plays White in every game (-noswap); the positions are set up so that
# White is the side named above (Black may be the side to move).
#
# usage: tools/syzygy_match.sh [path/to/vard]
# SYZYGY_DIR: the tables (default ../shared/syzygy); STOCKFISH: the opponent
# (default /usr/games/stockfish); FASTCHESS (default
# ../shared/tools/fastchess/fastchess); GAMES: games per position (default
# 4); CONCURRENCY: games at once (default 4); OUT: games and logs (default
# build/syzygy_match); ONLY: the names of the positions to play (default
# all of them).
set -euo pipefail
cd "$(dirname "$0")/.."

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
VARD=$(absolute "${1:-build/vard}")
TABLES=$(absolute "${SYZYGY_DIR:-../shared/syzygy}")
STOCKFISH=${STOCKFISH:-/usr/games/stockfish}
FASTCHESS=$(absolute "${FASTCHESS:-../shared/tools/fastchess/fastchess}")
GAMES=${GAMES:-4}
CONCURRENCY=${CONCURRENCY:-4}
OUT=${OUT:-build/syzygy_match}
mkdir -p "$OUT"
OUT=$(absolute "$OUT/x")
OUT=${OUT%/x}

for need in "$VARD" "$STOCKFISH" "$FASTCHESS" "$TABLES/KQvKR.rtbw"; do
    if [ ! -e "$need" ]; then
        echo "syzygy match: $need is missing" >&2
        exit 1
    fi
done

# name, expectation (win: every game 1-0; hold: no game 0-1), FEN.
positions=(
    "queen-rook win 8/8/2k5/1r6/8/8/8/2KQ4 b - - 0 1"
    "bishop-knight win 8/8/8/6B1/8/8/4k3/1K5N b - - 0 1"
    "lucena win 1K6/1P1k4/8/8/8/8/r7/2R5 w - - 0 1"
    "philidor hold 8/8/8/8/3pk3/R7/1r6/3K4 w - - 0 1"
    "rook-bishop hold r3k3/8/3B4/8/3K4/8/8/8 b - - 0 1"
)

status=0
began=$(date +%s)
for entry in "${positions[@]}"; do
    read -r name expect fen <<<"$entry"
    if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]]; then continue; fi
    printf '%s\n' "$fen" >"$OUT/$name.epd"
    # fastchess appends to a PGN file that exists.
    rm -f "$OUT/$name.pgn" "$OUT/$name.log"
    started=$(date +%s)
    (cd "$OUT" && "$FASTCHESS" \
        -engine cmd="$VARD" name=vard option.SyzygyPath="$TABLES" \
        -engine cmd="$STOCKFISH" name=stockfish \
        -each proto=uci tc=10+0.1 option.Threads=1 option.Hash=16 \
        -openings file="$name.epd" format=epd order=sequential \
        -rounds "$GAMES" -games 1 -noswap -concurrency "$CONCURRENCY" \
        -ratinginterval 0 -autosaveinterval 0 -pgnout file="$name.pgn" >"$name.log" 2>&1) || true
    results=$(sed -n 's/^\[Result "\(.*\)"\]$/\1/p' "$OUT/$name.pgn" | sort | uniq -c | tr '\n' ' ' |
        sed 's/  */ /g')
    played=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' "$OUT/$name.pgn" || true)
    wins=$(grep -c '^\[Result "1-0"\]' "$OUT/$name.pgn" || true)
    losses=$(grep -c '^\[Result "0-1"\]' "$OUT/$name.pgn" || true)
    plies=$(grep -o '[0-9]*\. ' "$OUT/$name.pgn" | tail -1 || true)
    verdict=ok
    if [ "$played" -ne "$GAMES" ]; then
        verdict=FAIL
    elif [ "$expect" = win ] && [ "$wins" -ne "$GAMES" ]; then
        verdict=FAIL
    elif [ "$expect" = hold ] && [ "$losses" -ne 0 ]; then
        verdict=FAIL
    fi
    [ "$verdict" = ok ] || status=1
    echo "$verdict  $name ($expect as White, $fen): $played games, results:$results" \
        "($(($(date +%s) - started)) s)"
    grep '^\[Termination\|^\[PlyCount' "$OUT/$name.pgn" | sort | uniq -c | sed 's/^/      /' || true
done
echo "syzygy match: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - began)) s"
exit $status

#!/bin/sh
# Deep perft counts through the engine binary: each position is set up with
# the position command and counted with "perft N"; the total of the divide
# output must equal the published count. Then the Chess960 table
# (tests/data/chess960_perft.epd, counts from an independent engine), each
# position at its deepest count: the start positions to depth 5, the game
# and set positions to 4. Prints one line per run with the time taken and
# exits non-zero when any count differs.
#
# usage: tests/perft_bench.sh [path/to/vard] [max depth]
VARD=${1:-build/vard}
MAX=${2:-6}
TABLE=$(dirname "$0")/data/chess960_perft.epd
status=0

run() {
    depth=$1 expected=$2 fen=$3
    [ "$depth" -le "$MAX" ] || return 0
    start=$(date +%s.%N)
    got=$(printf 'position fen %s\nperft %s\nquit\n' "$fen" "$depth" | "$VARD" |
          sed -n 's/^Nodes searched: //p')
    end=$(date +%s.%N)
    secs=$(echo "$end - $start" | bc)
    if [ "$got" = "$expected" ]; then
        echo "ok    depth $depth  $got  ${secs}s  $fen"
    else
        echo "FAIL  depth $depth  got '$got' expected $expected  $fen"
        status=1
    fi
}

START="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWI="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
POS3="8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
POS4="r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
POS5="rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"
POS6="r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"

run 5 4865609 "$START"
run 6 119060324 "$START"
run 4 4085603 "$KIWI"
run 5 193690690 "$KIWI"
run 5 674624 "$POS3"
run 6 11030083 "$POS3"
run 4 422333 "$POS4"
run 5 15833292 "$POS4"
run 4 2103487 "$POS5"
run 5 89941194 "$POS5"
run 4 3894594 "$POS6"
run 5 164075551 "$POS6"

# Chess960: "<fen> ;D1 <n> ... ;Dk <n>" lines, the deepest count last.
grep -v '^#' "$TABLE" | while IFS= read -r line; do
    [ -n "$line" ] || continue
    fen=${line%% ;D*}
    last=${line##*;D}
    run "${last%% *}" "${last##* }" "$fen"
    [ "$status" = 0 ] || exit 1
done || status=1
exit $status

#!/usr/bin/env bash
# Vard against itself under fastchess, the match runner of test farms and
# rating lists, checked the way those read its games:
# - 40 games at 1+0.01 with Threads 1 and 10 games at 2+0.02 with Threads 2,
#   from tools/openings.epd, each opening with colours swapped;
# - 10 games of Chess960 at 1+0.01 (fastchess -variant fischerandom, with
#   UCI_Chess960 on) from the start positions of tools/chess960_openings.epd;
# - fastchess's timemargin=100, so that a busy machine does not lose games
#   on time by a few milliseconds;
# - it fails on any fastchess warning (a PV move that is illegal or comes
#   after the game has ended, a bestmove that is not the PV's first move,
#   ...), any game lost on time, by an illegal move, by a disconnect or by a
#   stall, a match that did not play all its games, and more than 2 % of the
#   moves recorded with depth 0 in the PGN (fastchess takes a move's depth
#   from the last info line with a score before bestmove).
#
# usage: tests/fastchess_check.sh [path/to/vard]
# FASTCHESS is the runner (default ../shared/tools/fastchess/fastchess from
# the repository's root); without it the check prints one line and passes.
# The games and fastchess's output stay in FASTCHESS_OUT (build/fastchess).
# FASTCHESS_SEED fixes the order of the openings (default: the time, printed).
#
# The same checks serve as a benchmark of longer matches, of Vard or of
# another UCI engine for comparison (any engine with Threads and Hash):
# FASTCHESS_MATCHES lists the matches as name:games:tc:threads:concurrency,
# with :960 after them for Chess960 (default "threads1:40:1+0.01:1:<auto>
# threads2:10:2+0.02:2:<auto> chess960:10:1+0.01:1:<auto>:960"),
# FASTCHESS_TIMEMARGIN sets fastchess's grace in ms (default 100; 0 is the
# strict setting of a quiet machine), FASTCHESS_OPPONENT is the command of
# the second engine (default Vard itself) and FASTCHESS_OPTIONS adds options
# for both (as fastchess's option.Name=value words), for example
#   FASTCHESS_TIMEMARGIN=0 FASTCHESS_MATCHES="t1:1000:1+0.01:1:6 t4:200:2+0.02:4:1" \
#       tests/fastchess_check.sh build/vard
#   FASTCHESS_OPPONENT=/usr/games/ethereal-chess FASTCHESS_MATCHES="e960:100:1+0.01:1:4:960" \
#       tests/fastchess_check.sh build/vard
set -euo pipefail
cd "$(dirname "$0")/.."

VARD=${1:-build/vard}
FASTCHESS=${FASTCHESS:-../shared/tools/fastchess/fastchess}
OUT=${FASTCHESS_OUT:-build/fastchess}
SEED=${FASTCHESS_SEED:-$(date +%s)}
TIMEMARGIN=${FASTCHESS_TIMEMARGIN:-100}

if [ ! -e "$FASTCHESS" ]; then
    echo "fastchess check: skipped, there is no $FASTCHESS"
    exit 0
fi
if [ ! -x "$VARD" ]; then
    echo "fastchess check: no engine at $VARD" >&2
    exit 1
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
VARD=$(absolute "$VARD")
FASTCHESS=$(absolute "$FASTCHESS")
OPENINGS=$(absolute tools/openings.epd)
OPENINGS_960=$(absolute tools/chess960_openings.epd)
OPPONENT=${FASTCHESS_OPPONENT:-$VARD}
read -r -a EXTRA_OPTIONS <<<"${FASTCHESS_OPTIONS:-}"
mkdir -p "$OUT"
cores=$(nproc)
began=$(date +%s)
status=0

# One match: <name> <games> <tc> <threads> <concurrency> [960].
match() {
    local name=$1 games=$2 tc=$3 threads=$4 concurrency=$5 variant=${6:-}
    local log="$OUT/$name.log" pgn="$OUT/$name.pgn" started
    started=$(date +%s)
    rm -f "$log" "$pgn"
    local ran=0 openings=$OPENINGS variant_words=()
    if [ "$variant" = 960 ]; then
        openings=$OPENINGS_960
        variant_words=(-variant fischerandom)
    fi
    # In the output folder, where fastchess also writes its config.json.
    (cd "$OUT" && "$FASTCHESS" -engine cmd="$VARD" name=engine-a \
        -engine cmd="$OPPONENT" name=engine-b "${variant_words[@]}" \
        -each proto=uci tc="$tc" timemargin="$TIMEMARGIN" option.Threads="$threads" option.Hash=16 \
        ${variant:+option.UCI_Chess960=true} "${EXTRA_OPTIONS[@]}" \
        -openings file="$openings" format=epd order=random -srand "$SEED" \
        -rounds $((games / 2)) -games 2 -repeat -concurrency "$concurrency" -recover \
        -ratinginterval 0 -autosaveinterval 0 -pgnout file="$name.pgn" >"$name.log" 2>&1) || ran=$?
    # fastchess colours some of its lines.
    sed -i 's/\x1b\[[0-9;]*m//g' "$log"
    touch "$pgn"

    local warnings time_losses illegal disconnects stalls played moves depth0 terminations
    warnings=$(grep -c '^Warning' "$log" || true)
    time_losses=$(grep '^Finished game' "$log" | grep -c 'loses on time' || true)
    illegal=$(grep '^Finished game' "$log" | grep -c 'illegal move' || true)
    disconnects=$(grep '^Finished game' "$log" | grep -c 'disconnects' || true)
    stalls=$(grep '^Finished game' "$log" | grep -c 'stalls' || true)
    played=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' "$pgn" 2>/dev/null || true)
    # Every game should end by the rules of chess; fastchess names any other
    # ending (time forfeit, illegal move, abandoned, stalled connection) here.
    terminations=$(grep '^\[Termination ' "$pgn" 2>/dev/null | grep -vc '"normal"' || true)
    # A move's comment is {<score>/<depth> <time>...}; comments may be
    # wrapped over lines.
    read -r moves depth0 < <(tr '\n' ' ' <"$pgn" 2>/dev/null | grep -o '{[^}]*}' |
        awk '/^\{[^ \/}]*\/[0-9]+ / { n++; if ($0 ~ /^\{[^ \/}]*\/0 /) z++ } END { print n + 0, z + 0 }')

    local verdict="ok  " problems=()
    [ "$ran" -eq 0 ] || problems+=("fastchess exited with $ran")
    [ "$warnings" -eq 0 ] || problems+=("$warnings warnings")
    [ "$time_losses" -eq 0 ] || problems+=("$time_losses games lost on time")
    [ "$illegal" -eq 0 ] || problems+=("$illegal games lost by an illegal move")
    [ "$disconnects" -eq 0 ] || problems+=("$disconnects disconnects")
    [ "$stalls" -eq 0 ] || problems+=("$stalls stalls")
    [ "$terminations" -eq 0 ] || problems+=("$terminations games not ended by the rules")
    [ "$played" -eq "$games" ] || problems+=("$played of $games games played")
    [ "$moves" -gt 0 ] || problems+=("no move with a depth in the PGN")
    # More than 2 %: 100 * depth0 > 2 * moves.
    [ $((100 * depth0)) -le $((2 * moves)) ] || problems+=("$depth0 of $moves moves at depth 0")
    if [ ${#problems[@]} -gt 0 ]; then
        verdict=FAIL
        status=1
    fi
    echo "$verdict  fastchess $name: $played games${variant:+ of Chess960} at $tc, Threads $threads, timemargin $TIMEMARGIN, concurrency" \
        "$concurrency, $(($(date +%s) - started)) s: $warnings warnings, $time_losses time losses," \
        "$illegal illegal moves, $disconnects disconnects, $stalls stalls, $depth0 of $moves moves" \
        "at depth 0"
    if [ "$verdict" = FAIL ]; then
        local p
        for p in "${problems[@]}"; do echo "      $p"; done
        # The kinds of warning, with one example line of the engine's output each.
        {
            grep '^Warning' "$log" | sed 's/ - move .*//' | sort | uniq -c | sort -rn
            grep -A1 '^Warning' "$log" | grep '^Info' | head -3 | cut -c1-150 | sed 's/^/e.g. /'
            grep '^Finished game' "$log" | grep -E 'loses on time|illegal move|disconnects|stalls' |
                head -5
        } | sed 's/^/      /' || true
        echo "      games and log: $pgn, $log"
    fi
}

# Each game keeps two engines busy in turn; with Threads 2 an engine searches
# on two processes.
default_matches="threads1:40:1+0.01:1:$((cores / 2 > 8 ? 8 : (cores / 2 > 0 ? cores / 2 : 1)))"
default_matches+=" threads2:10:2+0.02:2:$((cores / 4 > 4 ? 4 : (cores / 4 > 0 ? cores / 4 : 1)))"
default_matches+=" chess960:10:1+0.01:1:$((cores / 2 > 8 ? 8 : (cores / 2 > 0 ? cores / 2 : 1))):960"
for entry in ${FASTCHESS_MATCHES:-$default_matches}; do
    IFS=: read -r name games tc threads concurrency variant <<<"$entry"
    match "$name" "$games" "$tc" "$threads" "$concurrency" "$variant"
done

echo "fastchess check: $([ $status -eq 0 ] && echo passed || echo FAILED) in" \
    "$(($(date +%s) - began)) s (openings seed $SEED, $("$FASTCHESS" -version 2>&1 | head -1 | sed 's/ *$//'))"
exit $status

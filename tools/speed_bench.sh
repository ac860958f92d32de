#!/bin/sh
# Search speed of a built engine, optionally side by side with a reference.
# Runs `vard bench` RUNS times (default 3); when REF_BENCH holds a command, it
# runs that command after each vard run, so that both see the same machine
# load, and prints both medians of the nodes per second and their ratio.
# Builds nothing.
#
# usage: tools/speed_bench.sh [path/to/vard] [runs]
#   REF_BENCH="path/to/other bench"   the reference command (any bench that
#                                     prints its speed); not run when empty;
#                                     when unset, Ethereal's bench if
#                                     Ethereal is installed
#   REF_PATTERN=regex                 the line of the reference's output that
#                                     holds its speed: the last number of the
#                                     last matching line is taken (default:
#                                     nps, nodes/second or nodes per second,
#                                     any case)
#   VARD_ARGS="bench 13"              what vard is asked to run (default: bench)
#
# Each vard run's node count is printed too: it must be the same on every
# run, and a change that is meant to leave the search alone must keep it.
VARD=${1:-build/vard}
RUNS=${2:-3}
VARD_ARGS=${VARD_ARGS:-bench}
REF_PATTERN=${REF_PATTERN:-'nps|nodes/s|nodes per s'}
# With REF_BENCH unset, Ethereal's own bench is the reference when an
# Ethereal executable is on the PATH; REF_BENCH="" runs vard alone.
if [ -z "${REF_BENCH+set}" ]; then
    # Debian's package installs it as /usr/games/ethereal-chess.
    for name in Ethereal ethereal ethereal-chess /usr/games/ethereal-chess; do
        if command -v "$name" >/dev/null 2>&1; then
            REF_BENCH="$name bench"
            break
        fi
    done
fi

if [ ! -x "$VARD" ]; then
    echo "no engine at $VARD (build it first)" >&2
    exit 2
fi

# The speed: the last number on the last line matching the pattern.
speed_of() {
    grep -Ei -- "$1" | tail -n 1 | grep -Eo '[0-9]+([.][0-9]+)?' | tail -n 1
}
median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

vard_speeds=""
ref_speeds=""
status=0
i=1
while [ "$i" -le "$RUNS" ]; do
    # shellcheck disable=SC2086 # VARD_ARGS is a word list on purpose
    out=$("$VARD" $VARD_ARGS)
    nodes=$(printf '%s\n' "$out" | sed -n 's/^Nodes searched *: *//p')
    nps=$(printf '%s\n' "$out" | sed -n 's/^Nodes\/second *: *//p')
    if [ -z "$nps" ]; then
        echo "run $i: vard printed no speed" >&2
        status=1
    else
        vard_speeds="$vard_speeds $nps"
        echo "run $i: vard $nps nodes/s ($nodes nodes)"
    fi
    if [ -n "$REF_BENCH" ]; then
        # shellcheck disable=SC2086 # REF_BENCH is a command line on purpose
        ref=$($REF_BENCH 2>&1 | speed_of "$REF_PATTERN")
        if [ -z "$ref" ]; then
            echo "run $i: the reference printed no speed matching '$REF_PATTERN'" >&2
            status=1
        else
            ref_speeds="$ref_speeds $ref"
            echo "run $i: reference $ref nodes/s"
        fi
    fi
    i=$((i + 1))
done

[ -n "$vard_speeds" ] || exit 1
# shellcheck disable=SC2086 # one speed per word
vard_median=$(printf '%s\n' $vard_speeds | median)
echo "vard median      : $vard_median nodes/s"
if [ -n "$ref_speeds" ]; then
    # shellcheck disable=SC2086 # one speed per word
    ref_median=$(printf '%s\n' $ref_speeds | median)
    echo "reference median : $ref_median nodes/s"
    awk -v a="$vard_median" -v b="$ref_median" 'BEGIN {
        if (b > 0) printf "ratio            : %.3f\n", a / b }'
fi
exit $status

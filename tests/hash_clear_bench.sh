#!/bin/bash
# How long the engine keeps a GUI waiting around a big hash table: for each
# size, the time from the setoption to readyok (creating the table), from
# ucinewgame to readyok before any search (a table never written), and from
# ucinewgame to readyok after a search has written into the table (clearing
# it). Clearing hands the table's pages back to the system, so all three
# should take milliseconds whatever the size.
#
# usage: tests/hash_clear_bench.sh [path/to/vard] [sizes in MB...]
VARD=${1:-build/vard}
shift
SIZES=${*:-1024 8192 16384}

now_ms() { date +%s%3N; }

# Sends one or more lines and waits for a line beginning with $1; prints the
# milliseconds it took.
timed() {
    local want=$1 line start
    shift
    start=$(now_ms)
    for l in "$@"; do echo "$l" >&"${ENGINE[1]}"; done
    while read -r line <&"${ENGINE[0]}"; do
        case $line in "$want"*) break ;; esac
    done
    echo $(($(now_ms) - start))
}

for mb in $SIZES; do
    coproc ENGINE { "$VARD"; }
    timed readyok isready >/dev/null
    create=$(timed readyok "setoption name Hash value $mb" isready)
    fresh=$(timed readyok ucinewgame isready)
    search=$(timed bestmove "position startpos" "go movetime ${MOVETIME:-3000}")
    used=$(timed readyok ucinewgame isready)
    echo "Hash $mb MB: create ${create} ms, first ucinewgame ${fresh} ms," \
        "ucinewgame after a ${search} ms search ${used} ms"
    echo quit >&"${ENGINE[1]}"
    wait "$ENGINE_PID" 2>/dev/null
done

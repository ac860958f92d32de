#!/bin/bash
# How long the engine keeps a GUI waiting around a big hash table: for each
# size, the time from the setoption to readyok (creating the table), and from
# ucinewgame to readyok at the moments that matter:
#   fresh   - at once after the change, before any search (nothing to zero);
#   moving  - after a short search at once after the change, while the
#             table is still being allocated and moved to huge pages in the
#             background (with Large memory pages on, the default);
#   whole   - after a long search once the table is in memory whole (the
#             most there is to zero).
# Each reset should answer within a second whatever the size.
#
# usage: tests/hash_clear_bench.sh [path/to/vard] [sizes in MB...]
# MOVETIME (default 1000) and LONG_MOVETIME (default 10000) set the searches.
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

# Kilobytes of memory the hash table holds (the object's allocated blocks).
resident_kb() { echo $(($(stat -c '%b * %B' "/dev/shm/VARD_HASH_$ENGINE_PID") / 1024)); }

for mb in $SIZES; do
    coproc ENGINE { exec "$VARD"; }
    timed readyok isready >/dev/null
    create=$(timed readyok "setoption name Hash value $mb" isready)
    fresh=$(timed readyok ucinewgame isready)
    timed bestmove "position startpos" "go movetime ${MOVETIME:-1000}" >/dev/null
    moving_in=$(($(resident_kb) / 1024))
    moving=$(timed readyok ucinewgame isready)
    # The table in memory whole: the background move allocates every
    # stretch of it (after which the mapping holds the whole table).
    for _ in $(seq 600); do
        [ "$(resident_kb)" -ge $((mb * 1024)) ] && break
        sleep 0.2
    done
    whole_in=$(($(resident_kb) / 1024))
    long=$(timed bestmove "position startpos" "go movetime ${LONG_MOVETIME:-10000}")
    whole=$(timed readyok ucinewgame isready)
    echo "Hash $mb MB: create ${create} ms, fresh ${fresh} ms," \
        "moving ${moving} ms (${moving_in} MB in memory)," \
        "whole ${whole} ms after a ${long} ms search (${whole_in} MB in memory)"
    echo quit >&"${ENGINE[1]}"
    wait "$ENGINE_PID" 2>/dev/null
done

#!/usr/bin/env bash
# Smoke test of the Windows build: cross-builds build-windows/vard.exe with
# mingw-w64 and runs it under wine next to the Linux build (build/vard, made
# by the README's test command), checking that both give the same answers:
# the identification lines, perft counts of the standard positions (also
# against the published numbers), the bench node count, and a parallel
# search with four processes whose three children end with the parent, the
# hash falling back by halving when its mapping cannot be made, a child
# started by hand with wrong arguments refusing with the reason, a lost child
# replaced and a child held by a debugger stood in for.
#
# usage: tests/windows_smoke.sh [path/to/linux/vard]
# Installs the cross compiler and wine from Debian when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

LINUX_VARD=${1:-build/vard}
if [ ! -x "$LINUX_VARD" ]; then
    echo "windows smoke: no Linux build at $LINUX_VARD (run the README's test command first)" >&2
    exit 1
fi

began=$(date +%s)
# shellcheck source=tests/wine_env.sh
source tests/wine_env.sh
install_windows_tools
installed=$(date +%s)
echo "windows smoke: install of [$windows_tools_installed] took $((installed - began)) s"

# A wine configuration of our own (tests/wine_env.sh), removed at the end
# together with the wine server that serves it.
work=$(mktemp -d)
cleanup() {
    stop_wine
    rm -rf "$work"
}
trap cleanup EXIT

cmake --no-warn-unused-cli -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF >/dev/null
cmake --build build-windows -j8 >/dev/null
built=$(date +%s)
echo "windows smoke: cross build took $((built - installed)) s"

WIN_VARD=build-windows/vard.exe
status=0
fail() {
    echo "FAIL  $*"
    status=1
}

# Feeds the commands to one build and prints its output with Windows line
# ends turned into plain ones.
linux() { printf "$1" | "$LINUX_VARD" 2>&1; }
windows() { printf "$1" | wine "$WIN_VARD" 2>/dev/null | tr -d '\r'; }

# The configuration is made outside the checks, and one wine server serves
# every run below.
start_wine "$work" "$WIN_VARD"
echo "windows smoke: wine configuration ready after $(($(date +%s) - built)) s"

# Identification: the seventeen lines from "id name" to "uciok" (the eleven
# of old, then UCI_Chess960 and Move Overhead, then the four of the endgame
# tables), and readyok.
lin=$(linux 'uci\nisready\nquit\n' | sed -n '/^id name/,/^readyok/p')
win=$(windows 'uci\nisready\nquit\n' | sed -n '/^id name/,/^readyok/p')
if [ "$(printf '%s\n' "$win" | sed -n '/^id name/,/^uciok/p' | wc -l)" -ne 17 ]; then
    fail "identification: expected seventeen lines from wine, got: $win"
elif [ "$lin" != "$win" ]; then
    fail "identification differs"
    diff <(printf '%s\n' "$lin") <(printf '%s\n' "$win") || true
else
    echo "ok    identification (17 lines and readyok)"
fi

# Perft 5 of the standard positions, every position in one session of each
# build; the divide lines must agree and the totals match the published counts.
fens=(
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"
)
expected=(4865609 193690690 674624 15833292 89941194 164075551)
commands=""
for fen in "${fens[@]}"; do commands+="position fen $fen\\nperft 5\\n"; done
commands+="quit\\n"
started=$(date +%s)
# The start-up lines (banner, large pages) depend on the system.
lin=$(linux "$commands" | grep -v '^Vard\|^Large page hash')
win=$(windows "$commands" | grep -v '^Vard\|^Large page hash')
totals=$(printf '%s\n' "$win" | sed -n 's/^Nodes searched: //p' | tr '\n' ' ')
if [ "$lin" != "$win" ]; then
    fail "perft 5 output differs between the builds"
    diff <(printf '%s\n' "$lin") <(printf '%s\n' "$win") | head -20 || true
elif [ "$totals" != "${expected[*]} " ]; then
    fail "perft 5 totals $totals, expected ${expected[*]}"
else
    echo "ok    perft 5 of ${#fens[@]} positions: $totals($(($(date +%s) - started)) s for both builds)"
fi

# The bench signature: the node count of the same fixed-depth searches by
# one process.
started=$(date +%s)
bench='setoption name Threads value 1\nbench\nquit\n'
lin=$(linux "$bench" | sed -n 's/^Nodes searched *: //p')
win=$(windows "$bench" | sed -n 's/^Nodes searched *: //p')
if [ -z "$win" ] || [ "$lin" != "$win" ]; then
    fail "bench: Linux $lin nodes, wine '$win'"
else
    echo "ok    bench signature $win on both builds ($(($(date +%s) - started)) s)"
fi

# Endgame tables: the same search from a position in the tables, by both
# builds, each reading a folder of three tables through its own file
# mapping (the folder named as each system names it).
syzygy_source=${VARD_SYZYGY_DIR:-../shared/syzygy}
if [ -f "$syzygy_source/KQvKR.rtbw" ]; then
    mkdir -p "$work/syzygy"
    for t in KQvK KRvK KQvKR; do cp "$syzygy_source/$t".rtb[wz] "$work/syzygy/"; done
    win_tables="Z:$(realpath "$work/syzygy" | tr / '\\')"
    # linux() and windows() hand their text to printf: backslashes doubled.
    win_tables_text=${win_tables//\\/\\\\}
    search='setoption name Threads value 1\nsetoption name SyzygyPath value %s\n'
    search+='position fen 8/5K2/8/1Q6/7r/8/3k4/8 w - - 0 1\ngo depth 10\n'
    # The start-up lines (banner, large pages, a child of the default
    # process set that wine could not start before Threads 1 ended them) and
    # the speeds and the times differ.
    tables_out() {
        grep -v '^Vard\|^Large page hash\|^Error [0-9]*$' | sed 's/ nps [0-9]*//; s/ time [0-9]*//'
    }
    # (printf -v keeps the last line's newline, which the engine needs.)
    printf -v lin_in "$search" "$(realpath "$work/syzygy")"
    printf -v win_in "$search" "$win_tables_text"
    lin=$(linux "$lin_in" | tables_out)
    win=$(windows "$win_in" | tables_out)
    found='info string Syzygy tables: 3 found (3 WDL and 3 DTZ files), up to 4 men'
    # (Here-strings: grep -q may stop reading early, and with pipefail the
    # writer's broken pipe would count as a failure.)
    if ! grep -qxF "$found" <<<"$win"; then
        fail "Syzygy tables under wine: $(printf '%s\n' "$win" | grep '^info string' | head -3)"
    elif [ "$lin" != "$win" ]; then
        fail "Syzygy search differs between the builds"
        diff <(printf '%s\n' "$lin") <(printf '%s\n' "$win") | head -20 || true
    elif ! grep -q ' tbhits [1-9]' <<<"$win"; then
        fail "Syzygy search under wine has no table hits"
    else
        echo "ok    Syzygy tables probed by both builds:" \
            "$(printf '%s\n' "$win" | grep '^bestmove')," \
            "$(printf '%s\n' "$win" | grep -o 'tbhits [0-9]*' | tail -1)"
    fi
else
    echo "skip  Syzygy tables: none in $syzygy_source (VARD_SYZYGY_DIR names another folder)"
fi

# The child processes of the Windows build, as "child <parent> <index>".
# Wine runs every Windows process as a Linux one, named by its command line,
# so ps sees the children ("Z:\\...\\vard.exe child 32 1"); a dead one may
# linger as a zombie until it is reaped, and does not count.
children() {
    ps -eo stat=,args= | EXE="$win_exe" awk '
        $1 !~ /^Z/ && index($0, ENVIRON["EXE"] " child ") { print $(NF - 2), $(NF - 1), $NF }'
}
# Waits up to $2 seconds for output file $1 to hold a line starting with $3
# (or $4 such lines).
wait_for() {
    for _ in $(seq $(($2 * 10))); do
        [ "$(grep -c "^$3" "$1" 2>/dev/null)" -ge "${4:-1}" ] && return 0
        sleep 0.1
    done
    return 1
}
win_exe="Z:$(realpath "$WIN_VARD" | tr / '\\')"

# A child started by hand: a missing parent id or an index outside 1..63 is
# refused before anything is opened, and so is a parent that did not start
# it; the message on standard error and the exit status are those of Linux.
refused=ok
for args in "child" "child 4242" "child 4242 0" "child 4242 64" "child x 1" "child 999999 1"; do
    # shellcheck disable=SC2086 # the arguments are meant to split
    lin=$("$LINUX_VARD" $args </dev/null 2>&1; echo "status $?")
    # shellcheck disable=SC2086
    win=$(wine "$WIN_VARD" $args </dev/null 2>&1 | tr -d '\r'; echo "status ${PIPESTATUS[0]}")
    if [ "$lin" != "$win" ] || ! printf '%s\n' "$win" | grep -q '^vard: ' ||
        ! printf '%s\n' "$win" | grep -q '^status [24]$'; then
        fail "child $args: Linux '$lin', wine '$win'"
        refused=""
    fi
done
[ -n "$refused" ] && echo "ok    hand-started children refused as on Linux: $(printf '%s' "$win" | head -1)"

# A hash the system cannot map: with the address space limited to 4 GB the
# 64 GB asked for cannot be mapped, and each failed creation halves the size
# until one succeeds; the engine says so and searches with the smaller table,
# which its child process opens too.
mkfifo "$work/in-hash"
(
    ulimit -v $((4 << 20))
    exec wine "$WIN_VARD" <"$work/in-hash" >"$work/out-hash" 2>/dev/null
) &
engine=$!
exec 3>"$work/in-hash"
printf 'setoption name Hash value 65536\nsetoption name Threads value 2\nisready\n' >&3
wait_for "$work/out-hash" 60 readyok || true
printf 'go movetime 2000\n' >&3
sleep 1
during=$(children)
wait_for "$work/out-hash" 30 bestmove || true
printf 'quit\n' >&3
exec 3>&-
wait $engine || true
fallback=$(tr -d '\r' <"$work/out-hash" |
    sed -n 's/^info string hash of 65536 MB not available, using \([0-9]*\) MB$/\1/p')
if [ -z "$fallback" ] || [ "$fallback" -ge 4096 ]; then
    fail "hash fallback under a 4 GB address space: $(grep -v '^info depth' "$work/out-hash" | head -5)"
elif ! grep -q '^bestmove ' "$work/out-hash"; then
    fail "hash fallback: no bestmove with the $fallback MB table"
elif [ "$(printf '%s\n' "$during" | awk '{ print $3 }')" != 1 ]; then
    fail "hash fallback: the child did not join with the $fallback MB table: ${during:-none}"
else
    echo "ok    hash of 65536 MB under a 4 GB address space falls back to $fallback MB;" \
        "child 1 joined; $(grep '^bestmove' "$work/out-hash" | tr -d '\r')"
fi

# Four processes: during a search the parent has its three children, each
# with the arguments child, the parent's id and its index. Going down to two
# processes restarts the engine: children 2 and 3 are ended and only child
# 1 searches with it; after quit none is left.
mkfifo "$work/in"
wine "$WIN_VARD" <"$work/in" >"$work/out" 2>/dev/null &
engine=$!
exec 3>"$work/in"
printf 'setoption name Threads value 4\nisready\n' >&3
if ! wait_for "$work/out" 60 readyok; then
    fail "Threads 4: no readyok"
else
    printf 'go movetime 3000\n' >&3
    sleep 1.5
    during=$(children | sort)
    wait_for "$work/out" 30 bestmove || fail "Threads 4: no bestmove after go movetime 3000"
    printf 'setoption name Threads value 2\nisready\n' >&3
    wait_for "$work/out" 60 readyok 2 || fail "Threads 2: no readyok after the restart"
    printf 'go movetime 2000\n' >&3
    sleep 1
    restarted=$(children | sort)
    wait_for "$work/out" 30 bestmove 2 || fail "Threads 2: no bestmove after go movetime 2000"
    printf 'quit\n' >&3
fi
exec 3>&-
wait $engine || true
after=""
for _ in $(seq 50); do
    after=$(children)
    [ -z "$after" ] && break
    sleep 0.1
done
indices=$(printf '%s\n' "$during" | awk '{ print $3 }' | tr '\n' ' ')
parents=$(printf '%s\n' "$during" | awk '{ print $2 }' | sort -u | wc -l)
if [ "$indices" != "1 2 3 " ] || [ "$parents" -ne 1 ]; then
    fail "Threads 4: children during the search: ${during:-none}"
elif [ "$(printf '%s\n' "$restarted" | awk '{ print $2, $3 }')" != \
    "$(printf '%s\n' "$during" | awk '$3 == 1 { print $2, $3 }')" ]; then
    fail "Threads 2 after Threads 4: children ${restarted:-none}, expected child 1 of the same parent"
elif [ -n "$after" ]; then
    fail "Threads 4: children left after quit: $after"
else
    echo "ok    Threads 4: children 1 2 3 of one parent during go movetime, child 1 alone after" \
        "Threads 2, none after quit"
fi

# A child lost while the engine waits: wine runs each Windows process as a
# Linux one, so killing that process is the closest thing to a child that
# crashed or was ended by the system. The engine sees through the process
# handle that it ended, says so once, and starts a new child 1 before its
# next search, in which children 2 and 3 take part as before.
mkfifo "$work/in-lost"
wine "$WIN_VARD" <"$work/in-lost" >"$work/out-lost" 2>/dev/null &
engine=$!
exec 3>"$work/in-lost"
printf 'setoption name Threads value 4\nisready\n' >&3
lost_ok=""
if wait_for "$work/out-lost" 60 readyok; then
    sleep 2
    first=$(ps -eo pid=,stat=,args= | EXE="$win_exe" awk '
        $2 !~ /^Z/ && index($0, ENVIRON["EXE"] " child ") && $NF == 1 { print $1 }')
    [ -n "$first" ] && kill -9 $first
    sleep 1
    printf 'go movetime 3000\n' >&3
    sleep 1.5
    during=$(children | sort)
    second=$(ps -eo pid=,stat=,args= | EXE="$win_exe" awk '
        $2 !~ /^Z/ && index($0, ENVIRON["EXE"] " child ") && $NF == 1 { print $1 }')
    wait_for "$work/out-lost" 30 bestmove && lost_ok=yes
    printf 'quit\n' >&3
fi
exec 3>&-
wait $engine || true
reports=$(tr -d '\r' <"$work/out-lost" | grep -c '^info string child 1 lost: ' || true)
if [ -z "$lost_ok" ] || [ -z "$first" ]; then
    fail "lost child: no search after killing child 1: $(tr -d '\r' <"$work/out-lost" | grep -v '^info' | head -5)"
elif [ "$reports" -ne 1 ] || [ -z "$second" ] || [ "$second" = "$first" ] ||
    [ "$(printf '%s\n' "$during" | awk '{ print $3 }' | tr '\n' ' ')" != "1 2 3 " ]; then
    fail "lost child: $reports reports, child 1 $first then ${second:-none}, children ${during:-none}"
else
    echo "ok    lost child: child 1 killed while idle, reported once" \
        "($(tr -d '\r' <"$work/out-lost" | sed -n 's/^info string child 1 lost: //p')), a new child 1 searched"
fi

# A child held by a debugger: winedbg attaches to one of the children (the
# child's threads stop while the debugger holds it) and lets it go a few
# seconds later. Windows tells the parent nothing of the stop; the engine
# sees the debugger attached, says so once, and a child with the spare index
# 4 searches in its place. Once the debugger has let go, the same children
# 1 2 3 search again and the stand-in is gone; no child is lost.
# The children with their Linux process ids, "<pid> <index>".
child_pids() {
    ps -eo pid=,stat=,args= | EXE="$win_exe" awk '
        $2 !~ /^Z/ && index($0, ENVIRON["EXE"] " child ") { print $1, $NF }' | sort -k2n
}
mkfifo "$work/in-held"
wine "$WIN_VARD" <"$work/in-held" >"$work/out-held" 2>/dev/null &
engine=$!
exec 3>"$work/in-held"
printf 'setoption name Threads value 4\nisready\n' >&3
held_ok=""
held_during=""
held_after=""
if wait_for "$work/out-held" 60 readyok; then
    sleep 2
    # winedbg lists the engine's processes (in hexadecimal) under the parent.
    target=$(wine winedbg --command "info process" 2>/dev/null | tr -d '\r' |
        awk "/'vard.exe'/ { if (seen) { print \$1; exit } seen = 1 }")
    if [ -n "$target" ]; then
        before=$(child_pids)
        { sleep 6; echo detach; sleep 1; echo quit; } |
            timeout 30 wine winedbg $((16#$target)) >"$work/winedbg" 2>&1 &
        debugger=$!
        sleep 2
        printf 'position startpos\ngo movetime 2000\n' >&3
        sleep 1
        held_during=$(children | sort)
        wait_for "$work/out-held" 30 bestmove || true
        wait $debugger || true
        sleep 1
        printf 'go movetime 1000\n' >&3
        wait_for "$work/out-held" 30 bestmove 2 || true
        printf 'go movetime 1000\n' >&3
        sleep 0.5
        held_after=$(child_pids)
        wait_for "$work/out-held" 30 bestmove 3 && held_ok=yes
    fi
    printf 'quit\n' >&3
fi
exec 3>&-
wait $engine || true
held_note=$(tr -d '\r' <"$work/out-held" | grep '^info string child [123] is held by a debugger: child 4 searches in its place' || true)
lost_notes=$(tr -d '\r' <"$work/out-held" | grep -c '^info string child .* lost' || true)
if [ -z "$held_ok" ]; then
    fail "held child: no searches around the debugger's hold: $(tr -d '\r' <"$work/out-held" | grep -v '^info depth' | head -5)"
elif [ "$(printf '%s\n' "$held_note" | grep -c .)" -ne 1 ] || [ "$lost_notes" -ne 0 ] ||
    [ "$(printf '%s\n' "$held_during" | awk '{ print $3 }' | tr '\n' ' ')" != "1 2 3 4 " ] ||
    [ "$held_after" != "$before" ]; then
    fail "held child: note '${held_note:-none}', $lost_notes losses, children before ${before:-none}," \
        "while held ${held_during:-none}, after ${held_after:-none}"
else
    echo "ok    held child: $(printf '%s' "$held_note" | sed 's/^info string //'); the same" \
        "processes of children 1 2 3 after winedbg let go"
fi

# On a console the engine polls the console's input queue for a finished
# line, so stop reaches a running go infinite and quit ends the engine (wine
# cannot poll a Unix pipe, so this is the one way to show it here). script
# gives wine a terminal, which it turns into a console; the Enter key is a
# carriage return, and the console's echo and cursor codes are removed.
if command -v script >/dev/null 2>&1; then
    { sleep 3; printf 'go infinite\r'; sleep 2; printf 'stop\r'; sleep 2; printf 'quit\r'; sleep 1; } |
        timeout 30 script -qfc "wine $WIN_VARD" /dev/null >"$work/console" 2>&1 || true
    console=$(sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/console" | tr -d '\r')
    if ! printf '%s\n' "$console" | grep -q '^bestmove'; then
        fail "console: stop did not end go infinite: $(printf '%s\n' "$console" | tail -3)"
    elif ps -eo stat=,args= | EXE="$win_exe" awk '$1 !~ /^Z/ && index($0, ENVIRON["EXE"]) { found = 1 }
            END { exit !found }'; then
        fail "console: the engine is still running after quit"
    else
        echo "ok    console: stop ends go infinite with a best move, quit ends the engine"
    fi
else
    echo "skip  console: no script command to give wine a terminal"
fi

echo "windows smoke: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - began)) s"
exit $status

#!/usr/bin/env bash
# Long stress run of the parallel engine: thousands of short searches of
# every kind with four processes (timed, fixed depth, stopped, pondering,
# isready inside searches, Threads changes), each checked for a prompt and
# legal best move; hundreds of children killed or stopped at random moments
# of searches, each loss answered promptly and replaced; then the children's
# life cycle. A second run of losses also stops half of the new children
# (the replacements) the moment they appear, most of them before their exec:
# the engine must never wait for a child's start.
#
# A bestmove more than VARD_STRESS_LATE_MS (default 1000) after its limit
# or its stop fails the run. The children write to /dev/null, so in a
# sanitizer build the sanitizers' reports of every process go to files in a
# scratch directory instead; any report fails the run.
#
# usage: tools/parallel_stress.sh [build dir] [searches] [threads] [losses]
#                                 [losses with new children stopped]
set -euo pipefail
build=${1:-build}
count=${2:-3000}
export VARD_STRESS_THREADS=${3:-4}
export VARD_STRESS_LOSSES=${4:-400}
export VARD_STRESS_LATE_MS=${VARD_STRESS_LATE_MS:-1000}
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
VARD_STRESS_SEARCHES=$count "$build/vard_tests" --gtest_filter='ParallelUci.*' || status=$?
VARD_STRESS_LOSSES=${5:-2000} VARD_STRESS_STOP_NEW=50 "$build/vard_tests" \
    --gtest_filter='ParallelUci.ChildrenLostDuringSearchesNeverHoldTheEngineUp' || status=$?
if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports:"
    cat "$reports"/*
    status=1
fi
exit $status

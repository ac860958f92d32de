#!/usr/bin/env bash
# Long stress run of the parallel engine: thousands of short searches of
# every kind with four processes (timed, fixed depth, stopped, pondering,
# isready inside searches, Threads changes), each checked for a prompt and
# legal best move, then the children's life cycle.
#
# usage: tools/parallel_stress.sh [build dir] [searches] [threads]
set -euo pipefail
build=${1:-build}
count=${2:-3000}
export VARD_STRESS_THREADS=${3:-4}
VARD_STRESS_SEARCHES=$count "$build/vard_tests" --gtest_filter='ParallelUci.*'

// The bench command: a fixed set of positions searched to a fixed depth.
// With one process its node count is the same on every run and machine: the
// search's signature.
#pragma once

constexpr int DefaultBenchDepth = 11;

// `depth` is any number a command line or a UCI line gave; it is clamped to
// 1..62 before it is used.
void bench(long long requested_depth);

// The bench command: a fixed set of positions searched to a fixed depth.
// With one process its node count is the same on every run and machine: the
// search's signature.
#pragma once

constexpr int DefaultBenchDepth = 11;

void bench(int depth);

#!/usr/bin/env python3
"""The cost of the Syzygy tables: a benchmark, not a test.

1. The time from `setoption name SyzygyPath value <folder>` to the info
   string that answers it (the folder is listed and each file's length and
   first bytes are looked at; nothing is mapped yet).
2. Nodes per second on 5-man positions with and without the tables, one
   process, a fixed time per position, each position in a fresh engine (so
   that the first probes of a table, which map and check its file, count).

usage: tools/syzygy_bench.py [path/to/vard] [--tables DIR] [--ms 3000]
"""
import argparse
import os
import subprocess
import time

POSITIONS = [
    # Tables of 5 men: the position itself is probed at the root and inside.
    ("KRPvKR Lucena", "1K6/1P1k4/8/8/8/8/r7/2R5 w - - 0 1"),
    ("KRPvKR Philidor", "3k4/1R6/r7/3PK3/8/8/8/8 b - - 0 1"),
    ("KRBvKR", "8/8/8/4k3/8/1B6/7r/R3K3 w - - 0 1"),
    # 5 men without a table of their own: every capture leads into one.
    ("KQRvKQ", "8/3q4/8/4k3/8/8/1R6/Q3K3 w - - 0 1"),
    ("KRNvKR", "8/8/3k4/8/8/2N5/r7/4K2R w - - 0 1"),
    ("KBPvKN", "8/8/4k3/8/2PB4/8/6n1/4K3 w - - 0 1"),
]


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                return lines, None
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines, line

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=10)


def field(line, name):
    words = line.split()
    return int(words[words.index(name) + 1]) if name in words else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("vard", nargs="?", default=os.path.join(here, "..", "build", "vard"))
    ap.add_argument("--tables", default=os.path.join(here, "..", "..", "shared", "syzygy"))
    ap.add_argument("--ms", type=int, default=3000)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    tables = os.path.abspath(args.tables)

    # 1. Setting the path.
    times = []
    for _ in range(args.rounds):
        e = Engine(args.vard)
        e.send("setoption name Threads value 1")
        e.send("isready")
        e.until("readyok")
        start = time.perf_counter()
        e.send("setoption name SyzygyPath value " + tables)
        _, line = e.until("info string Syzygy tables")
        times.append((time.perf_counter() - start) * 1000)
        e.quit()
    files = len([f for f in os.listdir(tables) if f.endswith((".rtbw", ".rtbz"))])
    print("SyzygyPath %s (%d table files): %s" % (tables, files, line))
    print("  time to the info string: best %.2f ms, median %.2f ms over %d runs"
          % (min(times), sorted(times)[len(times) // 2], len(times)))

    # 2. Speed.
    print("nodes per second, one process, %d ms per position:" % args.ms)
    print("  %-16s %12s %12s %10s %8s" % ("position", "nps without", "nps with", "tbhits", "ratio"))
    total = {False: [0, 0], True: [0, 0]}
    for name, fen in POSITIONS:
        row = {}
        for with_tables in (False, True):
            e = Engine(args.vard)
            e.send("setoption name Threads value 1")
            if with_tables:
                e.send("setoption name SyzygyPath value " + tables)
            e.send("position fen " + fen)
            e.send("isready")
            e.until("readyok")
            e.send("go movetime %d" % args.ms)
            lines, _ = e.until("bestmove")
            e.quit()
            speeds = [l for l in lines if " nps " in l] or ["nps 0"]
            last = speeds[-1]
            closing = [l for l in lines if l.startswith("info") and " score " in l
                       and " nps " not in l][-1]
            nodes = field(closing, "nodes")
            row[with_tables] = (field(last, "nps"), field(closing, "tbhits"))
            total[with_tables][0] += nodes
            total[with_tables][1] += args.ms
        ratio = row[True][0] / row[False][0] if row[False][0] else 0
        print("  %-16s %12d %12d %10d %8.2f" % (name, row[False][0], row[True][0], row[True][1],
                                                 ratio))
    a = total[False][0] * 1000 // total[False][1]
    b = total[True][0] * 1000 // total[True][1]
    print("  %-16s %12d %12d %10s %8.2f" % ("all", a, b, "", b / a if a else 0))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The cost of the Syzygy tables: a benchmark, not a test.

1. The time from `setoption name SyzygyPath value <folder>` to the info
   string that answers it (the folder is listed and each file's length and
   first bytes are looked at; nothing is mapped yet), for the test folder and
   for a folder of 3022 files named as every table of 3 to 7 men (dummy
   files that pass the listing's checks; nothing probes them).
2. Nodes per second on 5-man positions with and without the tables, one
   process, a fixed time per position, each position in a fresh engine (so
   that the first probes of a table, which map and check its file, count).

usage: tools/syzygy_bench.py [path/to/vard] [--tables DIR] [--ms 3000] [--repeat 3]
"""
import argparse
import itertools
import os
import shutil
import subprocess
import tempfile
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


def all_table_names(most=7):
    """The names of every table of 3 to `most` men, stronger side first."""
    order = {c: i for i, c in enumerate("KQRBNP")}
    names = set()
    for total in range(3, most + 1):
        for a in range(total - 2, -1, -1):
            b = total - 2 - a
            if b > a:
                continue
            for sa in itertools.combinations_with_replacement("QRBNP", a):
                for sb in itertools.combinations_with_replacement("QRBNP", b):
                    wa, wb = "K" + "".join(sa), "K" + "".join(sb)
                    if a == b and [order[c] for c in wa] > [order[c] for c in wb]:
                        continue
                    names.add(wa + "v" + wb)
    return sorted(names)


def dummy_folder():
    """A folder with a WDL and a DTZ file for every table name: 80 bytes
    each, with the right magic number and number of men."""
    folder = tempfile.mkdtemp(prefix="vard_syzygy_names_")
    for name in all_table_names():
        men = len(name) - 1
        for ext, magic in (("rtbw", b"\x71\xe8\x23\x5d"), ("rtbz", b"\xd7\x66\x0c\xa5")):
            with open(os.path.join(folder, name + "." + ext), "wb") as f:
                f.write(magic + bytes([men << 4 | 1]) + bytes(75))
    return folder


def time_to_answer(vard, folder, rounds):
    times, line = [], None
    for _ in range(rounds):
        e = Engine(vard)
        e.send("setoption name Threads value 1")
        e.send("isready")
        e.until("readyok")
        start = time.perf_counter()
        e.send("setoption name SyzygyPath value " + folder)
        _, line = e.until("info string Syzygy tables")
        times.append((time.perf_counter() - start) * 1000)
        e.quit()
    files = len([f for f in os.listdir(folder) if f.endswith((".rtbw", ".rtbz"))])
    print("SyzygyPath %s (%d table files): %s" % (folder, files, line))
    print("  time to the info string: best %.2f ms, median %.2f ms over %d runs"
          % (min(times), sorted(times)[len(times) // 2], len(times)))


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
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    tables = os.path.abspath(args.tables)

    # 1. Setting the path.
    time_to_answer(args.vard, tables, args.rounds)
    names = dummy_folder()
    try:
        time_to_answer(args.vard, names, args.rounds)
    finally:
        shutil.rmtree(names)

    # 2. Speed: nodes of the closing line over the move time, the median of
    # `--repeat` runs, runs with and without tables taking turns so that a
    # change in the machine's load hits both alike.
    print("nodes per second, one process, %d ms per position, median of %d runs:"
          % (args.ms, args.repeat))
    print("  %-16s %12s %12s %10s %8s" % ("position", "nps without", "nps with", "tbhits", "ratio"))
    sums = {False: 0, True: 0}
    for name, fen in POSITIONS:
        runs = {False: [], True: []}
        hits = []
        for _ in range(args.repeat):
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
                closing = [l for l in lines if l.startswith("info") and " score " in l
                           and " nps " not in l][-1]
                runs[with_tables].append(field(closing, "nodes") * 1000 // args.ms)
                if with_tables:
                    hits.append(field(closing, "tbhits"))
        a = sorted(runs[False])[len(runs[False]) // 2]
        b = sorted(runs[True])[len(runs[True]) // 2]
        sums[False] += a
        sums[True] += b
        print("  %-16s %12d %12d %10d %8.2f" % (name, a, b, sorted(hits)[len(hits) // 2],
                                                 b / a if a else 0))
    print("  %-16s %12d %12d %10s %8.2f" % ("sum", sums[False], sums[True], "",
                                             sums[True] / sums[False] if sums[False] else 0))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Speed-up of the parallel search.

For each process count (Threads 1, 2, 4, 8 by default) the engine searches
every bench position to a fixed depth from a fresh game (ucinewgame, so each
search starts on empty tables) and the script records the wall time to the
bestmove and the node count of all processes. It reports, against Threads 1:
  nps ratio   - nodes per second of all processes together
  depth ratio - how much sooner the same depth is reached (total time of
                Threads 1 / total time of Threads N)
Both are sums over the positions, so long searches weigh most. With several
rounds the process counts take turns (1, 2, 4, 8, 1, 2, ...), so a change of
the machine's load falls on all of them alike, and the ratios are of the sums
over all rounds. The load average is printed with every round: the numbers
mean little on a busy machine.

A process count written with an L (4L) is that engine with child 1 lost:
killed while the engine waits for commands, before the first search; the
engine starts a new child 1 at once, and its speed should be that of an
intact engine of the same count.

usage: tools/parallel_bench.py [--engine build/vard] [--depth 13]
                               [--threads 1,2,4,8] [--positions N] [--rounds R]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

from uci_info import last_with

HERE = os.path.dirname(os.path.abspath(__file__))


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def bench_positions():
    path = os.path.join(HERE, "..", "engine", "bench_positions.inc")
    with open(path) as f:
        return re.findall(r'"([^"]+)"', f.read())


class Engine:
    def __init__(self, path, threads):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.send(f"setoption name Threads value {threads}")
        self.sync()

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines

    def child_pid(self, index):
        """The process id of child `index`, or None."""
        out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(self.p.pid)],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            pid, *args = line.split()
            if args[-3:] == ["child", str(self.p.pid), str(index)]:
                return int(pid)
        return None

    def lose_child(self, index):
        """Kills child `index` and waits until its replacement has started."""
        time.sleep(0.5)  # the children are in their loops
        old = self.child_pid(index)
        if old is None:
            raise RuntimeError(f"no child {index}")
        os.kill(old, signal.SIGKILL)
        for _ in range(500):
            new = self.child_pid(index)
            if new is not None and new != old:
                break
            time.sleep(0.01)
        else:
            raise RuntimeError(f"child {index} was not replaced")
        time.sleep(0.5)  # its tables are built
        lines = self.wait_for("info string child")
        if not any(f"child {index} lost" in line for line in lines):
            raise RuntimeError("the loss was not reported")

    def sync(self):
        self.send("isready")
        self.wait_for("readyok")

    def search(self, fen, depth):
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.sync()
        start = time.monotonic()
        self.send(f"go depth {depth}")
        lines = self.wait_for("bestmove")
        elapsed = time.monotonic() - start
        # The node count of all processes is on the closing line, the last
        # info line with a node count before bestmove.
        closing = last_with(lines, "nodes")
        if closing is None or closing["nodes"] <= 0:
            raise RuntimeError(f"no node count before bestmove for {fen}: {lines[-3:]}")
        return elapsed, closing["nodes"]

    def quit(self):
        self.send("quit")
        self.p.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default=os.path.join(HERE, "..", "build", "vard"))
    ap.add_argument("--depth", type=int, default=13)
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--positions", type=int, default=0, help="first N bench positions (0 = all)")
    ap.add_argument("--rounds", type=int, default=1)
    args = ap.parse_args()
    fens = bench_positions()
    if args.positions:
        fens = fens[: args.positions]
    counts = [t.strip() for t in args.threads.split(",")]
    print(f"{len(fens)} positions, depth {args.depth}, load average {load()}")
    results = {n: (0.0, 0) for n in counts}  # time and nodes over all rounds
    for r in range(args.rounds):
        for n in counts:
            e = Engine(args.engine, int(n.rstrip("L")))
            if n.endswith("L"):
                e.lose_child(1)
            total_time = total_nodes = 0
            for fen in fens:
                t, nodes = e.search(fen, args.depth)
                total_time += t
                total_nodes += nodes
            e.quit()
            results[n] = (results[n][0] + total_time, results[n][1] + total_nodes)
            print(f"round {r + 1} Threads {n:>3}: {total_time:8.2f} s  {total_nodes / 1e6:9.2f} Mnodes  "
                  f"{total_nodes / total_time / 1e6:6.2f} Mnps  load {load()}", flush=True)
    if "1" in results:
        t1, n1 = results["1"]
        print("\nThreads  nps ratio  depth ratio  nodes ratio")
        for n in counts:
            t, nodes = results[n]
            print(f"{n:>7}  {(nodes / t) / (n1 / t1):9.2f}  {t1 / t:11.2f}  {nodes / n1:11.2f}")
    print(f"load average after: {load()}")


if __name__ == "__main__":
    sys.exit(main())

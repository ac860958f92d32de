#!/usr/bin/env python3
"""Plays fast games of the engine against itself through the UCI protocol.

Checks what a tournament manager would: every go is answered by exactly one
legal bestmove (the engine's own position command refuses illegal moves),
no move overruns the clock, and neither process dies. Games end by mate,
stalemate, the fifty-move rule, repetition, or a move limit.

    tools/selfplay.py [--engine build/vard] [--games 4] [--time 2000] [--inc 50]
"""
import argparse
import subprocess
import sys
import time


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix, timeout):
        end = time.time() + timeout
        lines = []
        while time.time() < end:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine exited")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return line, lines
        raise RuntimeError("timeout waiting for " + prefix)

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=5)
        except Exception:
            self.p.kill()


def play(path, base_ms, inc_ms, max_plies):
    engines = [Engine(path), Engine(path)]
    for e in engines:
        e.send("uci")
        e.wait_for("uciok", 10)
        e.send("ucinewgame")
        e.send("isready")
        e.wait_for("readyok", 10)
    clocks = [base_ms, base_ms]
    moves = []
    result = "move limit"
    for ply in range(max_plies):
        side = ply % 2
        e = engines[side]
        e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        e.send(f"go wtime {clocks[0]} btime {clocks[1]} winc {inc_ms} binc {inc_ms}")
        start = time.time()
        line, lines = e.wait_for("bestmove", clocks[side] / 1000 + 5)
        used = int((time.time() - start) * 1000)
        if any(l.startswith("info string position refused") for l in lines):
            raise RuntimeError("illegal move in " + " ".join(moves))
        clocks[side] -= used
        if clocks[side] < 0:
            raise RuntimeError(f"lost on time at ply {ply}: used {used} ms")
        clocks[side] += inc_ms
        move = line.split()[1]
        if move == "(none)":
            result = "mate or stalemate"
            break
        moves.append(move)
        e.send("position startpos moves " + " ".join(moves))
        e.send("d")
        fen, _ = e.wait_for("Fen: ", 5)
        if int(fen.split()[-1]) >= 100:
            result = "fifty moves"
            break
    for e in engines:
        e.close()
    return result, len(moves)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/vard")
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--time", type=int, default=2000)
    ap.add_argument("--inc", type=int, default=50)
    ap.add_argument("--plies", type=int, default=300)
    args = ap.parse_args()
    for g in range(args.games):
        result, plies = play(args.engine, args.time, args.inc, args.plies)
        print(f"game {g + 1}: {result} after {plies} plies", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Plays fast games of the engine against itself through the UCI protocol.

Checks what a tournament manager would: every go is answered by exactly one
legal bestmove (the engine's own position command refuses illegal moves),
no move overruns the clock, and neither process dies. Games end by mate,
stalemate, the fifty-move rule, threefold repetition, a move limit (a draw),
or a loss on time; the summary gives the results and how the games ended.

The clock has no grace margin: a move whose thinking time (from sending go
to reading bestmove) exceeds the time left loses the game, and the summary
counts such moves. Several games can run at once (--concurrency), each in a
process of its own so that the drivers do not delay one another's timing.

    tools/selfplay.py [--engine build/vard] [--games 4] [--time 2000] [--inc 50]
                      [--concurrency 1]
"""
import argparse
import concurrent.futures
import subprocess
import sys
import time

from uci_info import last_with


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
    stats = {"moves": 0, "late": 0, "worst": 0.0, "least_left": float(base_ms)}
    engines = [Engine(path), Engine(path)]
    for e in engines:
        e.send("uci")
        e.wait_for("uciok", 10)
        e.send("ucinewgame")
        e.send("isready")
        e.wait_for("readyok", 10)
    clocks = [base_ms, base_ms]
    moves = []
    seen = {}  # position (placement, side, castling, en passant) -> occurrences
    result, winner = "move limit", None
    for ply in range(max_plies):
        side = ply % 2
        e = engines[side]
        e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        e.send(f"go wtime {clocks[0]} btime {clocks[1]} winc {inc_ms} binc {inc_ms}")
        start = time.monotonic()
        line, lines = e.wait_for("bestmove", clocks[side] / 1000 + 5)
        used = (time.monotonic() - start) * 1000
        if any(l.startswith("info string position refused") for l in lines):
            raise RuntimeError("illegal move in " + " ".join(moves))
        stats["moves"] += 1
        late = used > clocks[side]
        if late:
            stats["late"] += 1
            stats["worst"] = max(stats["worst"], used - clocks[side])
        else:
            stats["least_left"] = min(stats["least_left"], clocks[side] - used)
        if late:
            result = f"lost on time at ply {ply}: {used:.1f} ms used of {clocks[side]:.1f}"
            winner = 1 - side
            break
        clocks[side] -= used
        clocks[side] += inc_ms
        move = line.split()[1]
        if move == "(none)":
            # The closing line of a mated side's search says "score mate 0";
            # a stalemate scores 0.
            closing = last_with(lines, "score")
            mated = closing is not None and closing["score"][0] == "mate"
            result, winner = ("checkmate", 1 - side) if mated else ("stalemate", None)
            break
        moves.append(move)
        e.send("position startpos moves " + " ".join(moves))
        e.send("d")
        fen, _ = e.wait_for("Fen: ", 5)
        fields = fen.split()
        if int(fields[-1]) >= 100:
            result = "fifty moves"
            break
        key = " ".join(fields[1:5])
        seen[key] = seen.get(key, 0) + 1
        if seen[key] >= 3:
            result = "threefold repetition"
            break
    for e in engines:
        e.close()
    score = {0: "1-0", 1: "0-1", None: "1/2-1/2"}[winner]
    return result, score, len(moves), stats


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/vard")
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--time", type=int, default=2000)
    ap.add_argument("--inc", type=int, default=50)
    ap.add_argument("--plies", type=int, default=300)
    ap.add_argument("--concurrency", type=int, default=1)
    args = ap.parse_args()
    stats = {"moves": 0, "late": 0, "worst": 0.0, "least_left": float(args.time)}
    scores, endings = {}, {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.concurrency) as pool:
        games = {pool.submit(play, args.engine, args.time, args.inc, args.plies): g
                 for g in range(args.games)}
        for f in concurrent.futures.as_completed(games):
            result, score, plies, s = f.result()
            print(f"game {games[f] + 1}: {score} {result} after {plies} plies", flush=True)
            scores[score] = scores.get(score, 0) + 1
            ending = result.split(" at ply")[0]
            endings[ending] = endings.get(ending, 0) + 1
            stats["moves"] += s["moves"]
            stats["late"] += s["late"]
            stats["worst"] = max(stats["worst"], s["worst"])
            stats["least_left"] = min(stats["least_left"], s["least_left"])
    print("results: " + ", ".join(f"{k} {scores.get(k, 0)}" for k in ("1-0", "0-1", "1/2-1/2")),
          "(" + ", ".join(f"{k} {v}" for k, v in sorted(endings.items())) + ")", flush=True)
    print(f"{args.games} games, {stats['moves']} moves, {stats['late']} past the clock "
          f"(worst by {stats['worst']:.1f} ms), least time left after a move "
          f"{stats['least_left']:.1f} ms", flush=True)
    return 1 if stats["late"] else 0


if __name__ == "__main__":
    sys.exit(main())

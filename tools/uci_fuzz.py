#!/usr/bin/env python3
"""Feeds the engine malformed and hostile UCI sessions and checks it survives.

Every session starts the real binary, sends a few hundred generated lines
(random bytes, token soups, very long lines, commands with missing, extra,
negative, huge and non-numeric arguments, broken FENs, illegal move lists,
bad option values, commands sent during a search) and then checks that

- the engine still answers isready with readyok,
- position startpos + go depth 5 still gives a legal best move,
- quit (or the end of input) ends it with status 0 within the timeout,
- no sanitizer report was written (the reports of every process, the
  children's included, go to files in a scratch directory),
- no VARD_ object of the session's process is left in /dev/shm.

The sessions are random but reproducible: session i uses the seed
SEED + i. A failing session is written to FAILDIR/session-<i>.txt, so it can
be replayed with `build-san/vard < FAILDIR/session-<i>.txt`.

Lines that are documented to run for a very long time without reading input
(perft depths above 5, bench and epd depths above a few plies) are not sent:
they are no fault, only a long wait.

A rebuild replaces the binary under a running fuzz run, whose next
sessions then fail to start: fuzz a copy when building at the same time.

usage: tools/uci_fuzz.py [--engine build-san/vard] [--sessions 200]
                         [--seed 1] [--threads-every 8] [--timeout 60]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

START_MOVES = {
    "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
    "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3",
}

HUGE = ["99999999999999999999", "-99999999999999999999", "2147483648", "-2147483649",
        "4294967296", "9223372036854775808", "1e30", "0x10", "+5", "--5", "5x", "", "-",
        "nan", "inf", "-0", "00000000000000000000001", "1.5", "\x7f", "ä"]

FENS_GOOD = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",   # stalemate
    "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1",  # mate
    "8/8/8/8/8/8/8/K6k w - - 0 1",
]

FENS_BAD = [
    "", "8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1",
    "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqKQ - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w X - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z1 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -5 -9",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99999999999999999999 99999999999999999999",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 255 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x y",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
    "8/8/8/8/8/8/8/Kk6 w - - 0 1",         # kings adjacent
    "8/8/8/8/8/8/8/KK4kk w - - 0 1",
    "4k3/8/8/8/8/8/8/8 w - - 0 1",         # one king
    "4k3/8/8/8/8/8/8/4K2R b K - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",    # rights without rooks
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "4k3/8/8/8/8/8/8/R3K2R w KQkq e3 0 1",
    "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1",   # ep square behind the wrong pawn
    "4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1",
    "4k3/8/8/4pP2/8/8/8/4K3 b - e6 0 1",
    "4k3/8/8/4pP2/8/8/8/4K3 w - a6 0 1",
    "4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1",
    "4k3/8/8/8/4Pp2/8/8/4K3 w - e3 0 1",
    "4k2K/8/8/8/8/8/8/8 w - - 0 1",
    "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1",     # side not to move in check
    "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",
    "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",
    "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",
    "qqqqkqqq/qqqqqqqq/qqqqqqqq/8/8/8/8/4K3 w - - 0 1",
    "QQQQKQQQ/QQQQQQQQ/8/8/8/8/8/4k3 b - - 0 1",
    "QQQQQQQQ/QQQQQQQQ/k7/8/8/8/8/4K3 b - - 0 1",
    "RRRRRRRR/NNNNNNNN/BBBBBBBB/8/8/8/7k/K7 b - - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra words here",
    "4k3/8/8/8/8/8/8/4K3  w  -  -  0  1",
    "4k3/8/8/8/8/8/8/4K3\tw\t-\t-\t0\t1",
    "4k3/8/8/8/8/8/8/4K3 W - - 0 1",
    "////////",
    "8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8/8 w - - 0 1",
    "11111111/8/8/8/8/8/8/4K2k w - - 0 1",
    "1111111/8/8/8/8/8/8/4K2k w - - 0 1",
    "k7/8/8/8/8/8/8/7K w - - 0 1 moves",
]

OPTIONS = ["Hash", "Threads", "MultiPV", "Ponder", "Clear Hash", "PV Hash",
           "Aspiration window", "Large memory pages"]


def square(r):
    return "abcdefgh"[r.randrange(8)] + "12345678"[r.randrange(8)]


def move_text(r):
    k = r.random()
    if k < 0.6:
        return square(r) + square(r) + (r.choice("qrbnQRBNkx") if r.random() < 0.15 else "")
    if k < 0.8:
        return r.choice(["e2e4", "e7e5", "g1f3", "b8c6", "e1g1", "e8g8", "a7a8q", "e1c1",
                         "0000", "e2e4e5", "e2", "e2e", "Nf3", "O-O", "e2-e4", "z9z9",
                         "i1a1", "a0a1", "h8h9", "e7e8k", "e2e4q", "a1a1"])
    return "".join(r.choice("abcdefghijk0123456789qrbnQRBN-") for _ in range(r.randint(1, 7)))


def number(r):
    k = r.random()
    if k < 0.4:
        return str(r.randint(-10, 20))
    if k < 0.7:
        return r.choice(HUGE)
    return str(r.randint(-2**40, 2**40))


def random_bytes(r, n):
    # Any byte but the newline, which would only split the line; NUL and CR
    # come more often than the others.
    pool = [b for b in range(256) if b != 10] + [0, 13] * 8
    return bytes(r.choice(pool) for _ in range(n))


def token_soup(r):
    words = ["uci", "isready", "position", "startpos", "fen", "moves", "go", "wtime",
             "btime", "winc", "binc", "movestogo", "movetime", "depth", "nodes", "mate",
             "infinite", "ponder", "searchmoves", "setoption", "name", "value", "stop",
             "ponderhit", "ucinewgame", "d", "eval", "perft", "register", "debug", "on"]
    # No quit: the soup goes on after it.
    out = []
    for _ in range(r.randint(1, 30)):
        k = r.random()
        if k < 0.5:
            out.append(r.choice(words))
        elif k < 0.7:
            out.append(number(r))
        elif k < 0.85:
            out.append(move_text(r))
        else:
            out.append(r.choice(OPTIONS))
    line = " ".join(out)
    # A soup must not start a long job: no perft, bench or epd lines, and
    # a go gets a depth so that it ends by itself.
    if line.startswith(("perft", "bench", "epd")):
        line = "x" + line
    if line.startswith("go"):
        line += " depth 2"
    return line


def go_line(r, timed=True):
    parts = ["go"]
    keys = ["wtime", "btime", "winc", "binc", "movestogo", "movetime", "depth", "nodes",
            "mate"]
    for _ in range(r.randint(0, 5)):
        key = r.choice(keys)
        parts.append(key)
        if r.random() < 0.9:
            parts.append(number(r))
    if r.random() < 0.2:
        parts.append("searchmoves")
        parts += [move_text(r) for _ in range(r.randint(0, 6))]
    # Bound every go so the session ends: a small depth or a short clock.
    parts += r.choice([["depth", str(r.randint(1, 4))], ["movetime", str(r.randint(1, 50))],
                       ["nodes", str(r.randint(1, 20000))]])
    if r.random() < 0.1:
        parts.append("searchmoves")
        parts += [move_text(r) for _ in range(r.randint(0, 4))]
    return " ".join(parts)


def position_line(r):
    k = r.random()
    if k < 0.35:
        head = "position fen " + r.choice(FENS_BAD)
    elif k < 0.55:
        head = "position fen " + r.choice(FENS_GOOD)
    elif k < 0.65:
        head = r.choice(["position", "position startpos garbage", "position fen",
                         "position startposmoves e2e4", "position moves e2e4",
                         "position Startpos", "position  startpos  moves  e2e4  e7e5",
                         "position fen moves", "position startpos moves moves e2e4",
                         "position fen " + "x" * 300])
        return head
    else:
        head = "position startpos"
    if r.random() < 0.7:
        head += " moves"
        k = r.random()
        if k < 0.4:
            head += " " + " ".join(move_text(r) for _ in range(r.randint(0, 20)))
        elif k < 0.7:
            # A long legal shuffle: thousands of reversible moves.
            cycle = ["g1f3", "g8f6", "f3g1", "f6g8"]
            head += " " + " ".join(cycle * r.randint(1, 3000))
            if r.random() < 0.3:
                head += " " + move_text(r)
        else:
            head += " e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f8c5 " + move_text(r)
    return head


def setoption_line(r):
    name = r.choice(OPTIONS + ["hash", "HASH", "Thread", "Hash Hash", "", "Nonexistent",
                               "Clear", "PV", "Large", "x" * 200])
    if r.random() < 0.15:
        name = name.replace(" ", "  ")
    value = r.choice([number(r), "true", "false", "t", "f", "TRUE", "", "x", "1e30",
                      "0", "-1", "1000", "-5", "1", "2", "4"])
    if name in ("Hash", "hash", "HASH") and r.random() < 0.7:
        value = r.choice(["0", "-1", "1", "2", "1e30", "x", "3", "17", "99999999999999999999"])
        if value == "99999999999999999999" and r.random() < 0.9:
            value = "8"  # a 64 GB table takes long to fall back from
    if name == "Threads":
        value = r.choice(["0", "-1", "1", "2", "4", "1000", "x", "", "99999999999999999999"])
    form = r.random()
    if form < 0.7:
        return f"setoption name {name} value {value}"
    if form < 0.8:
        return f"setoption name {name}"
    if form < 0.9:
        return f"setoption name {name} value"
    return r.choice([f"setoption {name} {value}", "setoption", "setoption name",
                     f"setoption value {value} name {name}",
                     f"setoption name {name} value {value} value {value}"])


def small_command(r):
    return r.choice([
        "perft " + r.choice(["0", "-3", "", "x", "1", "2", "3", "-99999999999999999999"]),
        "bench " + r.choice(["-1", "0", "x", "1", "-99999999999999999999"]),
        "epd " + r.choice(["x", "0", "-1", "1", "2", "", "-99999999999999999999"]),
        "d", "eval", "d extra", "eval extra", "stop", "ponderhit", "isready", "uci",
        "ucinewgame", "isready now", "stop now", "ucinewgame x", "uci x", "debug on",
        "register later", "", " ", "\t", "\r", "go" + "\t" * 3 + "depth 1",
    ])


def during_search(r, lines):
    lines.append(r.choice(["go infinite", "go ponder", "go", "go infinite depth 50",
                           "go ponder wtime 100000 btime 100000", "go wtime 60000 btime 60000",
                           "go movetime 300"]))
    for _ in range(r.randint(0, 12)):
        k = r.random()
        if k < 0.2:
            lines.append(position_line(r))
        elif k < 0.35:
            lines.append(setoption_line(r))
        elif k < 0.5:
            lines.append(go_line(r))
        elif k < 0.7:
            lines.append(small_command(r))
        elif k < 0.85:
            lines.append(token_soup(r))
        else:
            lines.append(r.choice(["isready", "ponderhit", "uci", "d", "eval"]))
    lines.append(r.choice(["stop", "ponderhit", "stop", "isready"]))
    lines.append("stop")


def make_session(r, threads):
    """A list of byte lines (without newlines) and how the session should end."""
    lines = []
    # The default is a process per core: most sessions run one process, whose
    # faults show in the parent's own reports.
    lines.append(f"setoption name Threads value {threads}")
    for _ in range(r.randint(20, 120)):
        k = r.random()
        if k < 0.08:
            lines.append(random_bytes(r, r.randint(1, 200)))
            continue
        if k < 0.09:
            # A command with a NUL or CR inside it, or more words than a line
            # is split into.
            base = r.choice([position_line(r), go_line(r), setoption_line(r)]).encode()
            cut = r.randrange(len(base) + 1)
            lines.append(r.choice([base[:cut] + b"\0" + base[cut:], base[:cut] + b"\r" + base[cut:],
                                   base + b" x" * r.randint(60, 2000)]))
            continue
        if k < 0.1:
            n = r.choice([65534, 65535, 65536, 65537, 100000, 200000])
            lines.append((r.choice(["position startpos moves ", "go ", "setoption name ", "",
                                    "x"]) + "e" * n)[:n].encode())
            continue
        if k < 0.25:
            text = token_soup(r)
        elif k < 0.45:
            text = position_line(r)
        elif k < 0.6:
            text = go_line(r)
        elif k < 0.72:
            text = setoption_line(r)
        elif k < 0.85:
            text = small_command(r)
        elif k < 0.93:
            sub = []
            during_search(r, sub)
            for s in sub:
                lines.append(s.encode("utf-8", "surrogateescape"))
            continue
        else:
            text = r.choice(["stop", "ponderhit", "isready", "uci"])
        lines.append(text.encode("utf-8", "surrogateescape"))
    # Leave the engine reset so the final check has a known start.
    lines.append(b"stop")
    lines = [l if isinstance(l, bytes) else l.encode("utf-8", "surrogateescape") for l in lines]
    ending = r.choice(["quit", "quit", "eof", "quit-mid-search", "eof-mid-search",
                       "eof-no-newline"])
    return lines, ending


class Engine:
    def __init__(self, path, cwd, env):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd, env=env)
        self.lines = []
        self.err = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def _read_err(self):
        for raw in self.proc.stderr:
            self.err.append(raw.decode("utf-8", "replace"))

    def send(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def wait_for(self, predicate, start, timeout):
        """Index of the first line at or after start matching predicate, or -1."""
        deadline = time.time() + timeout
        i = start
        with self.cond:
            while True:
                while i < len(self.lines):
                    if self.lines[i] is None:
                        return -1
                    if predicate(self.lines[i]):
                        return i
                    i += 1
                left = deadline - time.time()
                if left <= 0:
                    return -1
                self.cond.wait(left)


def is_isready(line):
    """Whether the engine answers this line with readyok."""
    if len(line) >= 65536:
        return False
    return re.split(rb"[ \t]+", line.strip(b" \t\r")) == [b"isready"]


def shm_objects(pid):
    try:
        return [n for n in os.listdir("/dev/shm")
                if n.startswith("VARD_") and n.endswith(f"_{pid}")]
    except OSError:
        return []


def run_session(args, index, faildir):
    r = random.Random(args.seed + index)
    threads = args.threads if args.threads_every and index % args.threads_every == 0 else 1
    lines, ending = make_session(r, threads)
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        reports = os.path.join(scratch, "reports")
        os.mkdir(reports)
        work = os.path.join(scratch, "cwd")
        os.mkdir(work)
        if r.random() < 0.5:  # an op.epd of broken and good lines for epd N
            with open(os.path.join(work, "op.epd"), "wb") as f:
                for _ in range(r.randint(0, 6)):
                    k = r.random()
                    if k < 0.3:
                        f.write(random_bytes(r, r.randint(0, 100)) + b"\n")
                    elif k < 0.6:
                        f.write(r.choice(FENS_BAD).encode() + b"\n")
                    else:
                        f.write(r.choice(FENS_GOOD[2:]).encode() + b" bm x;\n")
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = f"log_path={reports}/asan:detect_leaks=0"
        env["UBSAN_OPTIONS"] = f"log_path={reports}/ubsan:print_stacktrace=1"
        sent = []
        eng = Engine(args.engine, work, env)
        pid = eng.proc.pid
        ok = True
        # Each command waits for an isready answer every few lines, so that a
        # hang is seen where it happens and the pipe never fills.
        # The session's own isready lines are answered too: the answers are
        # counted so that the wait is for the answer to the check's isready.
        mark = 0
        owed = 0
        for n, line in enumerate(lines):
            sent.append(line)
            owed += is_isready(line)
            if not eng.send(line + b"\n"):
                problems.append(f"engine gone after line {n + 1}")
                ok = False
                break
            if n % 8 == 7 or n == len(lines) - 1:
                sent.append(b"isready")
                eng.send(b"isready\n")
                owed += 1
                while owed and ok:
                    i = eng.wait_for(lambda s: s == "readyok", mark, args.timeout)
                    if i < 0:
                        problems.append(f"no readyok after line {n + 1}")
                        ok = False
                    mark = i + 1
                    owed -= 1
                if not ok:
                    break
        if ok:
            # The engine must still play: a legal first move from the start.
            tail = [b"ucinewgame", b"position startpos", b"go depth 5"]
            sent += tail
            eng.send(b"\n".join(tail) + b"\n")
            i = eng.wait_for(lambda s: s.startswith("bestmove"), mark, args.timeout)
            if i < 0:
                problems.append("no bestmove for go depth 5 on the start position")
            else:
                words = eng.lines[i].split()
                if len(words) < 2 or words[1] not in START_MOVES:
                    problems.append(f"illegal best move: {eng.lines[i]}")
                mark = i + 1
            if ending.endswith("mid-search"):
                sent.append(b"go infinite")
                eng.send(b"go infinite\n")
                time.sleep(0.05)
            if ending.startswith("quit"):
                sent.append(b"quit")
                eng.send(b"quit\n")
            elif ending == "eof-no-newline":
                sent.append(b"go depth 2")  # not carried out: it has no newline
                eng.send(b"go depth 2")
        try:
            eng.proc.stdin.close()
        except OSError:
            pass
        try:
            rc = eng.proc.wait(args.timeout)
            if rc != 0:
                problems.append(f"exit status {rc}")
        except subprocess.TimeoutExpired:
            problems.append("did not exit (hang)")
            eng.proc.kill()
            eng.proc.wait()
        time.sleep(0.1)
        left = shm_objects(pid)
        if left:
            problems.append(f"left in /dev/shm: {left}")
        for name in sorted(os.listdir(reports)):
            with open(os.path.join(reports, name), errors="replace") as f:
                problems.append(f"sanitizer report {name}:\n" + f.read())
        err = "".join(eng.err)
        if "runtime error" in err or "Sanitizer" in err:
            problems.append("sanitizer output on stderr:\n" + err)
    if problems:
        os.makedirs(faildir, exist_ok=True)
        path = os.path.join(faildir, f"session-{index}.txt")
        with open(path, "wb") as f:
            f.write(b"\n".join(sent) + b"\n")
        print(f"session {index} (threads {threads}, ending {ending}) FAILED: {path}")
        for p in problems:
            print("   ", p[:4000])
        print("    last output:", eng.lines[-6:])
    return not problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--engine", default="build-san/vard")
    ap.add_argument("--sessions", type=int, default=200)
    ap.add_argument("--first", type=int, default=0, help="index of the first session")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--threads-every", type=int, default=8,
                    help="every Nth session runs with --threads processes (0: never)")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--faildir", default="fuzz-failures")
    args = ap.parse_args()
    args.engine = os.path.abspath(args.engine)
    failed = 0
    for i in range(args.first, args.first + args.sessions):
        if not run_session(args, i, args.faildir):
            failed += 1
        elif (i + 1) % 10 == 0:
            print(f"{i + 1 - args.first} sessions, {failed} failed", flush=True)
    print(f"{args.sessions} sessions, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

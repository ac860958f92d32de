#!/usr/bin/env python3
"""Builds the Chess960 perft table (tests/data/chess960_perft.epd).

The expected counts come from an independent source: Debian's stockfish
binary, run as a black box with UCI_Chess960 on ("go perft N"). The table
holds three kinds of positions:

  start   every 19th of the 960 start positions (Scharnagl's numbering),
          the standard one among them, to depth 5;
  game    positions of short Chess960 games that stockfish plays against
          itself from start positions whose castlings are unusual, chosen
          so that castling moves are on the board: the king staying on its
          square, the rook staying on its square, king and rook swapping,
          castling through an attacked square, castling blocked by a man on
          the rook's path, and ordinary castlings; to depth 4;
  edge    a few set positions for rules that games seldom show (the rook on
          the b-file castling long with an enemy rook or queen beside it on
          the a-file), to depth 4.

Every line is "<fen> ;D1 <n> ;D2 <n> ..." with a "# kind: what" comment line
before it. The table is made once and committed; the tests only compare.

usage: tools/make_chess960_perft.py [stockfish] > tests/data/chess960_perft.epd
       tools/make_chess960_perft.py --openings > tools/chess960_openings.epd
The second form writes the 960 start positions as an EPD opening file (for
fastchess -variant fischerandom), in Scharnagl's order.
"""
import random
import subprocess
import sys

STOCKFISH = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") \
    else "/usr/games/stockfish"
KNIGHTS = ["NN---", "N-N--", "N--N-", "N---N", "-NN--",
           "-N-N-", "-N--N", "--NN-", "--N-N", "---NN"]


def start_rank(n):
    """The back rank of start position n (0..959), Scharnagl's numbering."""
    rank = [None] * 8
    n, b1 = divmod(n, 4)
    rank[2 * b1 + 1] = "B"  # light-square bishop: b, d, f or h
    n, b2 = divmod(n, 4)
    rank[2 * b2] = "B"      # dark-square bishop: a, c, e or g
    n, q = divmod(n, 6)
    empty = [i for i in range(8) if rank[i] is None]
    rank[empty[q]] = "Q"
    empty = [i for i in range(8) if rank[i] is None]
    for slot, c in zip(empty, KNIGHTS[n]):
        if c == "N":
            rank[slot] = "N"
    empty = [i for i in range(8) if rank[i] is None]
    for slot, piece in zip(empty, "RKR"):
        rank[slot] = piece
    return "".join(rank)


def start_fen(n):
    rank = start_rank(n)
    files = [i for i, p in enumerate(rank) if p == "R"]
    castling = "".join(chr(ord("A") + f) for f in reversed(files))
    castling += castling.lower()
    return f"{rank.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{rank} w {castling} - 0 1"


assert start_rank(518) == "RNBQKBNR"
assert start_rank(0) == "BBQNNRKR"


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        self.send("setoption name UCI_Chess960 value true")
        self.send("setoption name Threads value 1")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def position(self, fen, moves=()):
        self.send(f"position fen {fen}" + (" moves " + " ".join(moves) if moves else ""))

    def perft(self, depth):
        lines = self.wait_after(f"go perft {depth}", "Nodes searched")
        divide = [l.split(":")[0] for l in lines if ":" in l and not l.startswith("Nodes")]
        return int(lines[-1].split(":")[1]), divide

    def wait_after(self, command, prefix):
        self.send(command)
        return self.wait(prefix)

    def fen(self):
        lines = self.wait_after("d", "Checkers")
        return next(l[5:] for l in lines if l.startswith("Fen: "))

    def best(self, nodes):
        return self.wait_after(f"go nodes {nodes}", "bestmove")[-1].split()[1]


def board_of(fen):
    squares = {}
    for r, row in enumerate(fen.split()[0].split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                squares[(7 - r) * 8 + f] = c
                f += 1
    return squares


def castlings(fen, legal):
    """(wing, kind) for each castling right of the side to move: kind tells
    what the castling shows."""
    fields = fen.split()
    white = fields[1] == "w"
    b = board_of(fen)
    back = 0 if white else 56
    king_char, rook_char = ("K", "R") if white else ("k", "r")
    king = next(s for s, c in b.items() if c == king_char)
    if king // 8 != back // 8:
        return []
    found = []
    for letter in fields[2]:
        if letter == "-" or letter.isupper() != white:
            continue
        low = letter.lower()
        if low in "kq":
            side = [s for s in range(back, back + 8) if b.get(s) == rook_char
                    and ((s > king) if low == "k" else (s < king))]
            if not side:
                continue
            rook = max(side) if low == "k" else min(side)
        else:
            rook = back + ord(low) - ord("a")
        wing = "short" if rook > king else "long"
        kto = back + (6 if wing == "short" else 2)
        rto = back + (5 if wing == "short" else 3)
        text = sq(king) + sq(rook)

        def path(a, c):
            return set(range(min(a, c), max(a, c) + 1)) - {king, rook}
        king_blocked = any(s in b for s in path(king, kto))
        rook_blocked = any(s in b for s in path(rook, rto))
        if text in legal:
            if king == kto and rook == rto:
                kind = "nothing moves"
            elif king == kto:
                kind = "the king stays"
            elif rook == rto:
                kind = "the rook stays"
            elif king == rto and rook == kto:
                kind = "king and rook swap"
            else:
                kind = "castling"
        elif rook_blocked and not king_blocked:
            kind = "the rook's path blocked"
        elif not king_blocked and not rook_blocked:
            kind = "through an attacked square"
        else:
            kind = "blocked"
        found.append((wing, kind))
    return found


def sq(s):
    return "abcdefgh"[s % 8] + str(s // 8 + 1)


def counts(engine, fen, depth):
    engine.position(fen)
    return [engine.perft(d)[0] for d in range(1, depth + 1)]


def line(kind, what, fen, numbers):
    print(f"# {kind}: {what}")
    print(fen + "".join(f" ;D{d} {n}" for d, n in enumerate(numbers, 1)))


def main():
    sf = Engine(STOCKFISH)
    print("# Chess960 perft counts from stockfish (UCI_Chess960, go perft), made by")
    print("# tools/make_chess960_perft.py. Each position line: <fen> ;D<depth> <leaves> ...")
    for n in list(range(0, 960, 19)) + [518]:
        fen = start_fen(n)
        line("start", f"position {n}, {start_rank(n)}", fen, counts(sf, fen, 5))

    # Games from start positions whose castlings are unusual: the king on the
    # g- or c-file (it stays), a rook on the f- or d-file (it stays), king and
    # rook side by side on f and g or c and d (they swap).
    seeds = [n for n in range(960)
             if start_rank(n).find("K") in (2, 6) or start_rank(n)[5] == "R"
             or start_rank(n)[3] == "R" or start_rank(n)[5:7] == "KR"
             or start_rank(n)[2:4] == "RK"]
    rng = random.Random(960)
    wanted = ["the king stays", "the rook stays", "king and rook swap",
              "through an attacked square", "the rook's path blocked", "castling"]
    picked = {k: [] for k in wanted}
    games = 0
    while sum(len(v) for v in picked.values()) < 24 and games < 400:
        games += 1
        start = start_fen(rng.choice(seeds))
        moves = []
        kinds_of_game = set()  # one position per kind and game
        for ply in range(40):
            sf.position(start, moves)
            fen = sf.fen()
            _, legal = sf.perft(1)
            if not legal:
                break
            for wing, kind in castlings(fen, legal):
                if kind in picked and len(picked[kind]) < 4 and ply >= 4 and \
                        kind not in kinds_of_game:
                    kinds_of_game.add(kind)
                    picked[kind].append((fen, f"{kind} ({wing}), ply {ply}"))
            move = sf.best(rng.choice([200, 500, 1000])) if rng.random() < 0.8 \
                else rng.choice(legal)
            moves.append(move)
    # Twenty, taking the kinds in turn.
    chosen = []
    for i in range(4):
        chosen += [picked[k][i] for k in wanted if i < len(picked[k])]
    for fen, what in chosen[:20]:
        line("game", what, fen, counts(sf, fen, 4))

    edges = [
        ("the b-file rook may not castle long past a rook on a1",
         "4k3/8/8/8/8/8/8/rRK4R w HB - 0 1"),
        ("the b-file rook castles long: nothing on a1",
         "4k3/8/8/8/8/8/8/1RK4R w HB - 0 1"),
        ("the b-file rook castles long: a bishop on a1 gives no check",
         "4k3/8/8/8/8/8/8/bRK4R w HB - 0 1"),
        ("the b-file rook may not castle long past a queen on a8",
         "Qrk3r1/8/8/8/8/8/8/4K3 b gb - 0 1"),
        ("kings on b1 and b8 castle long with the a-file rook, short with the h-file one",
         "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1"),
    ]
    for what, fen in edges:
        line("edge", what, fen, counts(sf, fen, 4))
    sf.send("quit")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__)
    elif len(sys.argv) > 1 and sys.argv[1] == "--openings":
        for n in range(960):
            print(" ".join(start_fen(n).split()[:4]))
    else:
        main()

#!/usr/bin/env python3
"""Tests of tools/uci_info.py, the info-line reader of the tools.

The table holds the forms the engine writes and forms it may write later
(extra fields, another order); with an engine path as the argument, the
reader is also run on the engine's own closing lines: after a search, and
for a mated side, which has no iteration.

usage: tools/uci_info_test.py [path/to/vard]
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_info import info_fields, last_with  # noqa: E402

# The engine, when given, is the first argument; the rest are unittest's.
ENGINE = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None


class InfoFields(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("info depth 6 seldepth 17 nodes 10549 score cp 22",
             {"depth": 6, "seldepth": 17, "nodes": 10549, "score": ("cp", 22)}),
            ("info nodes 0 score mate 0", {"nodes": 0, "score": ("mate", 0)}),
            # Fields added, and moved, by later versions.
            ("info depth 9 seldepth 20 time 15 nodes 7000 score cp -31 upperbound hashfull 12",
             {"depth": 9, "seldepth": 20, "time": 15, "nodes": 7000, "score": ("cp", -31),
              "bound": "upperbound", "hashfull": 12}),
            ("info depth 7 seldepth 9 score mate -3 lowerbound nodes 100 nps 5000 pv e2e4 e7e5",
             {"depth": 7, "seldepth": 9, "score": ("mate", -3), "bound": "lowerbound",
              "nodes": 100, "nps": 5000, "pv": ["e2e4", "e7e5"]}),
            # An unknown field with a value, and one without, before known ones.
            ("info depth 5 wdl 500 300 200 nodes 42", {"depth": 5, "nodes": 42}),
            ("info depth 5 newflag nodes 42 score cp 1", {"depth": 5, "nodes": 42,
                                                          "score": ("cp", 1)}),
            ("info depth 4", {"depth": 4}),
            ("info string nodes 5 is no field", {"string": "nodes 5 is no field"}),
            ("info score cp", {}),
            ("bestmove e2e4 ponder e7e5", None),
            ("", None),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(info_fields(line), expected)

    def test_last_with(self):
        lines = ["info depth 1", "info depth 2 seldepth 3 score cp 5 nodes 10 nps 1 pv e2e4",
                 "info depth 2", "info depth 2 seldepth 4 nodes 12 score cp 5",
                 "bestmove e2e4"]
        self.assertEqual(last_with(lines, "nodes")["nodes"], 12)
        self.assertEqual(last_with(lines, "pv")["nodes"], 10)
        self.assertIsNone(last_with(lines, "hashfull"))


@unittest.skipIf(ENGINE is None, "no engine given")
class EngineLines(unittest.TestCase):
    def run_engine(self, commands):
        """The engine's lines up to the bestmove of the commands' search."""
        p = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, bufsize=1)
        try:
            p.stdin.write("\n".join(commands) + "\n")
            p.stdin.flush()
            lines = []
            for line in p.stdout:
                lines.append(line.strip())
                if line.startswith("bestmove"):
                    break
            self.assertTrue(lines and lines[-1].startswith("bestmove"), lines[-5:])
            p.stdin.write("quit\n")
            p.stdin.flush()
            p.wait(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return lines

    def test_closing_line_of_a_search(self):
        lines = self.run_engine(["position startpos", "go depth 5"])
        closing = last_with(lines, "nodes")
        self.assertIsNotNone(closing, lines[-3:])
        self.assertGreater(closing["nodes"], 0)
        self.assertEqual(closing["depth"], 5)
        self.assertEqual(closing["score"][0], "cp")

    def test_closing_line_of_a_mated_side(self):
        # Fool's mate: White is mated and has no move to search.
        lines = self.run_engine([
            "position fen rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
            "go depth 3"])
        self.assertEqual(lines[-1].split()[1], "(none)")
        self.assertEqual(last_with(lines, "score")["score"], ("mate", 0))


if __name__ == "__main__":
    unittest.main()

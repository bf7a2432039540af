#!/usr/bin/env python3
"""Tests of the source checks in layers.py, on the small trees in tools/layers_fixtures."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LAYERS = os.path.join(HERE, "layers.py")
POSITIONS = os.path.join(HERE, "layers_fixtures", "positions")
MARKER = re.compile(r"//\s*bare\s*$")
# The rest of a marked statement that goes on over more lines: removed with it.
CONTINUED = re.compile(r"//\s*bare, continued\s*$")
SOURCE = (".h", ".cpp")


def run(command, root):
    done = subprocess.run([sys.executable, LAYERS, command, root], capture_output=True, text=True, timeout=120)
    reported = set()
    for line in done.stdout.splitlines():
        place = re.match(r"(\S+):(\d+) ", line)
        if place:
            reported.add((place.group(1), int(place.group(2))))
    return done, reported


def marked_lines(root):
    marked = set()
    for base, _, files in os.walk(root):
        for name in files:
            if name.endswith(SOURCE):
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as handle:
                    for number, line in enumerate(handle, 1):
                        if MARKER.search(line):
                            marked.add((os.path.relpath(path, root), number))
    return marked


class ParameterPositions(unittest.TestCase):
    def test_every_bare_position_is_reported_and_nothing_else(self):
        marked = marked_lines(POSITIONS)
        self.assertGreaterEqual(len(marked), 45)
        done, reported = run("positions", POSITIONS)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(sorted(marked - reported), [], "bare positions the check missed")
        self.assertEqual(sorted(reported - marked), [], "lines reported that pass no bare position")

    def test_the_tree_without_its_bare_positions_passes(self):
        with tempfile.TemporaryDirectory() as copy:
            tree = os.path.join(copy, "positions")
            shutil.copytree(POSITIONS, tree)
            for path, _ in marked_lines(tree):
                full = os.path.join(tree, path)
                with open(full, encoding="utf-8") as handle:
                    lines = handle.readlines()
                with open(full, "w", encoding="utf-8") as handle:
                    handle.writelines(line for line in lines if not MARKER.search(line) and not CONTINUED.search(line))
            self.assertEqual(marked_lines(tree), set())
            done, reported = run("positions", tree)
            self.assertEqual((done.returncode, sorted(reported)), (0, []), done.stdout + done.stderr)
            self.assertIn("0 parameter-position fault(s) in", done.stdout)

    def test_code_that_does_not_compile_fails_the_check(self):
        # What clang cannot read would otherwise pass unread.
        with tempfile.TemporaryDirectory() as copy:
            tree = os.path.join(copy, "positions")
            shutil.copytree(POSITIONS, tree)
            with open(os.path.join(tree, "tests", "realtime", "TrapNumbers.cpp"), "a", encoding="utf-8") as handle:
                handle.write("void broken() { undeclaredCall (22); }\n")
            done, _ = run("positions", tree)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertIn("tests/realtime/TrapNumbers.cpp: does not compile", done.stdout)

    def test_the_fixtures_are_left_out_of_the_checks_of_the_tree(self):
        sys.path.insert(0, HERE)
        import positions
        tree = positions.Tree(os.path.dirname(HERE))
        self.assertIsNone(tree.relative(os.path.join(POSITIONS, "app", "bridge", "RemoteWatch.cpp")))
        self.assertEqual(tree.relative(os.path.join(HERE, "layers.py")), "tools/layers.py")


if __name__ == "__main__":
    unittest.main()

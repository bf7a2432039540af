#!/usr/bin/env python3
"""Tests of the value-indexing check of layers.py, on a small tree written for each test."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

LAYERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.py")

# Lines that end in "// indexes" must be reported; no other line may be.
MODULE_SOURCE = """\
void walk (CParamSet& set, CParamSet* other, int k)
{
    set.values[3]->setValue (1);   // indexes
    other->values [k]->setValue (1);   // indexes
    other->values.getUnchecked (k);   // indexes
    set.values.getFirst();   // indexes
    *(set.values.begin() + 2);   // indexes
    for (auto* value : set.values) value->setValue (0);
    set.values.add (nullptr);
    const int n = other->values.size();
    set.at (EqPosition::bypass);
    float values[4] {}; values[k] = 1.0f;
    // other->values[2] in a comment is no code
}
"""


class ValueIndexing(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            done = subprocess.run([sys.executable, LAYERS, "values", root], capture_output=True, text=True, timeout=120)
        reported = {(m.group(1), int(m.group(2))) for m in re.finditer(r"^(\S+):(\d+) ", done.stdout, re.M)}
        return done.returncode, reported

    def test_module_code_that_indexes_a_sets_values_is_reported_and_nothing_else(self):
        marked = {("equaliser/Walk.cpp", n) for n, line in enumerate(MODULE_SOURCE.splitlines(), 1) if line.endswith("// indexes")}
        code, reported = self.run_check({"equaliser/Walk.cpp": MODULE_SOURCE, "app/bridge/Clean.cpp": "int f();\n"})
        self.assertEqual(code, 1)
        self.assertEqual(sorted(reported), sorted(marked))

    def test_the_application_code_that_reaches_modules_is_checked_and_foundation_is_not(self):
        line = "void f (CParamSet& set) { set.values[0]; }\n"
        code, reported = self.run_check({"app/common/A.cpp": line, "room_correction/panels/B.cpp": line,
                                         "foundation/params/C.cpp": line, "app/preferences/D.cpp": line})
        self.assertEqual(code, 1)
        self.assertEqual(sorted(reported), [("app/common/A.cpp", 1), ("room_correction/panels/B.cpp", 1)])


if __name__ == "__main__":
    unittest.main()

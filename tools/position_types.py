#!/usr/bin/env python3
"""A number where a parameter position is expected does not compile.

    python3 tools/position_types.py --build BUILD --like SOURCE --cases CASES

Compiles CASES once per case (-DPOSITION_CASE=n, syntax only) with the flags
BUILD/compile_commands.json gives SOURCE. Case 0 must compile; every other case must fail with
the error its "// fails: REGEX" comment names (MUST_BE_POSITION stands for the accessors' own
message), so that a case failing for another reason (a missing header, a typo) is caught too.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

CASE = re.compile(r"^#(?:el)?if POSITION_CASE == (\d+)\s*//\s*(compiles|fails:\s*(.+?))\s*$", re.M)
MESSAGE = re.compile(r'^#define MUST_BE_POSITION "(.*)"\s*$', re.M)
# Flags that name the output or its dependency file; the cases are only checked.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def compile_command(build, like):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as handle:
        entries = json.load(handle)
    wanted = os.path.realpath(like)
    for entry in entries:
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == wanted:
            arguments = entry.get("arguments") or shlex.split(entry["command"])
            kept, skip = [], False
            for argument in arguments:
                if skip:
                    skip = False
                elif argument in DROPPED_WITH_VALUE:
                    skip = True
                elif argument in DROPPED or os.path.realpath(os.path.join(entry["directory"], argument)) == wanted:
                    continue
                else:
                    kept.append(argument)
            return kept, entry["directory"]
    sys.exit(f"{like} is not in {build}/compile_commands.json")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--like", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    options = parser.parse_args(argv)

    with open(options.cases, encoding="utf-8") as handle:
        text = handle.read()
    message = MESSAGE.search(text).group(1)
    cases = [(int(number), None if kind == "compiles" else pattern.replace("MUST_BE_POSITION", re.escape(message)))
             for number, kind, pattern in CASE.findall(text)]
    if not cases or cases[0] != (0, None) or len(cases) < 2:
        sys.exit(f"{options.cases}: case 0 compiles, the others fail")

    command, directory = compile_command(options.build, options.like)

    def run(case):
        number, expected = case
        done = subprocess.run(command + ["-fsyntax-only", f"-DPOSITION_CASE={number}", os.path.abspath(options.cases)],
                              cwd=directory, capture_output=True, text=True)
        output = done.stdout + done.stderr
        if expected is None:
            return None if done.returncode == 0 else f"case {number} should compile:\n{output}"
        if done.returncode == 0:
            return f"case {number} compiles, but must fail with /{expected}/"
        if not re.search(expected, output):
            return f"case {number} fails, but not with /{expected}/:\n{output}"
        return None

    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        faults = [fault for fault in pool.map(run, cases) if fault]
    for fault in faults:
        print(fault)
    print(f"{len(faults)} of {len(cases)} position case(s) wrong")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""The include graph between folders, the layering rule and the module-access rule.

    python3 tools/layers.py graph [DIR]  edges "from-folder -> to-folder (count)", folder cycles
                                     and includes that point up a layer, for this tree or for
                                     DIR (e.g. an old commit: git archive C | tar -x -C DIR)
    python3 tools/layers.py layers   exit 1 when a file includes a header of a higher layer or
                                     a module includes another module
    python3 tools/layers.py circles  exit 1 when folders include each other in a circle (test
                                     code left out)
    python3 tools/layers.py names    exit 1 when an include names a header that two files share
    python3 tools/layers.py access   exit 1 when a file outside the module-access layer looks a
                                     module up by node number or by processor name
    python3 tools/layers.py values   exit 1 when module code (or the application code that
                                     reaches modules) indexes a parameter set's values itself
                                     instead of going through the typed accessors
    python3 tools/layers.py check    all of them

Includes name headers by bare file name; the folder of a header is the one that holds a
file of that name (so two headers may not share a name). tests/, testing/, fuzz/ and a
module's ui/ or panels/ folders count as their parent folder.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SKIP = {"build", ".git", "external", "resources", "docs"}
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c")
FOLDED = {"tests", "testing", "fuzz", "ui", "panels"}
TEST_FOLDERS = {"tests", "testing", "fuzz"}

# Layers from the bottom; a file may include its own layer and those below.
LAYERS = [
    ("foundation", ["foundation/", "platform/"]),
    ("modules", ["panel_kit/", "equaliser/", "noise_reduction/", "room_correction/", "output_stage/"]),
    ("engine", ["engine/"]),
    ("application", ["app/"]),
]
# Apart from the layers: the remote-control library uses only itself; tools, benchmarks and
# the test support may use anything.
APART = ["remote/service/"]
ANY = ["tools/", "bench/", "tests/"]
MODULES = ["equaliser/", "noise_reduction/", "room_correction/", "output_stage/"]

# Where modules are looked up in the graph: the one module-access layer, the node type that
# defines the lookup, and that lookup's own test.
MODULE_ACCESS_FILES = {"ModuleAccess.h", "ModuleAccess.cpp",
                       "TavikAudioGraphProcessor.h", "TavikAudioGraphProcessor.cpp", "GraphNodeTests.cpp"}
# The names the modules and their graph nodes answer to getName().
MODULE_NAMES = r"(Meters|Zyr|TavikZyr|Tavik EQ|Tavik Meter|Quenvar|Noise Reduction|File Player|Compressor)"
MODULE_LOOKUP = [
    (re.compile(r"\bfindModuleProcessor\b"), "calls findModuleProcessor"),
    (re.compile(r"getName\s*\(\s*\)\s*(\.\w+\s*\(\s*)?[!=]=\s*(juce::String\s*\(\s*)?\"" + MODULE_NAMES + "\""),
     "compares a processor name"),
    (re.compile(r"\"" + MODULE_NAMES + r"\"\s*[!=]=\s*[\w.>()-]*getName"), "compares a processor name"),
]

# Module code reads a set's values through CParamSet::at and ModuleAccess::valueAt, which
# take the module's position type; indexing the values array would take any number.
VALUE_READERS = MODULES + ["app/common/", "app/bridge/"]
VALUES_INDEXED = re.compile(r"(->|\.)\s*values\s*(\[|\.\s*(getUnchecked|getFirst|getLast|getObjectPointer\w*|data)\b"
                            r"|\.\s*begin\s*\(\s*\)\s*[+\[])")

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def sources():
    for base, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE):
                yield os.path.relpath(os.path.join(base, name), ROOT)


def folder_of(path):
    parts = os.path.dirname(path).split("/")
    while len(parts) > 1 and parts[-1] in FOLDED:
        parts.pop()
    return "/".join(parts)


def layer_of(path):
    for index, (name, prefixes) in enumerate(LAYERS):
        if any(path.startswith(p) for p in prefixes):
            return index
    return None


def module_of(path):
    return next((m for m in MODULES if path.startswith(m)), None)


def is_test(path):
    return any(part in TEST_FOLDERS for part in path.split("/")[:-1]) or path.startswith("tests/")


def scan(shared=None):
    files = list(sources())
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    edges = {}
    for f in files:
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        for header in INCLUDE.findall(text):
            targets = by_name.get(os.path.basename(header), [])
            if len(targets) > 1 and shared is not None:
                shared.append(f"{f} includes {header}, a name {len(targets)} files share: {', '.join(targets)}")
            if len(targets) != 1:
                continue   # a system header
            edges.setdefault((f, targets[0]), 0)
            edges[(f, targets[0])] += 1
    return files, edges


def folder_edges(edges, level=None):
    folders = {}
    for (a, b), count in edges.items():
        if is_test(a):
            continue
        fa, fb = folder_of(a), folder_of(b)
        if level is not None:
            fa, fb = fa.split("/")[0], fb.split("/")[0]
        if fa != fb:
            folders[(fa, fb)] = folders.get((fa, fb), 0) + count
    return folders


def strongly_connected(pairs):
    """The sets of two or more folders that reach each other (Tarjan)."""
    following = {}
    for a, b in pairs:
        following.setdefault(a, set()).add(b)
        following.setdefault(b, set())
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(following[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.add(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(group)

    for v in sorted(following):
        if v not in index:
            visit(v)
    return found


def folder_circles(edges):
    """Circles between folders and between top-level folders, production code only."""
    return strongly_connected(folder_edges(edges)) + strongly_connected(folder_edges(edges, level=1))


def graph():
    _, edges = scan()
    folders = {}
    for (a, b) in edges:
        fa, fb = folder_of(a), folder_of(b)
        if fa != fb:
            folders[(fa, fb)] = folders.get((fa, fb), 0) + 1
    for (fa, fb), count in sorted(folders.items()):
        print(f"{fa} -> {fb} ({count})")
    for group in folder_circles(edges):
        print("circle: " + " <-> ".join(sorted(group)))
    upward = {}
    for (a, b), count in edges.items():
        la, lb = layer_of(a), layer_of(b)
        if la is not None and lb is not None and lb > la:
            key = (LAYERS[la][0], LAYERS[lb][0])
            upward[key] = upward.get(key, 0) + count
    for (la, lb), count in sorted(upward.items()):
        print(f"upward: {la} -> {lb} ({count})")
    return 0


def report(faults, files, what):
    for fault in faults:
        print(fault)
    print(f"{len(faults)} {what} fault(s) in {len(files)} files")
    return 1 if faults else 0


def layers():
    files, edges = scan()
    faults = []
    for (a, b) in sorted(edges):
        if any(a.startswith(p) for p in ANY):
            continue
        if any(a.startswith(p) for p in APART) or any(b.startswith(p) for p in APART):
            if folder_of(a).split("/")[:2] != folder_of(b).split("/")[:2] and not any(a.startswith(p) for p in ANY):
                if any(a.startswith(p) for p in APART):
                    faults.append(f"{a} includes {b}: the remote-control library uses only itself")
            continue
        la, lb = layer_of(a), layer_of(b)
        if la is None or lb is None:
            continue
        if lb > la:
            faults.append(f"{a} includes {b}: {LAYERS[la][0]} may not use {LAYERS[lb][0]}")
        ma, mb = module_of(a), module_of(b)
        if ma and mb and ma != mb:
            faults.append(f"{a} includes {b}: a module may not use another module")
    return report(faults, files, "layering")


def access():
    files = list(sources())
    faults = []
    for f in files:
        if os.path.basename(f) in MODULE_ACCESS_FILES:
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                for pattern, what in MODULE_LOOKUP:
                    if pattern.search(line):
                        faults.append(f"{f}:{number} {what}: reach modules through ModuleAccess")
    return report(faults, files, "module-access")


def circles():
    files, edges = scan()
    faults = ["folders include each other: " + " <-> ".join(sorted(group)) for group in folder_circles(edges)]
    return report(faults, files, "circle")


def names():
    shared = []
    files, _ = scan(shared)
    return report(shared, files, "shared-name")


def values():
    files = [f for f in sources() if any(f.startswith(p) for p in VALUE_READERS)]
    faults = []
    for f in files:
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                if VALUES_INDEXED.search(line.split("//")[0]):
                    faults.append(f"{f}:{number} indexes a parameter set's values: use the set's at or ModuleAccess::valueAt with the module's position")
    return report(faults, files, "value-indexing")


def check():
    return max(layers(), access(), circles(), names(), values())


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else "check"
    if len(sys.argv) > 2:
        ROOT = os.path.abspath(sys.argv[2])
    sys.exit({"graph": graph, "layers": layers, "access": access, "circles": circles, "names": names,
                     "values": values, "check": check}.get(command, lambda: print(__doc__) or 2)())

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
    python3 tools/layers.py positions
                                     exit 1 when a number is used as a parameter position:
                                     passed to a parameter call, a set's at or valueAt,
                                     listed for a loop that passes it, or (in a module)
                                     compared with or decoded by a position variable; only
                                     foundation/, the modules' naming headers and a module's
                                     own tests hold position numbers
    python3 tools/layers.py check    all of them

Includes name headers by bare file name; the folder of a header is the one that holds a
file of that name (so two headers may not share a name). tests/, testing/, fuzz/ and a
module's ui/ or panels/ folders count as their parent folder.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# layers_fixtures holds the small trees the checks are tested on (tools/layers_test.py).
SKIP = {"build", ".git", "external", "resources", "docs", "layers_fixtures"}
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

# Where parameter positions are numbers: foundation/ (the cores name theirs there and the
# generic sets of its own tests are made of numbers), each module's naming header, and a
# module's own tests, which pin the positions to the numbers stored files hold.
POSITION_NAMING_FILES = {"EqParameterMapping.h", "ZyrParameters.h", "TavikMeterAudioProcessor.h", "Bbdn3AudioProcessor.h"}
# The graph node forwards whatever index it is asked for to whatever processor it holds.
POSITION_FORWARDING_FILES = {"TavikAudioGraphProcessor.h", "TavikAudioGraphProcessor.cpp", "GraphNodeTests.cpp"}
# Calls whose first argument is a parameter position (of a processor, a module or a core).
POSITION_CALLS = ("setParameter", "getParameter", "getParameterName", "getParameterText", "setParameterById",
                  "getParameterById", "getParameterTextById", "getParameterNameAt", "reportParameterChange",
                  "applyParameter", "sendParamChangeMessageToListeners", "setParameterNotifyingHost",
                  "beginParameterChangeGesture", "endParameterChangeGesture")
# The types of parameter sets, and the words that name sets and the calls that return them.
PARAMETER_SET_TYPES = ("CParamSet", "BBDNParamSet")
PARAMETER_SET_WORDS = ("set", "param", "preset", "eq", "zyr", "room", "out", "meter", "nr", "bbdn", "noise", "processor",
                       "module")
# Inside a module, the names its code gives a parameter position; compared with a number, or
# decoded with one, the number is a position.
POSITION_VARIABLES = r"(?:id|index|position)"


def receiver_words(receiver):
    """"zyr->getParameterSet()" -> ["zyr", "get", "parameter", "set"]"""
    return [w.lower() for w in re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", receiver)]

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


def code_only(text):
    """The text with comments, string and character literals blanked out (lines and columns
    kept), so that what the checks find is code."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren] if open_paren >= 0 else ""
            j = text.find(")" + delimiter + '"', open_paren) if open_paren >= 0 else -1
            j = n if j < 0 else j + len(delimiter) + 2
            blank(i + 1, j)
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):   # 1'000 is a number
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i + 1, j - 1)
            i = j
        else:
            i += 1
    return "".join(out)


CLOSING = {")": "(", "]": "[", "}": "{", ">": "<"}
OPENING = {v: k for k, v in CLOSING.items()}


def matching_open(code, close):
    """The index of the bracket that the one at close closes, or -1."""
    depth, opener = 0, CLOSING[code[close]]
    for k in range(close, -1, -1):
        if code[k] == code[close]:
            depth += 1
        elif code[k] == opener:
            depth -= 1
            if depth == 0:
                return k
    return -1


def matching_close(code, open_):
    depth, closer = 0, OPENING[code[open_]]
    for k in range(open_, len(code)):
        if code[k] == code[open_]:
            depth += 1
        elif code[k] == closer:
            depth -= 1
            if depth == 0:
                return k
    return -1


def arguments(code, open_):
    """The arguments of the call whose "(" is at open_, split at the top-level commas."""
    close = matching_close(code, open_)
    if close < 0:
        return []
    parts, depth, start = [], 0, open_ + 1
    for k in range(open_ + 1, close):
        if code[k] in "([{":
            depth += 1
        elif code[k] in ")]}":
            depth -= 1
        elif code[k] == "," and depth == 0:
            parts.append(code[start:k])
            start = k + 1
    parts.append(code[start:close])
    return [p.strip() for p in parts]


def expression_before(code, end):
    """The postfix expression that ends just before end ("a::b (c)->d", "(*e)", "f[2]")."""
    k = end
    while True:
        while k > 0 and code[k - 1].isspace():
            k -= 1
        if k > 0 and code[k - 1] in ")]":
            opened = matching_open(code, k - 1)
            if opened < 0:
                break
            k = opened
            before = k
            while before > 0 and code[before - 1].isspace():
                before -= 1
            if before > 0 and code[before - 1] == ">":
                opened = matching_open(code, before - 1)   # static_cast<T*> (x)
                if opened < 0:
                    break
                k = opened
                continue
            if before > 0 and (code[before - 1].isalnum() or code[before - 1] in "_)]"):
                continue   # a call or a subscript: its callee comes next
            break
        start = k
        while k > 0 and (code[k - 1].isalnum() or code[k - 1] == "_"):
            k -= 1
        if k == start:
            break
        probe = k
        while probe > 0 and code[probe - 1].isspace():
            probe -= 1
        if code[max(0, probe - 2):probe] in ("::", "->"):
            k = probe - 2
            continue
        if probe > 0 and code[probe - 1] == ".":
            k = probe - 1
            continue
        break
    return code[k:end].strip()


def unwrapped(expression):
    """"(*eq)" -> "eq", "&set" -> "set"."""
    e = expression.strip()
    while True:
        if e[:1] in "*&":
            e = e[1:].strip()
        elif e.startswith("(") and matching_close(e, 0) == len(e) - 1:
            e = e[1:-1].strip()
        else:
            return e


def names_a_set(expression, bound, strict=False):
    """Whether an expression is (most likely) a parameter set: a variable the file declares as
    one, a call whose name says so, or names that say so. Strict: only a declared variable or
    a last name that says "set" (what a variable is declared from)."""
    e = unwrapped(expression)
    if re.search(r"<\s*(?:const\s+)?(?:" + "|".join(PARAMETER_SET_TYPES) + r")\s*[*&]", e):
        return True   # a cast to a set
    while e.endswith("]"):
        e = e[:matching_open(e, len(e) - 1)].strip()
    called = e.endswith(")")
    if called:
        e = e[:matching_open(e, len(e) - 1)].strip()
    last = re.search(r"(\w+)\s*$", e)
    if last is None:
        return False
    if not called and last.group(1) in bound:
        return bound[last.group(1)]
    if strict or called:
        words = receiver_words(last.group(1))
        return any(w in ("set", "sets") or w.startswith(("param", "preset")) for w in words) \
            or (not strict and any(w.startswith(PARAMETER_SET_WORDS) for w in words))
    return any(w.startswith(PARAMETER_SET_WORDS) for w in receiver_words(e))


def bound_names(code):
    """The names a file declares as parameter sets (by type, or auto from a set)."""
    bound = {}
    types = "|".join(PARAMETER_SET_TYPES)
    for match in re.finditer(r"\b(?:" + types + r")\b\s*(?:const\s*)?(?:[*&]\s*|\s)(?:const\s+)?(\w+)", code):
        bound[match.group(1)] = True
    for match in re.finditer(r"<\s*(?:" + types + r")\s*>\s*(\w+)", code):
        bound[match.group(1)] = True
    for match in re.finditer(r"\bauto\s*[*&]?\s*(\w+)\s*=\s*([^;{]+)", code):
        if names_a_set(match.group(2), bound, strict=True):
            bound[match.group(1)] = True
    return bound


def is_bare(argument, variable=None):
    """Whether a position argument is a number (a literal, or arithmetic on one; what is
    passed to a call or a subscript inside it does not count), or, given variable, that variable."""
    flat = argument
    while True:
        call = re.search(r"[\w)\]]\s*[(\[]", flat)
        if call is None:
            break
        close = matching_close(flat, call.end() - 1)
        if close < 0:
            break
        flat = flat[:call.start() + 1] + flat[close + 1:]
    if variable is not None:
        return re.search(r"\b" + re.escape(variable) + r"\b", flat) is not None
    return re.search(r"(?<![\w.])\d", flat) is not None


def position_uses(code, bound, variable=None):
    """Offsets and descriptions of the places that pass a bare position (or variable)."""
    found = []
    # A processor's, a module's or a core's parameter call.
    for match in re.finditer(r"\b(" + "|".join(POSITION_CALLS) + r")\s*\(", code):
        args = arguments(code, match.end() - 1)
        if args and is_bare(args[0], variable):
            found.append((match.start(), f"{match.group(1)} is given a number"))
    # A set's at (position), ModuleAccess::valueAt (set, position), a helper's at (set, position).
    for match in re.finditer(r"\b(valueAt|at)\s*\(", code):
        args = arguments(code, match.end() - 1)
        before = code[:match.start()].rstrip()
        member = before.endswith("->") or before.endswith(".")
        if member and len(args) == 1 and is_bare(args[0], variable):
            receiver = expression_before(code, len(before) - (2 if before.endswith("->") else 1))
            if names_a_set(receiver, bound):
                found.append((match.start(), "a parameter set's at is given a number"))
        elif not member and len(args) == 2 and is_bare(args[1], variable):
            if match.group(1) == "valueAt" or names_a_set(args[0], bound):
                found.append((match.start(), f"{match.group(1)} is given a number"))
    # (*set)[position], set->values[position], values.getUnchecked (position).
    for match in re.finditer(r"\[", code):
        close = matching_close(code, match.start())
        if close < 0 or not is_bare(code[match.start() + 1:close], variable):
            continue
        receiver = expression_before(code, match.start())
        inner = unwrapped(receiver)
        member = re.match(r"(.*?)\s*(?:->|\.)\s*values$", receiver, re.S)
        if (receiver.startswith("(") and inner != receiver and names_a_set(inner, bound)) \
                or (member and names_a_set(member.group(1), bound)) \
                or (re.fullmatch(r"\w+", receiver) and bound.get(receiver, False)):
            found.append((match.start(), "a parameter set is indexed with a number"))
    for match in re.finditer(r"\bvalues\s*(?:->|\.)\s*(?:getUnchecked|operator\[\])\s*\(", code):
        args = arguments(code, match.end() - 1)
        if args and is_bare(args[0], variable):
            found.append((match.start(), "a parameter set's values are indexed with a number"))
    return found


def listed_positions(code, bound):
    """for (int p : { 22, 21 }) ... at (set, p): a loop that passes numbers as positions."""
    found = []
    for match in re.finditer(r"\bfor\s*\(", code):
        header_end = matching_close(code, match.end() - 1)
        header = code[match.end():header_end]
        loop = re.fullmatch(r"\s*[\w:\s]*?\b(\w+)\s*:\s*\{([^{}]*)\}\s*", header)
        if header_end < 0 or loop is None or not re.search(r"(?<![\w.])\d", loop.group(2)):
            continue
        body_start = header_end + 1
        while body_start < len(code) and code[body_start].isspace():
            body_start += 1
        if code[body_start:body_start + 1] == "{":
            body_end = matching_close(code, body_start)
        else:
            body_end = code.find(";", body_start)
        body = " " * body_start + code[body_start:body_end]
        if position_uses(body, bound, loop.group(1)):
            found.append((match.start(), "a loop passes a list of numbers as positions"))
    return found


def compared_positions(code):
    """Inside a module: a position compared with a number, decoded with one, or switched on
    numbers."""
    found = []
    var = r"\b" + POSITION_VARIABLES + r"\b"
    for match in re.finditer(var + r"\s*(?:==|!=|<=|>=|<(?![<=])|>(?![>=]))\s*(\d+)\b", code):
        if int(match.group(1)) != 0:
            found.append((match.start(), "a position is compared with a number"))
    for match in re.finditer(var + r"\s*(?:[-+]\s*\d+\s*\)\s*)?%\s*\d", code):
        found.append((match.start(), "a position is decoded with a number"))
    for match in re.finditer(r"\bswitch\s*\(\s*" + POSITION_VARIABLES + r"\s*\)\s*\{", code):
        block_end = matching_close(code, match.end() - 1)
        for case in re.finditer(r"\bcase\s+\d", code[match.end():block_end]):
            found.append((match.end() + case.start(), "a position is switched on numbers"))
    return found


def positions():
    files = list(sources())
    faults = []
    for f in files:
        owner = module_of(f)
        if f.startswith("foundation/") or (owner is not None and is_test(f)) \
                or os.path.basename(f) in POSITION_FORWARDING_FILES:
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as handle:
            code = code_only(handle.read())
        declared = code
        header = os.path.splitext(f)[0] + ".h"
        if header != f and os.path.exists(os.path.join(ROOT, header)):
            with open(os.path.join(ROOT, header), encoding="utf-8", errors="replace") as handle:
                declared = code_only(handle.read()) + "\n" + code
        bound = bound_names(declared)
        found = position_uses(code, bound) + listed_positions(code, bound)
        if owner is not None and os.path.basename(f) not in POSITION_NAMING_FILES:
            found += compared_positions(code)
        for offset, what in sorted(set(found)):
            number = code.count("\n", 0, offset) + 1
            faults.append(f"{f}:{number} {what}: use the names the owning module gives its positions")
    return report(faults, files, "parameter-position")


def check():
    return max(layers(), access(), circles(), names(), positions())


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else "check"
    if len(sys.argv) > 2:
        ROOT = os.path.abspath(sys.argv[2])
    sys.exit({"graph": graph, "layers": layers, "access": access, "circles": circles, "names": names,
                     "positions": positions, "check": check}.get(command, lambda: print(__doc__) or 2)())

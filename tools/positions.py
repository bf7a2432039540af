#!/usr/bin/env python3
"""Parameter positions are passed by the names their module gives them, never as numbers.

    python3 tools/positions.py [--root DIR] [--build BUILD] [--jobs N]

Reads the program as the compiler does (clang's syntax tree, through libclang), every
translation unit of BUILD/compile_commands.json that lies in DIR (this tree and build/test by
default; a tree without that file, such as the check's own fixture, is read with -std=c++17 and
its own folders as include paths). Exit 1 when a number reaches a parameter position:

  - a position argument (a parameter set's at, ModuleAccess::valueAt, a processor's, module's
    or core's parameter call, the index into a set's values) whose value comes from an integer
    literal written outside the places that name positions: directly, through casts and
    arithmetic, through variables (their initialiser and every assignment), constants,
    enumerators, arrays, initialiser lists and containers indexed or looped over, or the
    return value of a helper of ours;
  - inside a module, a position variable (one passed as a position, or one called id, index
    or position) compared with a number other than 0, divided or taken modulo a number, or
    switched on with numbered cases.

Numbers may be positions only in foundation/ (the cores name theirs there, and the generic
sets of its own tests are made of numbers), in each module's naming header, and in a module's
own tests, which pin the positions to the numbers stored files hold. The graph node forwards
whatever index it is asked for.
"""
import json
import multiprocessing
import os
import shlex
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layers  # noqa: E402  (the folders and modules of the tree)

try:
    import clang.cindex as cindex
except ImportError:   # Debian's python3-clang-14 installs for the system's python3
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import clang.cindex as cindex
    except ImportError:
        cindex = None

POSITION_NAMING_FILES = {"EqParameterMapping.h", "ZyrParameters.h", "TavikMeterAudioProcessor.h", "Bbdn3AudioProcessor.h"}
POSITION_FORWARDING_FILES = {"TavikAudioGraphProcessor.h", "TavikAudioGraphProcessor.cpp", "GraphNodeTests.cpp"}
# Calls whose integer parameters are parameter positions (of a processor, a module or a core).
POSITION_CALLS = {"setParameter", "getParameter", "getParameterName", "getParameterText", "setParameterById",
                  "getParameterById", "getParameterTextById", "getParameterNameAt", "reportParameterChange",
                  "applyParameter", "sendParamChangeMessageToListeners", "setParameterNotifyingHost",
                  "beginParameterChangeGesture", "endParameterChangeGesture", "valueAt"}
# Inside a module, the names its code gives a position.
POSITION_VARIABLE_NAMES = {"id", "index", "position"}
# Calls on a container whose result is one of its elements.
ELEMENT_CALLS = {"operator[]", "at", "getUnchecked", "operator*", "front", "back", "getFirst", "getLast", "data"}

if cindex is not None:
    K = cindex.CursorKind
    INTEGER_TYPES = {cindex.TypeKind.INT, cindex.TypeKind.UINT, cindex.TypeKind.LONG, cindex.TypeKind.ULONG,
                     cindex.TypeKind.LONGLONG, cindex.TypeKind.ULONGLONG, cindex.TypeKind.SHORT,
                     cindex.TypeKind.USHORT, cindex.TypeKind.ENUM}
    PASS_THROUGH = {K.UNEXPOSED_EXPR, K.PAREN_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR,
                    K.CXX_FUNCTIONAL_CAST_EXPR, K.CXX_CONST_CAST_EXPR, K.CXX_REINTERPRET_CAST_EXPR,
                    K.UNARY_OPERATOR, K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR, K.INIT_LIST_EXPR}


class Tree:
    """Which files are ours, and where numbers may be positions."""

    def __init__(self, root):
        self.root = os.path.realpath(root)

    def relative(self, path):
        if path is None:
            return None
        full = os.path.realpath(path)
        if not full.startswith(self.root + os.sep):
            return None
        rel = os.path.relpath(full, self.root)
        parts = rel.split(os.sep)
        if parts[0].startswith("build") or any(part in layers.SKIP for part in parts[:-1]):
            return None
        return rel

    def names_positions(self, rel):
        """Numbers written here may be positions."""
        return rel.startswith("foundation/") or os.path.basename(rel) in POSITION_NAMING_FILES \
            or (layers.module_of(rel) is not None and layers.is_test(rel))

    def checked(self, rel):
        return rel is not None and not self.names_positions(rel) and os.path.basename(rel) not in POSITION_FORWARDING_FILES


def file_of(cursor):
    location = cursor.location
    return location.file.name if location.file is not None else None


def expression_children(cursor):
    return [c for c in cursor.get_children() if c.kind.is_expression()]


def strip(cursor):
    while cursor is not None and cursor.kind in (K.UNEXPOSED_EXPR, K.PAREN_EXPR, K.CSTYLE_CAST_EXPR,
                                                  K.CXX_STATIC_CAST_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR):
        inner = expression_children(cursor)
        if len(inner) != 1:
            break
        cursor = inner[0]
    return cursor


def operator_of(cursor):
    """The operator token of a binary operator cursor (libclang 14 does not name it)."""
    operands = expression_children(cursor)
    if len(operands) != 2:
        return None
    end = operands[0].extent.end.offset
    for token in cursor.get_tokens():
        if token.extent.start.offset >= end and token.kind == cindex.TokenKind.PUNCTUATION:
            return token.spelling
    return None


def literal_value(cursor):
    tokens = list(cursor.get_tokens())
    if not tokens:
        return None
    text = tokens[0].spelling.replace("'", "").rstrip("uUlL")
    try:
        return int(text, 0)
    except ValueError:
        return None


def negative_literal(cursor):
    c = strip(cursor)
    if c is None or c.kind != K.UNARY_OPERATOR:
        return False
    tokens = list(c.get_tokens())
    inner = expression_children(c)
    return bool(tokens) and tokens[0].spelling == "-" and len(inner) == 1 and strip(inner[0]).kind == K.INTEGER_LITERAL


def key_of(decl):
    location = decl.location
    return (location.file.name if location.file else "", location.line, location.column, decl.spelling)


class Unit:
    """One translation unit: where numbers flow, and what reaches a position."""

    def __init__(self, tree, tu):
        self.tree = tree
        self.tu = tu
        self.assigned = {}       # variable -> expressions assigned to it
        self.ranges = {}         # loop variable of a range-for -> the range
        self.sinks = []          # (cursor of the call, argument, what)
        self.position_variables = set()
        self.bounds = {}         # variable -> what it is compared with
        self.comparisons = []    # binary operators and switches in module code
        self.memo = {}
        self.ours = {}

    def rel(self, cursor):
        name = file_of(cursor)
        if name not in self.ours:
            self.ours[name] = self.tree.relative(name)
        return self.ours[name]

    # -- collecting ------------------------------------------------------------------------
    def collect(self):
        for top in self.tu.cursor.get_children():
            # What a precompiled header holds (JUCE's and the standard library's declarations)
            # has locations loaded from it, numbered down from 2^31; asking each of them for its
            # file would take longer than the parse.
            if (top.location.int_data & 0x7fffffff) >= (1 << 30):
                continue
            if self.rel(top) is not None:
                self.visit(top)

    def visit(self, cursor):
        stack = [cursor]
        while stack:
            c = stack.pop()
            kind = c.kind
            if kind == K.CALL_EXPR:
                self.call(c)
            elif kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR):
                self.binary(c)
            elif kind == K.CXX_FOR_RANGE_STMT:
                parts = list(c.get_children())
                if len(parts) >= 2 and parts[0].kind == K.VAR_DECL:
                    self.ranges.setdefault(key_of(parts[0]), []).append(parts[1])
            elif kind == K.SWITCH_STMT:
                self.comparisons.append(c)
            stack.extend(c.get_children())

    def call(self, c):
        ref = c.referenced
        if ref is None:
            return
        name = ref.spelling
        args = list(c.get_arguments())
        if name in POSITION_CALLS:
            params = [p for p in ref.get_children() if p.kind == K.PARM_DECL]
            for i, (arg, param) in enumerate(zip(args, params)):
                if param.type.get_canonical().kind in INTEGER_TYPES:
                    self.sink(c, arg, f"{name} is given a number")
        elif name == "at" and ref.semantic_parent is not None and ref.semantic_parent.spelling.endswith("ParamSet"):
            if args:
                self.sink(c, args[0], "a parameter set's at is given a number")
        elif name in ("operator[]", "getUnchecked") and args:
            target = self.object_of(c)
            target = strip(target) if target is not None else None
            if target is not None and target.kind == K.MEMBER_REF_EXPR and target.spelling == "values":
                field = target.referenced
                owner = field.semantic_parent if field is not None else None
                if owner is not None and owner.spelling.endswith("ParamSet"):
                    self.sink(c, args[-1], "a parameter set's values are indexed with a number")

    def object_of(self, c):
        """The object a member call or an operator call is made on."""
        children = expression_children(c)
        if not children:
            return None
        first = children[0]
        if first.kind == K.MEMBER_REF_EXPR:
            inner = expression_children(first)
            return inner[0] if inner else None
        # operator calls: the operator's own reference, then the object, then the arguments
        rest = [x for x in children if not (strip(x) is not None and strip(x).kind == K.DECL_REF_EXPR
                                            and strip(x).spelling.startswith("operator"))]
        return rest[0] if rest else None

    def sink(self, call, arg, what):
        self.sinks.append((call, arg, what))
        target = strip(arg)
        if target is not None and target.kind == K.DECL_REF_EXPR and target.referenced is not None:
            self.position_variables.add(key_of(target.referenced))

    def binary(self, c):
        op = operator_of(c)
        if op in ("=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "|=", "&=", "^="):
            parts = expression_children(c)
            target = strip(parts[0]) if parts else None
            if target is not None and target.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR) and target.referenced is not None:
                self.assigned.setdefault(key_of(target.referenced), []).append(parts[1])
        elif op in ("==", "!=", "<", ">", "<=", ">=", "%", "/"):
            self.comparisons.append(c)
            if op not in ("%", "/"):
                parts = [strip(p) for p in expression_children(c)]
                for a, b in ((parts[0], parts[1]), (parts[1], parts[0])) if len(parts) == 2 else ():
                    if a is not None and a.kind == K.DECL_REF_EXPR and a.referenced is not None:
                        self.bounds.setdefault(key_of(a.referenced), []).append(b)

    # -- where a value comes from ---------------------------------------------------------
    def bare(self, c, depth=0):
        """Whether the value of an expression comes from a number written in checked code."""
        if c is None or depth > 60:
            return None
        if depth > 0 and negative_literal(c):
            return None   # "no position" (a helper's answer, a variable's start), which is tested for
        kind = c.kind
        if kind == K.INTEGER_LITERAL:
            return c if self.tree.checked(self.rel(c)) else None
        if kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR):
            return self.declared(c.referenced, depth)
        if kind == K.ARRAY_SUBSCRIPT_EXPR:
            parts = expression_children(c)
            return self.bare(parts[0], depth + 1) if parts else None
        if kind == K.CONDITIONAL_OPERATOR:
            parts = expression_children(c)
            for part in parts[1:]:
                found = self.bare(part, depth + 1)
                if found is not None:
                    return found
            return None
        if kind == K.CALL_EXPR:
            return self.called(c, depth)
        if kind in PASS_THROUGH:
            for part in expression_children(c):
                found = self.bare(part, depth + 1)
                if found is not None:
                    return found
        return None

    def called(self, c, depth):
        ref = c.referenced
        if ref is None:
            return None
        if ref.kind == K.CONSTRUCTOR or ref.spelling.startswith("operator") and ref.spelling != "operator[]" \
                and ref.spelling != "operator*" and ref.spelling != "operator()":
            # a list or an array made of numbers, arithmetic on enumerations
            for part in c.get_arguments():
                found = self.bare(part, depth + 1)
                if found is not None:
                    return found
            return None
        if ref.spelling in ELEMENT_CALLS:
            target = self.object_of(c)
            return self.bare(target, depth + 1) if target is not None else None
        rel = self.rel(ref)
        if rel is None or self.tree.names_positions(rel):
            return None   # a name for a position, or no helper of ours
        definition = ref.get_definition()
        if definition is None:
            return None
        key = ("returns",) + key_of(definition)
        if key in self.memo:
            return self.memo[key]
        self.memo[key] = None
        found = None
        stack = list(definition.get_children())
        while stack and found is None:
            part = stack.pop()
            if part.kind == K.RETURN_STMT:
                for value in expression_children(part):
                    found = found or self.bare(value, depth + 1)
            elif part.kind not in (K.LAMBDA_EXPR,) and not part.kind.is_declaration() or part.kind == K.VAR_DECL:
                stack.extend(part.get_children())
        self.memo[key] = found
        return found

    def declared(self, decl, depth):
        if decl is None:
            return None
        rel = self.rel(decl)
        if rel is None or self.tree.names_positions(rel):
            return None
        key = key_of(decl)
        if key in self.memo:
            return self.memo[key]
        self.memo[key] = None   # a variable assigned from itself adds nothing
        sources = list(self.assigned.get(key, [])) + list(self.ranges.get(key, []))
        if decl.kind in (K.VAR_DECL, K.FIELD_DECL, K.ENUM_CONSTANT_DECL):
            initial = expression_children(decl)
            if initial and decl.kind == K.VAR_DECL and self.literal(initial[-1]) == 0:
                # A walk from the first position: over all of them (up to a set's size), or
                # up to a number, which is then a position.
                sources.extend(b for b in self.bounds.get(key, []) if self.literal(b) not in (None, 0))
            elif initial:
                sources.append(initial[-1])
        found = None
        for source in sources:
            found = self.bare(source, depth + 1)
            if found is not None:
                break
        if found is None and decl.kind == K.ENUM_CONSTANT_DECL and not expression_children(decl):
            found = decl   # an enumeration of positions of its own: numbered by counting
        self.memo[key] = found
        return found

    # -- findings -------------------------------------------------------------------------
    def faults(self):
        found = set()
        for call, arg, what in self.sinks:
            rel = self.rel(call)
            if not self.tree.checked(rel):
                continue
            number = self.bare(arg)
            if number is not None:
                place = f"{self.rel(number)}:{number.location.line}"
                if place != f"{rel}:{call.location.line}":
                    what += f" (written at {place})"
                found.add((rel, call.location.line, what))
        for c in self.comparisons:
            rel = self.rel(c)
            if not self.tree.checked(rel) or layers.module_of(rel) is None:
                continue
            if c.kind == K.SWITCH_STMT:
                self.switched(c, rel, found)
                continue
            op = operator_of(c)
            left, right = (strip(p) for p in expression_children(c))
            if op in ("%", "/"):
                if self.mentions_position(left) and self.number(right) is not None:
                    found.add((rel, c.location.line, "a position is decoded with a number"))
                continue
            for a, b in ((left, right), (right, left)):
                if self.is_position_variable(a):
                    value = self.number(b)
                    if value is not None and value != 0:
                        found.add((rel, c.location.line, "a position is compared with a number"))
        return found

    def literal(self, c):
        """The value of c when it is a number written in checked code (casts aside), or None."""
        c = strip(c)
        if c is None or c.kind != K.INTEGER_LITERAL or not self.tree.checked(self.rel(c)):
            return None
        return literal_value(c)

    def number(self, c):
        """A number that a position is compared with or decoded by: written there, since a
        variable called index need not be a position, nor a constant it meets one."""
        return self.literal(c)

    def is_position_variable(self, c):
        if c is None or c.kind not in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR) or c.referenced is None:
            return False
        decl = c.referenced
        return decl.kind in (K.VAR_DECL, K.PARM_DECL, K.FIELD_DECL) and \
            (decl.spelling in POSITION_VARIABLE_NAMES or key_of(decl) in self.position_variables)

    def mentions_position(self, c):
        """A position variable in an expression, calls left out (a naming function decodes)."""
        stack = [c] if c is not None else []
        while stack:
            part = strip(stack.pop())
            if part is None or part.kind == K.CALL_EXPR:
                continue
            if self.is_position_variable(part):
                return True
            stack.extend(expression_children(part))
        return False

    def switched(self, c, rel, found):
        parts = list(c.get_children())
        if not parts or not self.is_position_variable(strip(parts[0])):
            return
        stack = parts[1:]
        while stack:
            part = stack.pop()
            if part.kind == K.CASE_STMT:
                values = expression_children(part)
                if values and self.number(values[0]) is not None:
                    found.add((rel, part.location.line, "a position is switched on numbers"))
            if part.kind != K.SWITCH_STMT:
                stack.extend(part.get_children())


# -- translation units ----------------------------------------------------------------------

def arguments_of(entry):
    """The compiler's arguments of a compile_commands entry, for reading only."""
    words = entry["arguments"][1:] if "arguments" in entry else shlex.split(entry["command"])[1:]
    kept, skip = [], False
    pch = None
    for i, word in enumerate(words):
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-c", entry["file"]) or word == "-Werror" or word.startswith("-Werror="):
            continue
        if word == "-include-pch" and i + 2 < len(words):
            pch = words[i + 2]
        kept.append(word)
    if pch is not None and not os.path.exists(pch):
        # Not built yet: read the headers themselves (slower, same result).
        out, i = [], 0
        while i < len(kept):
            if kept[i] == "-Xclang" and i + 3 < len(kept) and kept[i + 1] == "-include-pch":
                i += 4
                continue
            out.append(kept[i])
            i += 1
        kept = out
    return kept + ["-w"]


def units(tree, build):
    database = os.path.join(build, "compile_commands.json") if build else None
    if database and os.path.exists(database):
        with open(database, encoding="utf-8") as handle:
            entries = json.load(handle)
        seen, found = set(), []
        for entry in entries:
            path = entry["file"] if os.path.isabs(entry["file"]) else os.path.join(entry["directory"], entry["file"])
            rel = tree.relative(path)
            if rel is None or rel in seen or rel.startswith("foundation/") \
                    or (layers.module_of(rel) is not None and layers.is_test(rel)):
                continue
            seen.add(rel)
            found.append((path, arguments_of(entry)))
        return found, database
    # A tree without a build: C++17, its own folders as include paths.
    folders = sorted({os.path.dirname(os.path.join(tree.root, f)) for f in layers.sources()})
    flags = ["-x", "c++", "-std=c++17", "-w"] + ["-I" + f for f in folders]
    return [(os.path.join(tree.root, f), flags) for f in layers.sources()
            if f.endswith((".cpp", ".cc")) and not f.startswith("foundation/")], None


def read_unit(job):
    root, path, flags = job
    tree = Tree(root)
    # Declarations from a precompiled header (JUCE's, the standard library's) are left out of
    # the unit's top level: walking them would take longer than the parse.
    index = cindex.Index.create(excludeDecls=True)
    try:
        tu = index.parse(path, args=flags)
    except cindex.TranslationUnitLoadError as error:
        return [], [f"{tree.relative(path)}: clang could not read it ({error})"]
    errors = [f"{tree.relative(path)}: does not compile: {d}" for d in tu.diagnostics
              if d.severity >= cindex.Diagnostic.Error]
    if errors:
        return [], errors[:3]
    unit = Unit(tree, tu)
    unit.collect()
    return sorted(unit.faults()), []


def check(root, build, jobs):
    if cindex is None:
        print("positions: libclang's Python binding is missing (apt-get install python3-clang-14)")
        return 1
    layers.ROOT = os.path.realpath(root)
    tree = Tree(root)
    todo, database = units(tree, build)
    jobs_list = [(tree.root, path, flags) for path, flags in todo]
    if jobs > 1 and len(jobs_list) > 1:
        with multiprocessing.Pool(jobs) as pool:
            results = pool.map(read_unit, jobs_list, chunksize=1)
    else:
        results = [read_unit(job) for job in jobs_list]
    faults, problems = set(), []
    for found, errors in results:
        faults.update(found)
        problems.extend(errors)
    for problem in problems:
        print(problem)
    for rel, line, what in sorted(faults):
        print(f"{rel}:{line} {what}: use the names the owning module gives its positions")
    source = database or "the tree's own folders as include paths"
    print(f"{len(faults)} parameter-position fault(s) in {len(todo)} translation units ({source})")
    return 1 if faults or problems else 0


def main(argv):
    root, build, jobs = layers.ROOT, None, 2
    build_given = False
    i = 0
    while i < len(argv):
        if argv[i] == "--root":
            root = argv[i + 1]
            i += 2
        elif argv[i] == "--build":
            build, build_given = argv[i + 1], True
            i += 2
        elif argv[i] == "--jobs":
            jobs = int(argv[i + 1])
            i += 2
        else:
            print(__doc__)
            return 2
    if not build_given:
        candidate = os.path.join(root, "build", "test")
        build = candidate if os.path.exists(os.path.join(candidate, "compile_commands.json")) else None
    return check(root, build, jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

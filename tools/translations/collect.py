#!/usr/bin/env python3
"""Collects every text the program passes through JUCE's translation lookup and checks the
translation files against it.

A text counts when it is a string literal (or adjacent literals) given directly to TRANS,
translate or NEEDS_TRANS (the marker for texts kept in tables and translated later) in the
program's sources; tests, benchmarks and tools are not the program. JUCE's own texts that the
program shows (JUCE_TEXTS, its file chooser) count too: JUCE looks them up in the same files.
The check fails when JUCE's sources (JUCE_MODULES_DIR, default /usr/share/juce/modules) no
longer pass one of them to TRANS, so the list follows the JUCE in use.

  collect.py list              every text, one a line, as the files write it
  collect.py check             fails when a French, German or Norwegian file lacks a text,
                               or holds an entry that nothing uses
  collect.py missing LANG      the texts LANG's file lacks, as file lines to translate
"""
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
LANGUAGES = ROOT / "resources" / "Languages"
SKIPPED_PARTS = {"tests", "testing", "bench", "tools", "build", "fuzz", ".git", "node_modules"}
CHECKED = ["fr", "de", "no"]
JUCE_MODULES = pathlib.Path(os.environ.get("JUCE_MODULES_DIR") or "/usr/share/juce/modules")

# The texts of JUCE's own file chooser (used where no desktop chooser program is installed) as
# the program opens it on Linux: to open and to save a file, with the prompts to overwrite a
# file and to make a folder. Texts JUCE shows only on other systems or for folder choosers are
# left out.
JUCE_TEXTS = {
    "juce_gui_basics/filebrowser/juce_FileBrowserComponent.cpp": [
        "file:", "Open", "Save", "Go up to parent directory", "Home folder", "Desktop",
    ],
    "juce_gui_basics/filebrowser/juce_FileChooserDialogBox.cpp": [
        "Cancel", "New Folder", "File already exists", "There's already a file called: FLNM",
        "Are you sure you want to overwrite it?", "Overwrite", "Please enter the name for the folder",
        "Create Folder", "Couldn't create the folder!",
    ],
}

CALL = re.compile(r'\b(?:TRANS|translate|NEEDS_TRANS)\s*\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ENTRY = re.compile(r'^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*$')


def decode(text):
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def program_sources():
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        if SKIPPED_PARTS & set(path.relative_to(ROOT).parts):
            continue
        yield path


def translated_literals(source):
    for call in CALL.finditer(source):
        text = "".join(decode(part) for part in LITERAL.findall(call.group(1)))
        if text.strip():
            yield text, source.count("\n", 0, call.start()) + 1


def collect():
    texts = {}
    for path in program_sources():
        source = path.read_text(encoding="utf-8", errors="replace")
        for text, line in translated_literals(source):
            texts.setdefault(text, f"{path.relative_to(ROOT)}:{line}")
    for file, juce_texts in JUCE_TEXTS.items():
        for text in juce_texts:
            texts.setdefault(text, f"JUCE {file}")
    return texts


def juce_texts_gone():
    """The listed JUCE texts that JUCE's sources do not pass to TRANS (all, without the sources)."""
    gone = []
    for file, juce_texts in JUCE_TEXTS.items():
        path = JUCE_MODULES / file
        source = path.read_text(encoding="utf-8", errors="replace") if path.is_file() else ""
        found = {text for text, _ in translated_literals(source)}
        gone += [f"{text} ({path})" for text in juce_texts if text not in found]
    return gone


def read_entries(code):
    entries = {}
    path = LANGUAGES / f"translation.{code}.txt"
    if not path.exists():
        return None
    for line in path.read_text(encoding="utf-8").splitlines():
        match = ENTRY.match(line)
        if match:
            entries[decode(match.group(1))] = decode(match.group(2))
    return entries


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main(argv):
    command = argv[1] if len(argv) > 1 else "check"
    texts = collect()
    if command == "list":
        for text, place in sorted(texts.items()):
            print(f"{quoted(text)}\t{place}")
        return 0
    if command == "missing":
        entries = read_entries(argv[2]) or {}
        for text in sorted(texts):
            if text not in entries:
                print(f"{quoted(text)} = {quoted(text)}")
        return 0
    if command != "check":
        print(__doc__)
        return 2

    failures = 0
    for text in juce_texts_gone():
        print(f"JUCE no longer translates {text}: update JUCE_TEXTS")
        failures += 1
    for code in CHECKED:
        entries = read_entries(code)
        if entries is None:
            print(f"translation.{code}.txt is missing")
            failures += 1
            continue
        for text, place in sorted(texts.items()):
            if text not in entries:
                print(f"translation.{code}.txt lacks {quoted(text)} ({place})")
                failures += 1
            elif not entries[text].strip():
                print(f"translation.{code}.txt has an empty translation of {quoted(text)}")
                failures += 1
        for text in sorted(set(entries) - set(texts)):
            print(f"translation.{code}.txt holds {quoted(text)}, which nothing uses")
            failures += 1
    if read_entries("en") is None:
        print("translation.en.txt is missing")
        failures += 1
    print(f"{len(texts)} translated texts; {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

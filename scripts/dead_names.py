#!/usr/bin/env python3
"""Lists functions and named constants that nothing uses.

A name is dead when every line of the tree that holds it is a line that
declares or defines it: a `constexpr` constant named once, or a function whose
name stands only in its declarations and its definition. The tests, the
benchmarks and the tools count as users: a function that only a test calls is
alive (it is tested code), but one that nobody calls at all is a false trail.

The search is textual and errs on the side of silence: a name that also
appears in a comment, a string or another scope counts as used.

Usage: scripts/dead_names.py [folder ...]   (default: the whole source tree)
Exit status: 0 nothing dead, 1 dead names found (each printed with its place).
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FOLDERS = ["platform", "core", "language", "geometry", "transport", "gpu", "driver", "tools", "tests", "bench"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cuh", ".cpp", ".cc", ".cu")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# constexpr int kName = ...; constexpr double kName[] = ...
CONSTANT = re.compile(r"^\s*(?:inline\s+|static\s+)*constexpr\s+[\w:<>\s\*]+?\b(k[A-Z]\w*)\s*(?:=|\[|\{)")
# A declaration or definition of a function: a return type, the name (maybe
# qualified) and its parameter list, at the start of a line of its own.
FUNCTION = re.compile(
    r"^\s*(?:template\s*<[^>]*>\s*)?(?:(?:inline|static|extern|constexpr|virtual|TQ_CPU_GPU|TQ_ALWAYS_INLINE|"
    r"TQ_HOST_NOINLINE|__global__|__device__|__host__)\s+)*"
    r"(?!return\b|else\b|case\b|delete\b|new\b|throw\b|co_return\b)"
    r"[A-Za-z_][\w:<>,\*&]*(?:\s+(?:const|unsigned|signed|long|int|short|char|double))*[\s\*&]+((?:\w+::)*[A-Za-z_]\w*)\s*\(")
# Names that are called from outside the tree: the program's entry, the
# fuzzers' and GoogleTest's hooks.
EXTERNAL = {"main", "LLVMFuzzerTestOneInput", "LLVMFuzzerInitialize", "operator", "PrintTo", "SetUpTestSuite",
            "TearDownTestSuite", "OnTestStart", "OnTestEnd", "OnTestProgramEnd"}
# A kernel that no program launches is compiled to check the device code of
# the functions it calls: it is used by being compiled.
KERNEL = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?__global__\b")
COMMENT = re.compile(r"//.*$")


def source_files(folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def scan(folders):
    """Returns the lines of every name and the names each line declares."""
    uses = {}          # name -> [(path, line number)]
    declared = {}      # name -> set of (path, line number) that declare it
    for path in source_files(folders):
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                code = COMMENT.sub("", text)
                for name in set(IDENTIFIER.findall(text)):
                    uses.setdefault(name, []).append((path, number))
                for pattern in (CONSTANT, FUNCTION):
                    match = pattern.match(code)
                    if pattern is FUNCTION and KERNEL.match(code):
                        match = None
                    if match:
                        name = match.group(1).split("::")[-1]
                        declared.setdefault(name, set()).add((path, number))
    return uses, declared


def dead_names(folders):
    uses, declared = scan(folders)
    dead = []
    for name, places in sorted(declared.items()):
        if name in EXTERNAL or name.startswith("TEST"):
            continue
        if all(place in places for place in uses.get(name, [])):
            dead.append((name, sorted(places)))
    return dead


def main(argv):
    folders = argv[1:] or DEFAULT_FOLDERS
    dead = dead_names(folders)
    for name, places in dead:
        where = ", ".join(f"{path}:{number}" for path, number in places)
        print(f"{name}: declared at {where} and used nowhere")
    return 1 if dead else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

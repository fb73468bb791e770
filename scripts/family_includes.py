#!/usr/bin/env python3
"""Checks the include rule of the scheduler's family kernels.

A family source (gpu/scheduler_<family>.cu) includes the stage sources of its
family inside a namespace of its own. A header that a stage source includes
for the first time there would declare its contents inside that namespace:
every header a stage source includes must already stand before the namespace
opens, included by the family source or by a header it includes (#pragma once
then makes the stage source's own include a no-op).

Usage: scripts/family_includes.py [root]   (default: this tree)
Exit status: 0 the rule holds, 1 a stage source includes a header that does
not stand before its family's namespace (each printed).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]')
NAMESPACE = re.compile(r"^\s*namespace\s+\w+\s*\{")
FAMILY_SOURCE = re.compile(r"^scheduler_\w+\.cu$")


def includes_of(path):
    """The (kind, name) of every include line of a file, in order."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return [(m.group(1), m.group(2)) for m in map(INCLUDE.match, f) if m]


def closure(root, start, seen):
    """Adds to `seen` every header that the includes in `start` reach."""
    for kind, name in start:
        if (kind, name) in seen:
            continue
        seen.add((kind, name))
        path = os.path.join(root, name)
        if kind == '"' and os.path.isfile(path):
            closure(root, includes_of(path), seen)
    return seen


def split_at_namespace(path):
    """The includes before the family's namespace and those inside it."""
    before, inside = [], []
    opened = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if NAMESPACE.match(line):
                opened = True
            m = INCLUDE.match(line)
            if m:
                (inside if opened else before).append((m.group(1), m.group(2)))
    return before, inside


def check(root):
    faults = []
    gpu = os.path.join(root, "gpu")
    for name in sorted(os.listdir(gpu)):
        if not FAMILY_SOURCE.match(name):
            continue
        family = os.path.join("gpu", name)
        before, inside = split_at_namespace(os.path.join(root, family))
        if not inside:
            continue
        standing = closure(root, before, set())
        for kind, stage in inside:
            for header in includes_of(os.path.join(root, stage)):
                if header not in standing:
                    shown = f"<{header[1]}>" if header[0] == "<" else f'"{header[1]}"'
                    faults.append(f"{family}: {stage} includes {shown}, which is not included before the namespace")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

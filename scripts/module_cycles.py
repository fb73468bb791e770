#!/usr/bin/env python3
"""Lists the include cycles between modules and between folders of the tree,
and the includes against the declared order of the folders.

A module is a header and its source of the same name (a.h with a.cpp or a.cu);
module a depends on module b when a.h or a.cpp includes b.h. A cycle is a set
of modules each of which reaches every other through such includes. The same
is done for folders, every module of a folder taken as one (driver/input and
driver/directives are two folders, driver/ itself a third): folder a depends
on folder b when a file of a includes a header of b. The tree should have
neither: the folders layer, each including only those below it.

The order (ARCHITECTURE.md, docs/developing.md): driver uses everything; gpu
uses transport, geometry and core; transport uses geometry and core; geometry
and language use core; tools use only core's header-only constants and element
tables; everything may use platform; core and platform use nothing of ours.
Within the driver, each folder includes only the layers below its own:
common, then data and results, input, directives, setup and passes, run, and
the driver's root on top. A sub-folder not named (gpu/check) follows its
parent's rule; a folder of no subsystem (tests/) is checked for cycles only.

Usage: scripts/module_cycles.py [--folders] [folder ...]
       (default folders: the program's sources; run from anywhere;
       --folders: the folders' cycles only, no module cycles)
Exit status: 0 neither, 1 cycles or includes against the order found (each
cycle printed with the includes that close it, each include against the order
on one line with the rule it breaks).
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FOLDERS = ["platform", "core", "language", "geometry", "transport", "gpu", "driver", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cuh", ".cpp", ".cc", ".cu")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# What each subsystem may include of ours besides itself (a folder, or one
# header), and the rule as printed; None: everything.
SUBSYSTEM_USES = {
    "platform": ((), "platform uses nothing of ours"),
    "core": ((), "core uses nothing of ours"),
    "language": (("core", "platform"), "language uses core and platform only"),
    "geometry": (("core", "platform"), "geometry uses core and platform only"),
    "transport": (("geometry", "core", "platform"), "transport uses geometry, core and platform only"),
    "gpu": (("transport", "geometry", "core", "platform"), "gpu uses transport, geometry, core and platform only"),
    "driver": (None, None),  # everything; its own folders layer (DRIVER_LAYERS)
    # The tools link no library of ours but platform's: of core, only these
    # two header-only tables.
    "tools": (("platform", "core/physical_constants.h", "core/elements.h"),
              "tools use platform, core/physical_constants.h and core/elements.h only"),
}
# The driver's folders from the bottom up; the folders of one layer include
# nothing of each other.
DRIVER_LAYERS = (
    ("driver/common",),
    ("driver/data", "driver/results"),
    ("driver/input",),
    ("driver/directives",),
    ("driver/setup", "driver/passes"),
    ("driver/run",),
    ("driver",),
)


def module_of(path):
    return os.path.splitext(path)[0]


def read_edges(folders, root=ROOT):
    """Edges module -> {included module: [(file, included header), ...]}."""
    edges = {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(base, name), root)
                source = module_of(path)
                targets = edges.setdefault(source, {})
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m or not os.path.exists(os.path.join(root, m.group(1))):
                            continue
                        target = module_of(m.group(1))
                        if target != source:
                            targets.setdefault(target, []).append((path, m.group(1)))
    return edges


def folder_edges(edges):
    folders = {}
    for source, targets in edges.items():
        a = os.path.dirname(source)
        for target, why in targets.items():
            b = os.path.dirname(target)
            if a != b:
                folders.setdefault(a, {}).setdefault(b, []).extend(why)
        folders.setdefault(a, {})
    return folders


def strongly_connected(edges):
    """Tarjan's algorithm, iterative; returns the components of 2 or more nodes."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]
    nodes = sorted(set(edges) | {t for ts in edges.values() for t in ts})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return sorted(result)


def print_cycles(edges, what, folders):
    """Prints the cycles of one graph; returns their count."""
    cycles = strongly_connected(edges)
    print(f"{len(edges)} {what}s read in {', '.join(folders)}: "
          + (f"{len(cycles)} {what} cycle(s)" if cycles else f"no {what} cycles"))
    for n, members in enumerate(cycles, 1):
        print(f"{what} cycle {n}: {{{', '.join(members)}}}")
        inside = set(members)
        for source in members:
            for target, why in sorted(edges.get(source, {}).items()):
                if target in inside:
                    path, header = why[0]
                    others = len(why) - 1
                    more = f", and {others} more include{'s' if others > 1 else ''}" if others else ""
                    print(f"    {source} -> {target}   ({path} includes {header}{more})")
    return len(cycles)


def within(path, entry):
    return path == entry or path.startswith(entry + "/")


def driver_folder(folder):
    """The driver's folder named in its layers that holds a folder (driver/ itself at the least)."""
    while not any(folder in layer for layer in DRIVER_LAYERS):
        folder = os.path.dirname(folder)
    return folder


def driver_layer(folder):
    return next(n for n, layer in enumerate(DRIVER_LAYERS) if folder in layer)


def driver_order_break(path, header):
    """The rule that a driver file breaks by including a driver header, or None."""
    a, b = driver_folder(os.path.dirname(path)), driver_folder(os.path.dirname(header))
    la, lb = driver_layer(a), driver_layer(b)
    if a == b or la > lb:
        return None
    if la == lb:
        return f"{' and '.join(f + '/' for f in DRIVER_LAYERS[la])} are one layer of the driver" \
            " and include nothing of each other"
    return f"{b}/ stands above {a}/ in the driver's layers"


def order_break(path, header):
    """The rule that file path breaks by including header, or None."""
    subsystem = path.split("/")[0]
    if subsystem not in SUBSYSTEM_USES:
        return None
    if header.split("/")[0] == subsystem:
        return driver_order_break(path, header) if subsystem == "driver" else None
    uses, rule = SUBSYSTEM_USES[subsystem]
    if uses is None or any(within(header, entry) for entry in uses):
        return None
    return rule


def print_order_breaks(edges, folders):
    """Prints each include against the folders' order on one line; returns their count."""
    breaks = sorted({(path, header, rule)
                     for targets in edges.values() for why in targets.values() for path, header in why
                     for rule in [order_break(path, header)] if rule})
    print(f"includes read in {', '.join(folders)}: "
          + (f"{len(breaks)} against the folders' order" if breaks else "none against the folders' order"))
    for path, header, rule in breaks:
        print(f"against the order: {path} includes {header} ({rule})")
    return len(breaks)


def main(argv, root=ROOT):
    folders_only = "--folders" in argv
    folders = [a.rstrip("/") for a in argv if not a.startswith("--")] or DEFAULT_FOLDERS
    folders = [f for f in folders if os.path.isdir(os.path.join(root, f))]
    edges = read_edges(folders, root)
    found = 0 if folders_only else print_cycles(edges, "module", folders)
    found += print_cycles(folder_edges(edges), "folder", folders)
    found += print_order_breaks(edges, folders)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

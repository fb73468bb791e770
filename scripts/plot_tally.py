#!/usr/bin/env python3
"""Plots Trenqual tally files per source particle, with error bars.

    scripts/plot_tally.py [options] FILE [FILE ...] [-o plot.png]

FILE is a tally file of a result folder Files_<output name>/: a plane tally
(TALLY, ETALLY, PTALLY), a cell-entry tally or a pulse-height tally, 1-D or
2-D; or an output file of a complex-geometry run (or its copy in the result
folder, or the record of scripts/merge_results.py), whose per-cell table of
absorbed energy and dose is drawn against the cell. The number of source
particles, the energy unit (E_UNIT) and whether the files are already per
source particle (TALLIES_PER_SOURCE) are read from the copy of the output file
in the same folder. Without that copy (a file outside its folder) a file is
per source particle when its N column holds real numbers, and is then never
divided again; --histories gives the histories of raw counts, and --unit the
energy unit wherever one is shown. Where the copy gives them, an option that
says otherwise is refused with the copy's line.

1-D files are drawn as histograms over the bins (the first column holds each
bin's upper edge) with error bars of RelSDev x value. 2-D files are drawn as a
map. Several files of one stack of planes (names ..._<j>(<distance>)_...)
give one point per plane: the sum of the column over the bins, against the
distance of the plane from the first one; --deposit turns the energy flux of
a stack into the energy deposited per unit depth between neighbouring planes,
and --overlay draws each file as a histogram of its own on the same axes.

--pdd draws the percent depth dose, of the planes of a stack or of a row of
slab cells of an output file, against depth and prints R100, R50 and the
practical range Rp. --fwhm folds a pulse-height spectrum with a Gaussian
detector resolution. Legends and titles come from --label and --title.

Needs matplotlib (scripts/requirements.txt; scripts/install-dependencies.sh
installs it): a python3 without it runs the script again with the project's
virtual environment .venv/ when that has it (scripts/plot_python.py).
"""

import argparse
import math
import os
import re
import sys

import depth_dose
import plot_python

QUANTITY_LABEL = {
    "E": ("energy", "{unit}"),
    "THETA": ("angle \u03b8 to the plane normal", "degrees"),
    "MU": ("cos \u03b8 (\u03b8 the angle to the plane normal)", ""),
    "R": ("distance R of the crossing point from the reference point", "cm"),
    "PHI": ("azimuth \u03c6 of the crossing point", "degrees"),
    "X": ("X coordinate of the crossing point", "cm"),
    "Y": ("Y coordinate of the crossing point", "cm"),
}

STACK_NAME = re.compile(r"^(?P<base>.*)_(?P<plane>\d+)\((?P<distance>[^)]*)\)_(?P<range>.*)\.txt$")


def fail(message):
    sys.stderr.write("plot_tally.py: %s\n" % message)
    sys.exit(1)


class RunInfo:
    """What the copy of the output file says about the run; None where no
    copy says it (a file plotted outside its result folder)."""

    def __init__(self):
        self.histories = None
        self.unit = None  # E_UNIT: MeV, keV or eV
        self.per_source = None  # TALLIES_PER_SOURCE 1: the files are divided by the histories already
        self.per_source_reason = None  # what says so, for the note on --histories
        self.record = None  # the copy of the output file (or merged record) read
        self.histories_line = None  # (line number, text) of the summary that gives the histories
        self.unit_line = None  # (line number, text) of the E_UNIT line of the input echo; None: the default MeV


def read_run_info(folder):
    """Reads Files_<name>/<name>: the source particles, E_UNIT, TALLIES_PER_SOURCE."""
    info = RunInfo()
    base = os.path.basename(os.path.normpath(folder))
    if not base.startswith("Files_"):
        return info
    path = os.path.join(folder, base[len("Files_"):])
    if not os.path.isfile(path):
        return info
    return read_run_info_from(path, info)


def read_run_info_from(path, info):
    """The run information of an output file (or its copy, or a merged record)."""
    info = RunInfo() if info is None else info
    text = read_text(path)
    info.record = os.path.relpath(path)
    info.unit = "MeV"  # the program's default E_UNIT
    info.per_source = False
    info.per_source_reason = "TALLIES_PER_SOURCE 1 of the run"
    found = re.search(r"number of source particles(?: =|:) (\d+)", text)
    if found:
        info.histories = int(found.group(1))
        info.histories_line = (text.count("\n", 0, found.start()) + 1, found.group(0))
    echo = text.split("Input file:", 1)[-1].split("\n-----", 2)
    lines = echo[1] if len(echo) > 1 else ""
    first = text.count("\n", 0, text.find(lines)) + 1 if lines else 0
    for k, line in enumerate(lines.splitlines()):
        words = line.split("//", 1)[0].split()
        if len(words) >= 2 and words[0].upper() == "E_UNIT":
            info.unit = {"MEV": "MeV", "KEV": "keV", "EV": "eV"}.get(words[1].upper(), info.unit)
            info.unit_line = (first + k, line.strip())
        if len(words) >= 2 and words[0].upper() == "TALLIES_PER_SOURCE":
            try:
                info.per_source = int(float(words[1])) != 0
            except ValueError:
                pass
    return info


def check_options_against_record(info, args):
    """--histories and --unit stand in for what a file outside its folder lacks: where the run's own record gives
    the value, an option that says otherwise is refused with the line of the record."""
    if args.histories and info.histories_line and args.histories != info.histories:
        number, line = info.histories_line
        fail("--histories %g contradicts %s, line %d: the run has %d histories (\"%s\"); leave --histories out" %
             (args.histories, info.record, number, info.histories, line))
    if args.unit and info.record and args.unit != info.unit:
        if info.unit_line:
            number, line = info.unit_line
            where = "line %d: the run's energies are in %s (\"%s\")" % (number, info.unit, shortened(line))
        else:
            where = "whose input gives no E_UNIT: the run's energies are in MeV, the default"
        fail("--unit %s contradicts %s, %s; leave --unit out" % (args.unit, info.record, where))


class TallyFile:
    """One tally file: header words, rows of numbers, and whether its counts
    are written as real numbers (per source particle, or sums of weights)."""

    def __init__(self, path):
        self.path = path
        lines = [(k + 1, line) for k, line in enumerate(read_text(path).splitlines()) if line.strip()]
        if not lines:
            fail("%s is empty" % path)
        self.header = lines[0][1].split("\t")
        if not is_tally_header(self.header):
            fail("%s is not a tally file: its first line, \"%s\", is not the header of one (the quantity, N, ..., "
                 "RelSDev)" % (path, shortened(lines[0][1])))
        if len(lines) < 2:
            fail("%s is not a tally file: it has a header and no bins" % path)
        words = [line.split("\t") for _, line in lines[1:]]
        self.rows = []
        for (number, line), row in zip(lines[1:], words):
            values = parse_numbers(row) if len(row) == len(self.header) else None
            if values is None:
                fail("%s is not a tally file: line %d, \"%s\", is not %d numbers separated by tabs" %
                     (path, number, shortened(line), len(self.header)))
            self.rows.append(values)
        counts = [j for j, name in enumerate(self.header) if name == "N" or name.startswith("N_")]
        self.real_counts = any(not WHOLE_NUMBER.match(row[j]) for row in words for j in counts)
        self.quantity = self.header[0]
        self.two_dim = len(self.header) > 1 and self.header[1].startswith("N_")
        self.pulse_height = "E_absorbed" in self.header or os.path.basename(path).startswith("PulseHeight")

    def column(self, name):
        if name not in self.header:
            fail("%s has no column %s (its columns: %s)" % (self.path, name, ", ".join(self.header[1:])))
        k = self.header.index(name)
        return [row[k] for row in self.rows]


WHOLE_NUMBER = re.compile(r"^[+-]?\d+$")


def is_tally_header(header):
    """The header of a tally file: the quantity of the bins, then counts (N or
    N_<b>) and their relative errors (RelSDev or D_<b>)."""
    return (header[0] in QUANTITY_LABEL and any(name == "N" or name.startswith("N_") for name in header[1:]) and
            any(name == "RelSDev" or name.startswith("D_") for name in header[1:]))


def parse_numbers(words):
    """The words as numbers; None when one is not a number."""
    try:
        return [float(word) for word in words]
    except ValueError:
        return None


def shortened(line):
    """A line of a file for a message: tabs as spaces, what does not print as ?, at most 60 characters."""
    line = "".join(c if c.isprintable() and c != "\ufffd" else "?" for c in line.replace("\t", " "))
    return line if len(line) <= 60 else line[:57] + "..."


CELL_TABLE = "Electron activity in each cell"
MERGED_CELL_TABLE = "Absorbed energy and dose in each cell"


def is_output_file(path):
    try:
        with open(path, errors="replace") as f:
            first = f.readline().strip()
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror or error))
    return first in ("Command line:", "Merged results:")


def read_cell_table(path):
    """The output file's per-cell table: [(cell, energy, energy error, dose, dose error)] over the whole run,
    None where the file gives none (a dose of a void cell, the errors of a single run)."""
    lines = read_text(path).splitlines()

    def number(word):
        return None if word == "--" else float(word)

    rows = []
    merged = [i for i, line in enumerate(lines) if line.startswith(MERGED_CELL_TABLE)]
    single = [i for i, line in enumerate(lines) if line.startswith(CELL_TABLE)]
    for line in lines[(merged or single or [len(lines)])[-1] + 3:]:
        words = line.split()
        if merged and len(words) == 6 and words[0].isdigit():
            rows.append((words[1], float(words[2]), number(words[3]), number(words[4]), number(words[5])))
        elif not merged and len(words) == 10 and words[0].isdigit():
            rows.append((words[1], float(words[8]), None, number(words[9]), None))
        else:
            break
    if not rows:
        fail("%s has no table of the absorbed energy in each cell (a complex-geometry run with "
             "OUTPUT_CELL_INTERACTION_STATS 1 writes it)" % path)
    return rows


def read_text(path):
    """A file's text; a file that cannot be read ends the script with the system's reason."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror or error))


def plot_cells(ax, path, info, args):
    """Absorbed energy or dose per source particle against the cell."""
    rows = read_cell_table(path)
    dose = args.dose or args.column == "dose"
    labels = [row[0] for row in rows]
    values = [row[3] if dose else row[1] for row in rows]
    errors = [row[4] if dose else row[2] for row in rows]
    if not info.histories:
        fail("the number of source particles is unknown: give --histories")
    scale = args.scale / info.histories
    shown = [v * scale if v is not None else 0.0 for v in values]
    positions = list(range(len(labels)))
    ax.bar(positions, shown, color="C0", width=0.7)
    if any(e is not None for e in errors):
        yerr = [abs(e * scale) if e is not None else 0.0 for e in errors]
        ax.errorbar(positions, shown, yerr=yerr, fmt="none", ecolor="C1", elinewidth=1.0, capsize=3)
    # A void cell's mark stands at the foot of the axes, whose value axis may be logarithmic.
    for p, v in zip(positions, values):
        if v is None:
            ax.annotate("--", (p, 0.0), xycoords=ax.get_xaxis_transform(), ha="center", va="bottom", fontsize=8)
    ax.set_xticks(positions)
    ax.set_xticklabels(labels, rotation=90 if len(labels) > 12 else 0, fontsize=8)
    ax.set_xlabel("cell")
    if dose:
        ax.set_ylabel("absorbed dose per source particle (Gy)")
    else:
        ax.set_ylabel("absorbed energy per source particle (%s)" % energy_unit(info))
    if args.log:
        ax.set_yscale("log")


def plot_overlay(ax, paths, info, args):
    """Several 1-D files on one set of axes, one histogram each."""
    names = [os.path.basename(path) for path in paths]
    if args.label and len(args.label) != len(paths):
        fail("--overlay of %d files takes %d --label options, or none (%d given)" %
             (len(paths), len(paths), len(args.label)))
    for k, path in enumerate(paths):
        tally = TallyFile(path)
        if tally.two_dim:
            fail("--overlay draws 1-D files only; %s is 2-D" % path)
        # Each file is normalised by its own run (the files may come from several).
        folder = os.path.dirname(os.path.abspath(path))
        own = read_run_info(folder)
        check_options_against_record(own, args)
        if args.histories:
            own.histories = args.histories
        own.unit = info.unit or own.unit
        settle_per_source(own, [path], args)
        if args.label:
            label = args.label[k]
        else:
            label = names[k] if names.count(names[k]) == 1 else os.path.join(os.path.basename(folder), names[k])
        plot_one_dim(ax, tally, own, args, color="C%d" % (k % 10), label=label)
    ax.legend(fontsize=7)


def bin_edges(upper):
    """Bin edges from the upper edges of equal bins."""
    if len(upper) > 1:
        width = upper[1] - upper[0]
    else:
        width = abs(upper[0]) or 1.0
    return [upper[0] - width] + list(upper)


def axis_label(quantity, info):
    name, u = QUANTITY_LABEL.get(quantity, (quantity, ""))
    if "{unit}" in u:
        u = u.format(unit=energy_unit(info))
    return "%s (%s)" % (name, u) if u else name


def value_label(tally, column, info, per_width, quantity):
    energy = column in ("E_flux", "E_absorbed")
    if tally.pulse_height:
        what = "energy deposited" if energy else "histories"
    elif "CELL_ENTRY" in os.path.basename(tally.path):
        what = "energy carried" if energy else "particles"
    else:
        what = "net energy flux" if energy else "net crossings"
    text = what + " per source particle"
    denominator = " per bin"
    if per_width:
        qunit = QUANTITY_LABEL.get(quantity, (quantity, ""))[1]
        if "{unit}" in qunit:
            qunit = qunit.format(unit=energy_unit(info))
        denominator = " per " + (qunit or "unit")
    if energy:
        return "%s (%s%s)" % (text, energy_unit(info), denominator)
    return "%s%s" % (text, denominator)


def energy_unit(info):
    """The run's E_UNIT, which only the copy of the output file gives: a file
    outside its result folder says nothing of it."""
    if info.unit is None:
        fail("the energy unit is unknown (no copy of the output file beside the files gives E_UNIT): give --unit")
    return info.unit


def settle_per_source(info, paths, args):
    """Whether the files are per source particle already, where no copy of the
    output file says: the program writes raw counts as whole numbers and
    TALLIES_PER_SOURCE 1 as real ones. (Interaction forcing writes its sums of
    weights as real numbers too: such files are told apart only by the copy.)
    A per-source file is never divided by --histories again."""
    if info.per_source is None:
        tallies = [TallyFile(path) for path in paths]
        real = [t.path for t in tallies if t.real_counts]
        whole = [t.path for t in tallies if not t.real_counts]
        if real and whole:
            fail("%s holds real numbers in its N column (per source particle) and %s whole ones (raw counts): "
                 "plot the files of one run together" % (real[0], whole[0]))
        info.per_source = bool(real)
        info.per_source_reason = "its N column holds real numbers, as TALLIES_PER_SOURCE 1 writes it"
    if info.per_source and args.histories and not args.total:
        sys.stderr.write("plot_tally.py: --histories %g left out: %s is per source particle already (%s)\n" %
                         (args.histories, paths[0] if len(paths) == 1 else "each file", info.per_source_reason))


def normalise(values, info):
    """Per source particle, unless the files are already."""
    if info.per_source:
        return list(values)
    if not info.histories:
        fail("the number of source particles is unknown: give --histories")
    return [v / info.histories for v in values]


def pulse_height_total(tally, info, column):
    """The sum of a pulse-height file's column per source particle and its standard error.

    A history whose deposit falls into bin i is given the bin's mean value
    x_i / n_i (x_i the column's sum in the bin, n_i its histories); over H
    histories the per-history variance is then sum_i x_i^2 / n_i / H - (X / H)^2,
    X = sum_i x_i, and the standard error of X / H is
    sqrt(sum_i x_i^2 / n_i - X^2 / H) / H. The spread of the deposits within
    a bin is left out (at most a bin width squared over 12 per history).
    """
    if not info.histories:
        fail("the number of source particles is unknown: give --histories")
    h = float(info.histories)
    scale = h if info.per_source else 1.0  # back to the run's totals
    counts = [n * scale for n in tally.column("N")]
    values = [x * scale for x in tally.column(column)]
    total = sum(values)
    squares = sum(x * x / n for x, n in zip(values, counts) if n > 0)
    return total / h, math.sqrt(max(0.0, squares - total * total / h)) / h


def print_total(tally, info, args):
    column = args.column or ("dose" if "dose" in tally.header else "E_absorbed")
    if not tally.pulse_height or tally.two_dim:
        fail("--total reads pulse-height files (PulseHeight*.txt)")
    value, error = pulse_height_total(tally, info, column)
    unit = "Gy" if column == "dose" else energy_unit(info) if column == "E_absorbed" else ""
    relative = " (%.3g %%)" % (100.0 * error / abs(value)) if value != 0.0 else ""
    print("%s per source particle: %.6e +- %.2e %s%s, %s histories" %
          (column, value, error, unit, relative, "%.0f" % info.histories))
    print("%s of the run: %.6e +- %.2e %s" % (column, value * info.histories, error * info.histories, unit))


def plot_one_dim(ax, tally, info, args, color="C0", label=None):
    column = args.column or ("E_absorbed" if args.energy and tally.pulse_height else "E_flux" if args.energy else "N")
    upper = [row[0] for row in tally.rows]
    values = [v * args.scale for v in normalise(tally.column(column), info)]
    rsd = tally.column("RelSDev")
    errors = [abs(v) * r for v, r in zip(values, rsd)]
    edges = bin_edges(upper)
    if args.fwhm:
        if not tally.pulse_height or tally.quantity != "E":
            fail("--fwhm folds pulse-height spectra over energy (PulseHeight*_E*.txt); %s is not one" % tally.path)
        a, b, c = args.fwhm
        ax.stairs(values, edges, color="0.7", linewidth=0.8, label="as scored")
        values, errors = depth_dose.fold_gaussian(edges, values, errors, a, b, c)
        label = label or "FWHM(E) = %g + %g \u221a(E + %g E\u00b2) %s" % (a, b, c, energy_unit(info))
    if args.per_width:
        widths = [edges[i + 1] - edges[i] for i in range(len(values))]
        values = [v / w for v, w in zip(values, widths)]
        errors = [e / w for e, w in zip(errors, widths)]
    centres = [(edges[i] + edges[i + 1]) / 2 for i in range(len(values))]
    ax.stairs(values, edges, color=color, linewidth=1.2, label=label)
    ax.errorbar(centres, values, yerr=errors, fmt="none", ecolor="C1" if label is None else color, elinewidth=0.8,
                capsize=0)
    ax.set_xlabel(axis_label(tally.quantity, info))
    ax.set_ylabel(value_label(tally, column, info, args.per_width, tally.quantity))
    if args.log:
        ax.set_yscale("log")
    ax.axhline(0.0, color="0.6", linewidth=0.5)
    if label is not None and color == "C0":
        ax.legend(fontsize=7)


def plot_two_dim(fig, ax, tally, info, args):
    first = [row[0] for row in tally.rows]
    second = []
    step = 3 if any(h.startswith("F_") for h in tally.header) else 2
    for h in tally.header[1::step]:
        second.append(float(h[2:]))
    values = [[v for v in row[1::step]] for row in tally.rows]
    grid = [[v * args.scale for v in normalise(row, info)] for row in values]
    quantity2 = "?"
    name = os.path.basename(tally.path)
    found = re.search(r"_([A-Za-z]+)\d*_([A-Za-z]+)\d*\.txt$", name)
    if found:
        quantity2 = found.group(2).upper()
    mesh = ax.pcolormesh(bin_edges(second), bin_edges(first), grid, shading="flat", cmap="viridis")
    fig.colorbar(mesh, ax=ax, label="net crossings per source particle per bin")
    ax.set_ylabel(axis_label(tally.quantity, info))
    ax.set_xlabel(axis_label(quantity2, info))


class PlaneStack:
    """The planes of one stack: per plane its distance from the first plane
    (cm), the column summed over the bins per source particle (scaled), its
    error, and the net crossings N per source particle."""

    def __init__(self, paths, info, args, column):
        planes = []
        for path in paths:
            found = STACK_NAME.match(os.path.basename(path))
            if not found:
                fail("%s is not a file of a stack of planes (..._<j>(<distance>)_<range>.txt)" % path)
            tally = TallyFile(path)
            values = tally.column(column)
            rsd = tally.column("RelSDev")
            error = math.sqrt(sum((v * r) ** 2 for v, r in zip(values, rsd)))
            planes.append((float(found.group("distance")), sum(values), error, sum(tally.column("N"))))
        planes.sort()
        self.depth = [p[0] for p in planes]
        self.total = [v * args.scale for v in normalise([p[1] for p in planes], info)]
        self.error = normalise([p[2] for p in planes], info)
        self.first_crossings = normalise([planes[0][3]], info)[0]
        if args.add_first:
            self.add_incident(args.add_first)
        elif args.deposit or args.pdd:
            self.check_incident()

    def add_incident(self, value):
        """The incident beam's share of the first plane, when the plane does not
        count it. A beam that starts on the first plane is not counted there:
        the plane sees only what comes back out, a net count of zero or below.
        A beam that starts upstream (a cell geometry, a source in front of the
        layer) crosses it and is counted: net crossings near +1."""
        if self.first_crossings > 0.5:
            sys.stderr.write("plot_tally.py: --add-first %g left out: the first plane counts the incident beam "
                             "already (net crossings N = %.4g per source particle; the beam starts upstream of "
                             "it)\n" % (value, self.first_crossings))
            return
        self.total[0] += value

    def check_incident(self):
        """The opposite case: a first plane that does not count the beam, and
        no --add-first to add it, makes the deposit below the plane negative
        (the backscattered flux less the flux into the layer), a point far
        below the others."""
        if self.first_crossings <= 0.5 and len(self.total) > 1 and self.total[0] < self.total[1]:
            sys.stderr.write("plot_tally.py: the first plane does not count the incident beam (net crossings N = "
                             "%.4g per source particle; the beam starts on it), and no --add-first adds it: the "
                             "deposit below the first plane comes out negative, its point below the axis; give the "
                             "beam's energy per source particle with --add-first (1 for 1 MeV)\n" %
                             self.first_crossings)

    def deposit(self, density):
        """The energy deposited per unit depth (per unit mass with a density)
        between neighbouring planes: (depths of the layers' middles, their
        edges, the deposits)."""
        rho = density or 1.0
        dose = []
        for j in range(len(self.depth) - 1):
            dz = self.depth[j + 1] - self.depth[j]
            dose.append((self.total[j] - self.total[j + 1]) / (dz * rho))
        middles = [0.5 * (self.depth[j] + self.depth[j + 1]) for j in range(len(self.depth) - 1)]
        return middles, list(self.depth), dose


def deposit_label(info, args):
    if args.density:
        return "energy deposited per source particle\n(%s cm\u00b2/g)" % energy_unit(info)
    return "energy deposited per source particle\n(%s/cm)" % energy_unit(info)


def plot_stack(ax, paths, info, args):
    """One point per plane of a stack: the column summed over the bins."""
    column = args.column or ("E_flux" if args.energy or args.deposit else "N")
    stack = PlaneStack(paths, info, args, column)
    energy = column in ("E_flux", "E_absorbed")
    if args.deposit:
        _, edges, dose = stack.deposit(args.density)
        ax.stairs(dose, edges, color="C0", linewidth=1.2, label=single_label(args))
        # The fluxes through neighbouring planes are carried by the same
        # particles: the file's errors say nothing of their difference, so no
        # error bars are drawn (repeat the run with other seeds for them).
        ax.set_ylabel(deposit_label(info, args))
    else:
        ax.errorbar(stack.depth, stack.total, yerr=stack.error, fmt="o-", color="C0", ecolor="C1", markersize=3,
                    linewidth=1.0, label=single_label(args))
        if energy:
            ax.set_ylabel("net energy flux per source particle (%s)" % energy_unit(info))
        else:
            ax.set_ylabel("net crossings per source particle")
    ax.set_xlabel("distance of the plane from the first plane of the stack (cm)")
    ax.axhline(0.0, color="0.6", linewidth=0.5)
    if single_label(args):
        ax.legend(fontsize=7)


def single_label(args):
    return args.label[0] if args.label else None


class DepthDoseCurve:
    """A depth dose: the depths of the points (cm), the half widths of their
    layers, the values and their errors (None without), what they are."""

    def __init__(self, depths, half_widths, values, errors, quantity):
        order = sorted(range(len(depths)), key=lambda k: depths[k])
        self.depths = [depths[k] for k in order]
        self.half_widths = [half_widths[k] for k in order]
        self.values = [values[k] for k in order]
        self.errors = [errors[k] for k in order] if errors is not None else None
        self.quantity = quantity


def stack_depth_dose(paths, info, args):
    """The deposit between neighbouring planes of a stack."""
    stack = PlaneStack(paths, info, args, args.column or "E_flux")
    middles, edges, dose = stack.deposit(args.density)
    half = [0.5 * (edges[j + 1] - edges[j]) for j in range(len(dose))]
    quantity = "energy deposited per source particle (%s%s)" % (energy_unit(info),
                                                                 " cm\u00b2/g" if args.density else "/cm")
    return DepthDoseCurve(middles, half, dose, None, quantity)


def slab_layers(path, labels, args):
    """The depth extent (low, high) of each cell: from --depth START,STEP (the
    cells one after the other), or from the planes that bracket each cell
    along --axis in the output file's table (which a merged record lacks)."""
    planes = depth_dose.read_bracketing_planes(read_text(path))
    if args.depth:
        start, step = args.depth
        layers = [(start + k * step, start + (k + 1) * step) for k in range(len(labels))]
        check_depth_against_planes(path, labels, layers, planes, args)
        return layers
    if not planes:
        fail("%s has no table of the coordinate planes bracketing the cells: give the slabs' depths with "
             "--depth START,STEP" % path)
    axis = "xyz".index(args.axis)
    layers = []
    for label in labels:
        bracket = planes.get(label, (None, None, None))[axis]
        if bracket is None:
            fail("cell %s has no coordinate planes on both sides along %s: give the slabs' depths with "
                 "--depth START,STEP" % (label, args.axis))
        layers.append(bracket)
    return layers


def check_depth_against_planes(path, labels, layers, planes, args):
    """--depth must give the cells the thickness and the places that the planes
    bracketing them in the output file give, up to a shift of the origin
    (START may put the phantom's face at 0): a wrong STEP stretches every
    depth, R50 and Rp with it. The slabs may lie along any axis: --depth is
    refused only when it agrees with the planes along none, and the
    disagreement along --axis is named."""
    axes = [args.axis] + [a for a in "xyz" if a != args.axis]
    disagreements = [depth_disagreement(labels, layers, planes, axis) for axis in axes]
    if any(d is None for d in disagreements):
        return
    label, low, high, bracket = disagreements[0]
    fail("--depth %g,%g puts cell %s at %g to %g cm, but the coordinate planes bracketing it along %s in %s lie at "
         "%g and %g cm: leave --depth out to take the depths from the planes" %
         (args.depth[0], args.depth[1], label, low, high, args.axis, path, bracket[0], bracket[1]))


def depth_disagreement(labels, layers, planes, axis):
    """The first cell whose extent from --depth is not that of its planes along
    the axis, (label, low, high, planes), once the first bracketed cell sets
    the origin; None when all agree (or no cell has planes there)."""
    k = "xyz".index(axis)
    shift = None
    for label, (low, high) in zip(labels, layers):
        bracket = planes.get(label, (None, None, None))[k]
        if bracket is None:
            continue
        if shift is None:
            shift = bracket[0] - low
        if not (same_depth(bracket[0], low + shift) and same_depth(bracket[1], high + shift)):
            return label, low, high, bracket
    return None


def same_depth(a, b):
    """Equal within the output file's 8 significant digits."""
    return abs(a - b) <= 1e-6 * max(abs(a), abs(b), 1e-3)


def check_slabs_apart(labels, layers, axis):
    """Slab cells follow one another along the axis; overlapping extents mean
    that a cell of the selection is not a slab (the world, a holder)."""
    order = sorted(range(len(labels)), key=lambda k: layers[k])
    for previous, this in zip(order, order[1:]):
        if layers[this][0] < layers[previous][1] - 1e-9:
            fail("cells %s (%g to %g cm) and %s (%g to %g cm) overlap along %s: choose the slab cells with "
                 "--cells" % (labels[previous], layers[previous][0], layers[previous][1], labels[this],
                              layers[this][0], layers[this][1], axis))


def cell_depth_dose(path, info, args):
    """The absorbed dose per source particle of a row of slab cells: the
    cells of --cells, or every cell with a dose."""
    rows = {row[0]: row for row in read_cell_table(path)}
    if args.cells:
        labels = depth_dose.parse_cell_list(args.cells)
        for label in labels:
            if label not in rows:
                fail("cell %s is not in the cell table of %s" % (label, path))
            if rows[label][3] is None:
                fail("cell %s has no absorbed dose (a void cell, or one without a determined volume)" % label)
    else:
        labels = [label for label, row in rows.items() if row[3] is not None]
    if not labels:
        fail("%s gives no cell with an absorbed dose" % path)
    if not info.histories:
        fail("the number of source particles is unknown: give --histories")
    layers = slab_layers(path, labels, args)
    check_slabs_apart(labels, layers, args.axis)
    scale = args.scale / info.histories
    doses = [rows[label][3] * scale for label in labels]
    errors = [rows[label][4] for label in labels]
    errors = [abs(e * scale) for e in errors] if all(e is not None for e in errors) else None
    depths = [0.5 * (low + high) for low, high in layers]
    half = [0.5 * (high - low) for low, high in layers]
    return DepthDoseCurve(depths, half, doses, errors, "absorbed dose per source particle (Gy)")


def print_depth_dose(curve, figures, name):
    def cm(value):
        return "%.3f cm" % value if value is not None else "--"

    peak = max(curve.values)
    print("depth dose%s: maximum %.4e, %s" % (" of " + name if name else "", peak, curve.quantity))
    print("R100 = %s" % cm(figures.r100))
    print("R50 = %s%s" % (cm(figures.r50), "" if figures.r50 is not None else
                          " (the dose does not fall to 50 %% of its maximum within the depths given)"))
    if figures.rp is None:
        print("Rp = -- (no descent beyond the maximum to draw a tangent at)")
    else:
        tail = figures.tail[0] * figures.rp + figures.tail[1]
        print("Rp = %s (tangent at the steepest descent %.1f %%/cm; bremsstrahlung tail %.2f %% there)" %
              (cm(figures.rp), figures.tangent[0], tail))


def plot_depth_dose(ax, curve, args):
    """The percent depth dose against depth with R100, R50 and Rp marked."""
    pdd, errors = depth_dose.percent_depth_dose(curve.values, curve.errors)
    if pdd is None:
        fail("the depth dose has no positive value")
    figures = depth_dose.analyse_depth_dose(curve.depths, pdd)
    print_depth_dose(curve, figures, single_label(args))
    ax.errorbar(curve.depths, pdd, xerr=curve.half_widths, yerr=errors, fmt="o-", color="C0", ecolor="C1",
                markersize=3, linewidth=1.0, elinewidth=0.8, label=single_label(args))
    if figures.rp is not None:
        slope, intercept = figures.tangent
        top = min(110.0, max(pdd))
        ax.plot([(top - intercept) / slope, figures.rp], [top, slope * figures.rp + intercept], "--", color="0.4",
                linewidth=0.8)
        tail_slope, tail_intercept = figures.tail
        ax.plot([figures.rp, curve.depths[-1]], [tail_slope * x + tail_intercept for x in (figures.rp, curve.depths[-1])],
                "--", color="0.4", linewidth=0.8)
    for name, depth in (("R100", figures.r100), ("R50", figures.r50), ("Rp", figures.rp)):
        if depth is not None:
            ax.axvline(depth, color="0.6", linewidth=0.6, linestyle=":")
            ax.annotate("%s %.2f" % (name, depth), (depth, 102.0), ha="center", fontsize=7)
    ax.set_ylim(0.0, 110.0)
    ax.set_xlim(left=0.0 if curve.depths[0] >= 0.0 else None)
    ax.set_xlabel("depth (cm)")
    ax.set_ylabel("percent depth dose (%% of the maximum %s)" % ("dose" if "dose" in curve.quantity else "deposit"))
    if single_label(args):
        ax.legend(fontsize=7)


def save_plot(fig, path, dpi):
    """Writes the plot to a file; a file that cannot be written ends the script with the system's reason."""
    try:
        fig.savefig(path, dpi=dpi)
    except OSError as error:
        fail("cannot write %s: %s" % (path, error.strerror or error))


def show_plot(fig, plt):
    """Opens the plot in a window. Without a display matplotlib falls back on a
    backend that draws into memory only (Agg), whose show() returns at once and
    shows nothing: say so instead of ending as if the plot had been shown."""
    backend = plt.get_backend()
    if fig.canvas.required_interactive_framework is None and not backend.startswith("module://"):
        fail("no display to show the plot on (matplotlib's backend is %s): write it to a file with -o plot.png" %
             backend)
    plt.show()


def number_list(count, positive=False):
    """An argparse type: count finite numbers separated by commas (positive ones)."""

    def parse(text):
        numbers = parse_numbers(text.split(",")) or []
        if len(numbers) != count or not all(math.isfinite(x) and (x > 0.0 or not positive) for x in numbers):
            raise argparse.ArgumentTypeError("%r is not %d %snumbers separated by commas" %
                                             (text, count, "positive " if positive else ""))
        return numbers

    return parse


def number(positive=False, whole=False):
    """An argparse type: a finite number (a positive one, a whole one)."""
    kind = ("positive " if positive else "finite ") + ("whole " if whole else "")

    def parse(text):
        value = (parse_numbers([text]) or [math.nan])[0]
        if not math.isfinite(value) or (positive and value <= 0.0) or (whole and value != int(value)):
            raise argparse.ArgumentTypeError("%r is not a %snumber" % (text, kind))
        return int(value) if whole else value

    return parse


def run_info(args):
    """What the run of the files says (the output file given, or the copy of
    the output file in the files' folder), with --histories and --unit over
    it; and whether the file given is an output file (its cell table)."""
    first = args.files[0]
    cells = len(args.files) == 1 and is_output_file(first)
    info = read_run_info_from(first, None) if cells else read_run_info(os.path.dirname(os.path.abspath(first)))
    if not args.overlay:
        check_options_against_record(info, args)
    if args.histories:
        info.histories = args.histories
    if args.unit:
        info.unit = args.unit
    if not cells and not args.overlay:
        settle_per_source(info, args.files, args)
    return info, cells


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+",
                        help="tally files (several: the planes of one stack), or an output file (its cell table)")
    parser.add_argument("-o", "--output", help="PNG file to write (default: show the plot; without a display the "
                                               "script stops with a message and exit code 1)")
    parser.add_argument("--energy", action="store_true", help="plot E_flux or E_absorbed instead of N")
    parser.add_argument("--column", help="the column to plot, by its header name (N, E_flux, E_absorbed, dose)")
    parser.add_argument("--per-width", action="store_true", help="divide by the bin width (a density)")
    parser.add_argument("--log", action="store_true", help="logarithmic value axis")
    parser.add_argument("--histories", type=number(positive=True), help="number of source particles of the run")
    parser.add_argument("--unit", choices=["MeV", "keV", "eV"], help="energy unit of the run (E_UNIT)")
    parser.add_argument("--deposit", action="store_true",
                        help="stack: energy deposited per unit depth between neighbouring planes")
    parser.add_argument("--density", type=number(positive=True), help="with --deposit: divide by the density (g/cm^3)")
    parser.add_argument("--add-first", type=number(), default=0.0,
                        help="stack: add this per-source value to the first plane (the incident beam, "
                             "whose particles start on the plane and are not counted; left out with a "
                             "message when the first plane counts the beam)")
    parser.add_argument("--pdd", action="store_true",
                        help="percent depth dose against depth, with R100, R50 and Rp printed: of the planes "
                             "of a stack (their deposit) or of the slab cells of an output file")
    parser.add_argument("--cells", help="--pdd of an output file: the slab cells, e.g. 1-40 (default: every cell "
                                        "with a dose)")
    parser.add_argument("--depth", type=number_list(2), metavar="START,STEP",
                        help="--pdd of cells: the first slab's front face and the slab thickness (cm), the cells "
                             "one after the other (default: the coordinate planes bracketing each cell)")
    parser.add_argument("--axis", choices=["x", "y", "z"], default="z",
                        help="--pdd of cells: the axis of the depth (default z)")
    parser.add_argument("--fwhm", type=number_list(3), metavar="A,B,C",
                        help="pulse-height spectrum: fold with a Gaussian of FWHM(E) = A + B sqrt(E + C E^2), E in "
                             "the run's energy unit")
    parser.add_argument("--label", action="append",
                        help="the curve's name in the legend (and the title when --title is not given); with "
                             "--overlay one per file, in their order")
    parser.add_argument("--scale", type=number(), default=1.0,
                        help="multiply the values by this factor (-1 shows particles crossing against the normal "
                             "as positive)")
    parser.add_argument("--overlay", action="store_true",
                        help="several 1-D files: each drawn as its own histogram on the same axes")
    parser.add_argument("--dose", action="store_true",
                        help="output file: plot the absorbed dose of each cell instead of its absorbed energy")
    parser.add_argument("--total", action="store_true",
                        help="pulse-height file: print the sum of the dose (or --column) column and its standard "
                             "error instead of plotting")
    parser.add_argument("--title", help="title of the plot (default: the --label of a single curve)")
    parser.add_argument("--size", type=number_list(2, positive=True), default="6,4", metavar="W,H",
                        help="figure size in inches (default 6,4)")
    parser.add_argument("--dpi", type=number(positive=True, whole=True), default=80,
                        help="resolution of the PNG (default 80)")
    args = parser.parse_args()

    if args.total:
        if len(args.files) != 1 or not os.path.isfile(args.files[0]):
            fail("--total reads one pulse-height file")
        info, _ = run_info(args)
        print_total(TallyFile(args.files[0]), info, args)
        return

    missing = plot_python.use_plot_python()
    if missing:
        fail("%s missing for %s: run scripts/install-dependencies.sh, or pip install -r scripts/requirements.txt" %
             (", ".join(missing), sys.executable))
    import matplotlib
    if args.output:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    for path in args.files:
        if not os.path.isfile(path):
            fail("no file %s" % path)
    info, cells = run_info(args)

    fig, ax = plt.subplots(figsize=args.size)
    if args.pdd and cells:
        plot_depth_dose(ax, cell_depth_dose(args.files[0], info, args), args)
    elif args.pdd:
        if len(args.files) < 3:
            fail("--pdd reads an output file (its slab cells) or the files of a stack of planes (three at least)")
        plot_depth_dose(ax, stack_depth_dose(args.files, info, args), args)
    elif cells:
        plot_cells(ax, args.files[0], info, args)
    elif args.overlay:
        plot_overlay(ax, args.files, info, args)
    elif len(args.files) > 1:
        plot_stack(ax, args.files, info, args)
    else:
        tally = TallyFile(args.files[0])
        if tally.two_dim:
            plot_two_dim(fig, ax, tally, info, args)
        else:
            plot_one_dim(ax, tally, info, args, label=single_label(args))
    title = args.title or (args.label[0] if args.label and len(args.label) == 1 else None)
    if title:
        ax.set_title(title, fontsize=10)
    ax.yaxis.label.set_size(9)
    ax.xaxis.label.set_size(9)
    fig.tight_layout()
    if args.output:
        save_plot(fig, args.output, args.dpi)
    else:
        show_plot(fig, plt)


if __name__ == "__main__":
    main()

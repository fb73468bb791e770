#!/usr/bin/env python3
"""Compares the tally files and cell tables of two runs of one input within their statistics.

    scripts/compare_results.py [--limit Z] [--min-count N] FOLDER_A FOLDER_B

Each FOLDER is a result folder Files_<output name>/ of a finished run (or of
runs merged by scripts/merge_results.py). Every tally file the two folders
share (plane, cell-entry and pulse-height tallies, 1-D and 2-D) is read bin by
bin, per source particle: the raw counts and sums of a run are divided by its
histories, so that runs of different N compare. A bin's relative standard
deviation (the RelSDev or D_ column) belongs to its count or weight, the first
value of the bin; for it and for the values after it (the energy flux, the deposit, the
dose) the score of the difference is

    z = (a - b) / sqrt(sa^2 + sb^2),   s = |value| * RelSDev,

which is close to a standard normal when both runs sample the same
distributions with their own random numbers (two seeds, of one version of
the program or of two). The energy columns use the count's relative
deviation, a slight underestimate where a bin's energies spread. Bins with
fewer than --min-count counts in both runs (default 25) are skipped: their
scores are not normal.

The table of the absorbed energy and dose in each cell (complex geometry)
is compared the same way, per source particle, where a folder gives its
errors: a merged folder, from the spread of its runs; the per-history
spread of one side stands for the other's when only one gives it.

Prints, per file and for the cell table, the values compared, the largest
|z| and where, and the values above 3 and above the limit (default 4); a
file or cell table that has no value to compare (too few counts, a single
run's cell table) is named and leaves the verdict to the others. Exit code 1
when a value is above the limit, when a file or the cell table is in one
folder only, when the files of a tally differ in their binning or hold what
is not a finite number (named with the folder, the file and the line, as the
merge names them), when the cells differ, or when nothing at all was
compared (a comparison of nothing is no agreement); 0 otherwise.

Refused, with a message and exit code 1: a folder given twice, two runs whose
streams of random numbers overlap (the same seed, or neighbouring seeds of
more than 31329 streams: their z are too small), a tally file that a folder's
manifest lists and the folder lacks, and what is not the result folder of a
finished run.
"""

import argparse
import math
import os
import signal
import statistics
import sys

import merge_results


def fail(message):
    sys.stderr.write("compare_results.py: %s\n" % message)
    sys.exit(1)


def read_runs(folder_a, folder_b):
    """The two runs, as merge_results.py reads them (the copy of the output
    file: histories, seeds, TALLIES_PER_SOURCE), refused as it refuses them."""
    for folder in (folder_a, folder_b):
        if not os.path.exists(folder):
            fail("no folder %s" % folder)
    if os.path.realpath(folder_a) == os.path.realpath(folder_b):
        fail("%s is given twice: a run agrees with itself bin by bin" % folder_a)
    try:
        runs = [merge_results.Run(folder_a), merge_results.Run(folder_b)]
        notes = merge_results.check_independent_streams(runs)
        names = [merge_results.tally_files(run) for run in runs]
    except (merge_results.MergeError, OSError) as error:
        fail(str(error))
    for note in notes:
        sys.stderr.write("compare_results.py: %s\n" % note)
    return runs, names


def per_source_factor(run):
    """What turns the run's tally values into values per source particle."""
    return 1.0 if run.per_source else 1.0 / run.histories


def read_tables(runs, name):
    """The two runs' files of a tally, read and checked bin for bin alike as the merge reads them: a file cut short,
    a field that is not a finite number and another binning are refused, named with the folder, the file and the
    line."""
    tables = [merge_results.TallyTable(os.path.join(run.folder, name)) for run in runs]
    merge_results.check_same_binning(name, runs, tables)
    return tables


def groups(header):
    """The bins of a line: (first value column, deviation column) pairs."""
    found = []
    start = 1
    for j, name in enumerate(header):
        if j == 0:
            continue
        if name == "RelSDev" or name.startswith("D_"):
            found.append((start, j))
            start = j + 1
    return found


def score(a, b, rsd_a, rsd_b):
    variance = (abs(a) * rsd_a) ** 2 + (abs(b) * rsd_b) ** 2
    if variance == 0.0:
        return 0.0 if a == b else math.inf
    return (a - b) / math.sqrt(variance)


def counts_of(value, rsd):
    """The number of counts a bin's relative deviation stands for."""
    return 1.0 / (rsd * rsd) if rsd > 0.0 else (0.0 if value == 0.0 else math.inf)


class Scores:
    """The scores of a file or the cell table as they come: values compared, the largest |z| and where, the number
    at 3 or more, and every (|z|, z, where)."""

    def __init__(self):
        self.compared, self.worst, self.where, self.above3, self.scores = 0, 0.0, "", 0, []

    def add(self, z, at):
        self.compared += 1
        if abs(z) >= 3.0:
            self.above3 += 1
        if abs(z) > abs(self.worst):
            self.worst, self.where = z, at
        self.scores.append((abs(z), z, at))

    def result(self):
        return self.compared, self.worst, self.where, self.above3, self.scores


def compare_file(tables, min_count, factor_a, factor_b):
    """The scores of two files' values (read_tables), each taken per source particle with its run's factor."""
    header_a = tables[0].header
    rows_a, rows_b = ([[float(word) for word in [position] + cells] for position, cells in zip(t.positions, t.cells)]
                      for t in tables)
    scores = Scores()
    for row_a, row_b in zip(rows_a, rows_b):
        for first, dev in groups(header_a):
            rsd_a, rsd_b = row_a[dev], row_b[dev]
            if max(counts_of(row_a[first], rsd_a), counts_of(row_b[first], rsd_b)) < min_count:
                continue
            for j in range(first, dev):
                z = score(row_a[j] * factor_a, row_b[j] * factor_b, rsd_a, rsd_b)
                scores.add(z, "%s=%g %s" % (header_a[0], row_a[0], header_a[j]))
    return scores.result()


def cell_spread(run):
    """Per cell, the per-history variances of the absorbed energy and dose from the spread of a merged folder's K
    runs, [s2 of the energy or None, of the dose or None], and their degrees of freedom K - 1; None for a single
    run, whose table gives no error."""
    cells, squares = run.cells
    count = len(run.seeds)
    if squares is None or count < 2:
        return None
    spread = {}
    for label, values in cells.items():
        spread[label] = [None if v is None or q is None else merge_results.spread_sum(q, v, run.histories) / (count - 1)
                         for v, q in zip(values, squares.get(label, [None, None]))]
    return spread, count - 1


def regularized_beta(x, a, b):
    """The regularized incomplete beta function I_x(a, b), by its continued fraction (modified Lentz)."""
    if x <= 0.0 or x >= 1.0:
        return 0.0 if x <= 0.0 else 1.0
    if x > (a + 1.0) / (a + b + 2.0):
        return 1.0 - regularized_beta(1.0 - x, b, a)
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) + a * math.log(x) + b * math.log1p(-x)) / a
    tiny = 1e-300
    f, c, d = 1.0, 1.0, 0.0
    for i in range(400):
        m = i // 2
        if i == 0:
            term = 1.0
        elif i % 2 == 0:
            term = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        else:
            term = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1.0 + term * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + term / c
        c = c if abs(c) > tiny else tiny
        f *= c * d
        if abs(1.0 - c * d) < 1e-15:
            break
    return front * (f - 1.0)


def normal_score(t, dof):
    """The standard normal score of the same two-sided probability as Student's t with dof degrees of freedom,
    so that one limit serves the tally files and the cell table alike."""
    p = regularized_beta(dof / (dof + t * t), 0.5 * dof, 0.5)
    if p >= 1.0:
        return 0.0
    return math.copysign(-statistics.NormalDist().inv_cdf(0.5 * p), t) if p > 0.0 else math.copysign(math.inf, t)


def other_cells(runs):
    """How the two cell tables' cells differ, None when they are alike."""
    (cells_a, _), (cells_b, _) = runs[0].cells, runs[1].cells
    if list(cells_a) == list(cells_b):
        return None
    return "the cells differ: %s against %s" % (" ".join(cells_a) or "none", " ".join(cells_b) or "none")


def compare_cells(runs):
    """The scores of two tables of the same cells, per source particle: (values compared, worst, where, above 3,
    scores), or the reason why none could be compared. The per-history variance is pooled from the runs of the
    merged folders (both sides sample it alike when they agree); (a - b) / sqrt(s2 (1/H_a + 1/H_b)) is then
    Student's t with the pooled degrees of freedom, given as a normal score."""
    cells_a = runs[0].cells[0]
    spreads = [s for s in (cell_spread(run) for run in runs) if s]
    if not spreads:
        return ("not compared: a single run's table gives no errors; merge two or more runs on each side "
                "(scripts/merge_results.py) and compare the merged folders")
    dof = sum(d for _, d in spreads)
    scores = Scores()
    for label in cells_a:
        for column, name in enumerate(("energy", "dose")):
            values = [run.cells[0][label][column] for run in runs]
            known = [(spread[label][column], d) for spread, d in spreads]
            if any(v is None for v in values) or any(s2 is None for s2, _ in known):
                continue
            pooled = sum(s2 * d for s2, d in known) / dof
            variance = pooled * sum(1.0 / run.histories for run in runs)
            if variance == 0.0:
                continue
            a, b = (v / run.histories for v, run in zip(values, runs))
            z = normal_score((a - b) / math.sqrt(variance), dof)
            scores.add(z, "cell %s %s" % (label, name))
    return scores.result()


def report(name, compared, worst, where, above3, scores, limit):
    """Prints the line of a file or the cell table; True when it fails the comparison."""
    over = [s for s in scores if s[0] > limit]
    print("%s: %d values compared, largest |z| %.2f (%s), %d at 3 or more, %d above %g" %
          (name, compared, abs(worst), where, above3, len(over), limit))
    for _, z, at in sorted(over, reverse=True)[:5]:
        print("    z = %+.2f at %s" % (z, at))
    return bool(over)


def main():
    parser = argparse.ArgumentParser(description="Compares two result folders bin by bin within their statistics.")
    parser.add_argument("--limit", type=float, default=4.0)
    parser.add_argument("--min-count", type=float, default=25.0)
    parser.add_argument("folder_a")
    parser.add_argument("folder_b")
    args = parser.parse_args()
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a report piped into head ends quietly
    runs, (names_a, names_b) = read_runs(args.folder_a, args.folder_b)
    factors = [per_source_factor(run) for run in runs]
    if runs[0].histories != runs[1].histories:
        print("Values per source particle: %s holds %d histories, %s %d" %
              (args.folder_a, runs[0].histories, args.folder_b, runs[1].histories))
    # A difference fails; a part that cannot be compared is named and leaves the verdict to the others.
    failed, compared_any = False, False
    for name in sorted(set(names_a) ^ set(names_b)):
        print("%s: only in %s" % (name, args.folder_a if name in names_a else args.folder_b))
        failed = True
    for name in sorted(set(names_a) & set(names_b)):
        try:
            compared, worst, where, above3, scores = compare_file(read_tables(runs, name), args.min_count, *factors)
        except (merge_results.MergeError, OSError) as error:
            print(error)
            failed = True
            continue
        if compared == 0:
            print("%s: no value compared: every bin holds fewer than %g counts in both runs (--min-count)" %
                  (name, args.min_count))
            continue
        compared_any = True
        failed = report(name, compared, worst, where, above3, scores, args.limit) or failed
    tables = [bool(run.cells[0]) for run in runs]
    if tables == [True, True]:
        differ = other_cells(runs)
        cells = None if differ else compare_cells(runs)
        if differ:
            print("cell table: %s" % differ)
            failed = True
        elif isinstance(cells, str) or cells[0] == 0:
            print("cell table: %s" % (cells if isinstance(cells, str) else "no value compared: no cell has an error"))
        else:
            compared_any = True
            failed = report("cell table", *cells, args.limit) or failed
    elif any(tables):
        print("cell table: only in %s" % (args.folder_a if tables[0] else args.folder_b))
        failed = True
    if not (compared_any or failed):
        print("nothing compared: %s" % ("none of the parts above had a value to compare" if names_a or any(tables)
                                        else "neither folder holds a tally file or a cell table"))
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

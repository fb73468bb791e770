#!/usr/bin/env python3
"""Compares the tally files of two runs of one input within their statistics.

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

Prints, per file, the bins compared, the largest |z| and where, and the bins
above 3 and above the limit (default 4). Exit code 1 when a bin is above the
limit or when a file of one folder is missing in the other, 0 otherwise.

Refused, with a message and exit code 1: a folder given twice, two runs with
the same seed (their random numbers are the same, so every z is 0 or near
it), and what is not the result folder of a finished run.
"""

import argparse
import math
import os
import signal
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
        merge_results.check_distinct_seeds(runs)
    except (merge_results.MergeError, OSError) as error:
        fail(str(error))
    return runs


def per_source_factor(run):
    """What turns the run's tally values into values per source particle."""
    return 1.0 if run.per_source else 1.0 / run.histories


def read_table(path):
    with open(path, errors="replace") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    if not lines:
        raise ValueError("%s is empty" % path)
    header = lines[0].split("\t")
    try:
        rows = [[float(x) for x in line.split("\t")] for line in lines[1:]]
    except ValueError:
        raise ValueError("%s is not a table of numbers" % path)
    if any(len(row) != len(header) for row in rows):
        raise ValueError("%s has lines of another length than its header" % path)
    return header, rows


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


def compare_file(path_a, path_b, min_count, factor_a, factor_b):
    """The scores of two files' values, each taken per source particle with its run's factor."""
    header_a, rows_a = read_table(path_a)
    header_b, rows_b = read_table(path_b)
    if header_a != header_b or len(rows_a) != len(rows_b):
        raise ValueError("the binnings differ")
    compared, worst, where, above3, above = 0, 0.0, "", 0, []
    for row_a, row_b in zip(rows_a, rows_b):
        for first, dev in groups(header_a):
            rsd_a, rsd_b = row_a[dev], row_b[dev]
            if max(counts_of(row_a[first], rsd_a), counts_of(row_b[first], rsd_b)) < min_count:
                continue
            for j in range(first, dev):
                z = score(row_a[j] * factor_a, row_b[j] * factor_b, rsd_a, rsd_b)
                compared += 1
                if abs(z) >= 3.0:
                    above3 += 1
                if abs(z) > abs(worst):
                    worst, where = z, "%s=%g %s" % (header_a[0], row_a[0], header_a[j])
                above.append((abs(z), z, "%s=%g %s" % (header_a[0], row_a[0], header_a[j])))
    return compared, worst, where, above3, above


def main():
    parser = argparse.ArgumentParser(description="Compares two result folders bin by bin within their statistics.")
    parser.add_argument("--limit", type=float, default=4.0)
    parser.add_argument("--min-count", type=float, default=25.0)
    parser.add_argument("folder_a")
    parser.add_argument("folder_b")
    args = parser.parse_args()
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a report piped into head ends quietly
    runs = read_runs(args.folder_a, args.folder_b)
    names_a, names_b = (merge_results.tally_files(run) for run in runs)
    factors = [per_source_factor(run) for run in runs]
    if runs[0].histories != runs[1].histories:
        print("Values per source particle: %s holds %d histories, %s %d" %
              (args.folder_a, runs[0].histories, args.folder_b, runs[1].histories))
    failed = False
    for name in sorted(set(names_a) ^ set(names_b)):
        print("%s: only in one folder" % name)
        failed = True
    for name in sorted(set(names_a) & set(names_b)):
        try:
            compared, worst, where, above3, scores = compare_file(
                os.path.join(args.folder_a, name), os.path.join(args.folder_b, name), args.min_count, *factors)
        except (ValueError, OSError) as error:
            print("%s: %s" % (name, error))
            failed = True
            continue
        over = [s for s in scores if s[0] > args.limit]
        print("%s: %d values compared, largest |z| %.2f (%s), %d at 3 or more, %d above %g" %
              (name, compared, abs(worst), where, above3, len(over), args.limit))
        for _, z, at in sorted(over, reverse=True)[:5]:
            print("    z = %+.2f at %s" % (z, at))
        failed = failed or bool(over)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

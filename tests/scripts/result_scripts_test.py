"""merge_results.py and compare_results.py on result folders written here:
runs whose streams of random numbers overlap, the files a manifest lists,
the refusals that name the folder, the file and the line, and the comparison
of the cell tables. plot_tally.py against the record of its folder.

    python3 -m unittest discover -s tests/scripts -p '*_test.py'
"""

import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(TOP, "scripts")
sys.path.insert(0, SCRIPTS)

import compare_results  # noqa: E402
from plot_scripts_test import plot_modules_present, run_script, write_text  # noqa: E402

RULE = "-" * 40


def cell_table(cells):
    """The output file's table of the electron activity in each cell: (cell, absorbed energy, dose) per row."""
    lines = ["", "Electron activity in each cell", "",
             "              Cell ID    entry  average energy   escape  average energy   collisions  avg. energy loss"
             "   absorbed energy   absorbed dose (Gy)"]
    for k, (label, energy, dose) in enumerate(cells):
        lines.append("%5d %15s %8d %15.9e %8d %15.9e %12d %15.9e %15.9e %15s" %
                     (k + 1, label, 10, 1.0, 10, 1.0, 100, 1e-3, energy, "--" if dose is None else "%.9e" % dose))
    return lines


def write_result_folder(top, name, seed, histories, counts=(400, 100, 900), per_source=False, streams=64,
                        cells=None, echo=None, others=()):
    """The result folder of a finished run: the copy of the output file (command line, input, summary, the record
    of the seed and the stream count unless streams is None, as older versions wrote it; the cell table), the
    manifest and a plane tally PTALLY1_E.txt with one count per bin (its energy flux 0.05 MeV per count), unless
    counts is None, and one more of each (file name, counts) of others."""
    folder = os.path.join(top, "Files_" + name)
    os.mkdir(folder)
    if echo is None:
        echo = ["MAT \"aluminium\" 13 1", "E 0 1 %d" % len(counts or ()), "PTALLY1 0 0 0 0 0 1 E"]
        echo += ["TALLIES_PER_SOURCE 1"] if per_source else []
    command = "Trenqual in run.txt out %s seed %d N %d" % (name, seed, histories)
    summary = "Elapsed time = 1.000 s, number of source particles = %d, maximum number of banked particles = 3"
    lines = ["Command line:", command, "", "Input file:", RULE] + echo + [RULE, "", summary % histories]
    if streams is not None:
        lines.append("Random numbers: seed %d, %d stream%s." % (seed, streams, "" if streams == 1 else "s"))
    lines += cell_table(cells) if cells else []
    write_text(os.path.join(folder, name), "\n".join(lines) + "\n")
    tallies = ([("PTALLY1_E.txt", counts)] if counts else []) + list(others)
    write_text(os.path.join(folder, os.path.splitext(name)[0] + "_files.txt"),
               "file\thistories\tplacing\n%s%s\t%d\n" %
               ("".join("%s\t%d\n" % (tally, histories) for tally, _ in tallies), name, histories))
    for tally, tally_counts in tallies:
        lines = ["E\tN\tE_flux\tRelSDev"]
        for k, n in enumerate(tally_counts):
            scale = 1.0 / histories if per_source else 1.0
            count = "%.14e" % (n * scale) if per_source else "%d" % n
            lines.append("%g\t%s\t%.14e\t%.4g" % ((k + 1) / len(tally_counts), count, 0.05 * n * scale, n ** -0.5))
        write_text(os.path.join(folder, tally), "\n".join(lines) + "\n")
    return folder


class CompareResults(unittest.TestCase):
    """compare_results.py compares runs per source particle and refuses what
    cannot be compared with one line: a folder given twice and two runs of
    one seed (whose |z| were 0), files and a missing folder (tracebacks).
    Runs of 1000 and 4000 histories of one physics were compared by their raw
    counts (|z| of 30 and more)."""

    def test_refusals_and_runs_of_other_sizes(self):
        with tempfile.TemporaryDirectory(prefix="tq-compare-") as top:
            write_result_folder(top, "a.txt", 5, 1000, [400, 100, 900])
            write_result_folder(top, "same_seed.txt", 5, 1000, [400, 100, 900])
            write_result_folder(top, "b.txt", 6, 4000, [1590, 410, 3620])
            write_result_folder(top, "c.txt", 7, 2000, [790, 205, 1830], per_source=True)
            write_text(os.path.join(top, "a_out.txt"), "Command line:\n")
            # (folders, exit code, standard error)
            cases = [
                (["Files_a.txt", "Files_b.txt"], 0, []),
                (["Files_a.txt", "Files_c.txt"], 0, []),
                (["Files_c.txt", "Files_b.txt"], 0, []),
                (["Files_a.txt", "Files_a.txt/"], 1,
                 ["compare_results.py: Files_a.txt is given twice: a run agrees with itself bin by bin"]),
                (["Files_a.txt", "Files_same_seed.txt"], 1,
                 ["compare_results.py: Files_a.txt and Files_same_seed.txt were run with the same seed 5: their "
                  "random numbers are the same"]),
                (["a_out.txt", "Files_b.txt"], 1,
                 ["compare_results.py: a_out.txt is not a result folder (Files_<output name>/)"]),
                (["Files_a.txt", "Files_missing.txt"], 1, ["compare_results.py: no folder Files_missing.txt"]),
            ]
            for folders, code, errors in cases:
                with self.subTest(folders=folders):
                    done = run_script("compare_results.py", folders, cwd=top)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    self.assertEqual(done.stderr.splitlines(), errors)
                    if code == 0:
                        worst = float(done.stdout.split("largest |z| ")[1].split()[0])
                        self.assertLess(worst, 1.0, done.stdout)
                        self.assertIn("PTALLY1_E.txt: 6 values compared", done.stdout)
                    else:
                        self.assertEqual(done.stdout, "")


def overlap_message(a, seed_a, streams_a, b, seed_b, streams_b, seeds_a, seeds_b, free):
    return ("%s (seed %d, %s) and %s (seed %d, %s) share random numbers: stream s of seed S is seeded with S + s div "
            "31329, so their streams draw on the seeds %s and %s; beside %s, a run of %s is independent with a seed "
            "of %s" % (a, seed_a, streams_a, b, seed_b, streams_b, seeds_a, seeds_b, a,
                       streams_b if streams_b[0].isdigit() else "at most 31329 streams", free))


OLD_FOLDER_NOTE = ("note: %s does not record its stream count (a folder of an earlier version): its seed %d is "
                   "checked as that of a run of at most 31329 streams; a run of more shares streams with the seeds "
                   "next to its own")


class OverlappingStreams(unittest.TestCase):
    """Stream s of seed S is seeded with (s mod 31329, S + s div 31329): above
    31329 streams the upper streams of seed S are the lower ones of S + 1.
    Seeds 1001 and 1002 of 62658 streams were merged with errors 22 % too
    small and compared as a match; both scripts refuse runs whose streams
    share a seed pair, from the record of each folder. A folder of an older
    version records none: it was read by its seed alone, and seeds 5 and 6
    of nStreams 40000 passed both; it is read by the streams that its
    command line or input asked for, and by its seed, with a note, where
    neither gives a count."""

    # (seed and streams of run a, of run b (None: not recorded), standard error of both scripts: None when
    # accepted, else the message after the script's name)
    CASES = [
        ((1001, 62658), (1003, 62658), None),
        ((1001, 31329), (1002, 31329), None),
        ((1002, 31330), (1001, 64), None),
        ((1001, 62658), (1002, 62658),
         overlap_message("Files_a.txt", 1001, "62658 streams", "Files_b.txt", 1002, "62658 streams", "1001 to 1002",
                         "1002 to 1003", "0 to 999 or 1003 to 30081")),
        ((1001, 31330), (1002, 64),
         overlap_message("Files_a.txt", 1001, "31330 streams", "Files_b.txt", 1002, "64 streams", "1001 to 1002",
                         "1002", "0 to 1000 or 1003 to 30081")),
        # The second seed wraps below 30082: 30081 draws on 0 too.
        ((30081, 65536), (1, 64),
         overlap_message("Files_a.txt", 30081, "65536 streams", "Files_b.txt", 1, "64 streams",
                         "30081 and 0 to 1", "1", "2 to 30080")),
        ((5, 64), (5, 128), "Files_a.txt and Files_b.txt were run with the same seed 5: their random numbers are "
                            "the same"),
        # Runs of one stream, recorded as "1 stream.".
        ((7, 1), (8, 1), None),
        ((5, 1), (5, 64), "Files_a.txt and Files_b.txt were run with the same seed 5: their random numbers are the "
                          "same"),
        # A folder of an older version beside one that records its streams.
        ((1001, 62658), (1002, None),
         overlap_message("Files_a.txt", 1001, "62658 streams", "Files_b.txt", 1002, "its stream count not recorded",
                         "1001 to 1002", "1002", "0 to 1000 or 1003 to 30081")),
    ]

    def test_merge_and_compare_refuse_runs_that_share_streams(self):
        for (seed_a, streams_a), (seed_b, streams_b), error in self.CASES:
            with self.subTest(a=(seed_a, streams_a), b=(seed_b, streams_b)), \
                    tempfile.TemporaryDirectory(prefix="tq-streams-") as top:
                write_result_folder(top, "a.txt", seed_a, 70000, streams=streams_a)
                write_result_folder(top, "b.txt", seed_b, 70000, streams=streams_b)
                notes = [OLD_FOLDER_NOTE % ("Files_b.txt", seed_b)] if streams_b is None and error is None else []
                for script, arguments in (("merge_results.py", ["-o", "Files_m.txt"]), ("compare_results.py", [])):
                    done = run_script(script, arguments + ["Files_a.txt", "Files_b.txt"], cwd=top)
                    self.assertEqual(done.returncode, 1 if error else 0, done.stdout + done.stderr)
                    expected = ["%s: %s" % (script, line) for line in ([error] if error else notes)]
                    self.assertEqual(done.stderr.splitlines(), expected)

    # An older version's folder, which records no streams, asked for them on its command line or in its input:
    # (seed, N, nStreams on the command line, NSTREAMS in the input) of each run (None: not given), or a folder of
    # this version with (seed, N, streams recorded); the standard error of both scripts: None when accepted with no
    # note, else the message after the script's name.
    OLDER_CASES = [
        ((5, 70000, 40000, None), (6, 70000, None, 40000),
         overlap_message("Files_a.txt", 5, "40000 streams", "Files_b.txt", 6, "40000 streams", "5 to 6", "6 to 7",
                         "0 to 3 or 7 to 30081")),
        ((5, 70000, 40000, None), (6, 70000, 64),
         overlap_message("Files_a.txt", 5, "40000 streams", "Files_b.txt", 6, "64 streams", "5 to 6", "6",
                         "0 to 4 or 7 to 30081")),
        # The command line over the input; streams beyond the histories asked for lowered to them.
        ((5, 70000, 64, 40000), (6, 70000, 64, 40000), None),
        ((5, 2000, 40000, None), (6, 2000, None, 40000), None),
    ]

    def test_an_older_folder_is_read_by_the_streams_its_run_asked_for(self):
        for a, b, error in self.OLDER_CASES:
            with self.subTest(a=a, b=b), tempfile.TemporaryDirectory(prefix="tq-streams-") as top:
                for name, run in (("a.txt", a), ("b.txt", b)):
                    if len(run) == 3:
                        write_result_folder(top, name, run[0], run[1], streams=run[2])
                        continue
                    seed, histories, command_line, directive = run
                    write_result_folder(top, name, seed, histories, streams=None)
                    copy = os.path.join(top, "Files_" + name, name)
                    if command_line:
                        replace_in(copy, "N %d\n" % histories, "N %d nStreams %d\n" % (histories, command_line))
                    if directive:
                        replace_in(copy, "PTALLY1 0 0 0 0 0 1 E\n", "PTALLY1 0 0 0 0 0 1 E\nNSTREAMS %d\n" % directive)
                for script, arguments in (("merge_results.py", ["-o", "Files_m.txt"]), ("compare_results.py", [])):
                    done = run_script(script, arguments + ["Files_a.txt", "Files_b.txt"], cwd=top)
                    self.assertEqual(done.returncode, 1 if error else 0, done.stdout + done.stderr)
                    self.assertEqual(done.stderr.splitlines(), ["%s: %s" % (script, error)] if error else [])

    def test_a_merged_folder_keeps_the_stream_counts_of_its_runs(self):
        with tempfile.TemporaryDirectory(prefix="tq-streams-") as top:
            write_result_folder(top, "a.txt", 1001, 70000, streams=62658)
            write_result_folder(top, "b.txt", 1003, 70000, streams=62658)
            write_result_folder(top, "c.txt", 1004, 70000, streams=62658)
            write_result_folder(top, "d.txt", 2000, 70000, streams=64)
            write_result_folder(top, "old.txt", 7, 70000, streams=None)
            done = run_script("merge_results.py", ["-o", "Files_m.txt", "Files_a.txt", "Files_b.txt"], cwd=top)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(top, "Files_m.txt", "m.txt")) as f:
                self.assertIn("    Files_b.txt\tseed 1003\t70000 histories\t62658 streams\n", f.read())
            # The merged run of seed 1003 reaches 1004; an older version's folder keeps its note when merged.
            done = run_script("compare_results.py", ["Files_m.txt", "Files_c.txt"], cwd=top)
            self.assertEqual(done.returncode, 1)
            self.assertIn("compare_results.py: Files_b.txt (merged in Files_m.txt) (seed 1003, 62658 streams) and "
                          "Files_c.txt (seed 1004, 62658 streams) share random numbers", done.stderr)
            done = run_script("merge_results.py", ["-o", "Files_n.txt", "Files_m.txt", "Files_old.txt"], cwd=top)
            self.assertEqual(done.returncode, 0, done.stderr)
            done = run_script("compare_results.py", ["Files_n.txt", "Files_d.txt"], cwd=top)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("compare_results.py: " + OLD_FOLDER_NOTE % ("Files_old.txt (merged in Files_n.txt)", 7),
                          done.stderr.splitlines())


def cut_after_line(path, lines):
    with open(path) as f:
        kept = f.readlines()[:lines]
    write_text(path, "".join(kept))


def replace_in(path, old, new):
    with open(path) as f:
        text = f.read()
    write_text(path, text.replace(old, new, 1))


SAME = "the merge's message"


class RefusalsNameTheFolderTheFileAndTheLine(unittest.TestCase):
    """The merge's refusals misled: a file cut at a line end was "the binning
    ... differs" and, with the cut folder first, blamed the good one; a field
    cut to nothing was "could not convert string to float: ''"; a folder
    copied without renaming its files was "not ended"; a line added to one
    input was quoted against an unrelated line; "a folder is given twice" and
    "hold different tally files" named no folder; a tally file that the
    manifests list and no folder holds was dropped without a word.
    compare_results.py said "the binnings differ" of a cut file and "is not
    a table of numbers" of an emptied field, naming no line, compared bins of
    other edges, and said "only in one folder" without naming it."""

    def make_runs(self, top):
        write_result_folder(top, "a.txt", 1, 1000, counts=[400, 100, 900, 50])
        write_result_folder(top, "b.txt", 2, 1000, counts=[410, 90, 880, 60])

    # (what is done to the folders, folders merged, the message after "merge_results.py: ", the line of
    # compare_results.py's report on the folders (SAME: the merge's message), None where it does not compare them)
    CASES = [
        ("cut", ["Files_a.txt", "Files_b.txt"],
         "Files_b.txt/PTALLY1_E.txt is cut short: it ends at line 3 (E 0.5), where Files_a.txt/PTALLY1_E.txt goes on "
         "to line 5 (E 1)", SAME),
        ("cut", ["Files_b.txt", "Files_a.txt"],
         "Files_b.txt/PTALLY1_E.txt is cut short: it ends at line 3 (E 0.5), where Files_a.txt/PTALLY1_E.txt goes on "
         "to line 5 (E 1)", SAME),
        ("empty field", ["Files_a.txt", "Files_b.txt"],
         "Files_b.txt/PTALLY1_E.txt, line 3: the E_flux field, \"\", is not a number (\"0.5 90  0.1054\")", SAME),
        ("cut within a line", ["Files_a.txt", "Files_b.txt"],
         "Files_b.txt/PTALLY1_E.txt, line 5: 2 fields under a header of 4 (\"1 60\"): the file is cut or damaged",
         SAME),
        ("other edges", ["Files_a.txt", "Files_b.txt"],
         "Files_b.txt/PTALLY1_E.txt: the binning differs from that of Files_a.txt/PTALLY1_E.txt: line 3 (E 0.4) "
         "against line 3 (E 0.5)", SAME),
        ("copied", ["Files_a.txt", "Files_copy.txt"],
         "Files_copy.txt: its copy of the output file is b.txt, not copy.txt: the folder was copied or renamed from "
         "Files_b.txt; rename b.txt to copy.txt and b_files.txt to copy_files.txt in it (or the folder back to "
         "Files_b.txt)", None),
        ("line added", ["Files_a.txt", "Files_b.txt"],
         "Files_a.txt and Files_b.txt are runs of different inputs: line 9 of Files_b.txt/b.txt, \"CUT_E 0.2\", is "
         "not in Files_a.txt/a.txt (after its line 8, \"PTALLY1 0 0 0 0 0 1 E\")", None),
        ("line changed", ["Files_a.txt", "Files_b.txt"],
         "Files_a.txt and Files_b.txt are runs of different inputs: line 7 of Files_a.txt/a.txt, \"E 0 1 4\", "
         "against line 7 of Files_b.txt/b.txt, \"E 0 2 4\"", None),
        ("given twice", ["Files_a.txt", "Files_b.txt", "./Files_a.txt/"],
         "Files_a.txt is given twice (as Files_a.txt and as ./Files_a.txt/)", None),
        ("other tally files", ["Files_a.txt", "Files_b.txt"],
         "Files_a.txt and Files_b.txt hold different tally files: PTALLY2_E.txt only in Files_b.txt",
         "PTALLY2_E.txt: only in Files_b.txt"),
        ("listed and missing", ["Files_a.txt", "Files_b.txt"],
         "Files_a.txt/PTALLY2_E.txt is missing: the manifest Files_a.txt/a_files.txt lists it on line 3 with 1000 "
         "histories", None),
    ]

    def spoil(self, top, what):
        a, b = os.path.join(top, "Files_a.txt"), os.path.join(top, "Files_b.txt")
        if what == "cut":
            cut_after_line(os.path.join(b, "PTALLY1_E.txt"), 3)
        elif what == "empty field":
            replace_in(os.path.join(b, "PTALLY1_E.txt"), "\t4.50000000000000e+00\t", "\t\t")
        elif what == "other edges":
            replace_in(os.path.join(b, "PTALLY1_E.txt"), "\n0.5\t", "\n0.4\t")
        elif what == "cut within a line":
            replace_in(os.path.join(b, "PTALLY1_E.txt"), "1\t60\t3.00000000000000e+00\t0.1291\n", "1\t60")
        elif what == "copied":
            shutil.copytree(b, os.path.join(top, "Files_copy.txt"))
        elif what == "line added":
            replace_in(os.path.join(b, "b.txt"), "PTALLY1 0 0 0 0 0 1 E\n", "PTALLY1 0 0 0 0 0 1 E\nCUT_E 0.2\n")
        elif what == "line changed":
            replace_in(os.path.join(b, "b.txt"), "E 0 1 4", "E 0 2 4")
        elif what == "other tally files":
            shutil.copy(os.path.join(b, "PTALLY1_E.txt"), os.path.join(b, "PTALLY2_E.txt"))
            replace_in(os.path.join(b, "b_files.txt"), "b.txt\t", "PTALLY2_E.txt\t1000\nb.txt\t")
        elif what == "listed and missing":
            for folder, name in ((a, "a"), (b, "b")):
                replace_in(os.path.join(folder, name + "_files.txt"), name + ".txt\t",
                           "PTALLY2_E.txt\t1000\n%s.txt\t" % name)

    def test_each_refusal_names_where(self):
        for what, folders, error, compared in self.CASES:
            with self.subTest(what=what, folders=folders), tempfile.TemporaryDirectory(prefix="tq-refusal-") as top:
                self.make_runs(top)
                self.spoil(top, what)
                done = run_script("merge_results.py", ["-o", "Files_m.txt"] + folders, cwd=top)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stderr.splitlines(), ["merge_results.py: " + error])
                self.assertFalse(os.path.exists(os.path.join(top, "Files_m.txt")))
                if what == "listed and missing":
                    # Two folders that both lack it are no match either.
                    done = run_script("compare_results.py", folders, cwd=top)
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertEqual(done.stderr.splitlines(), ["compare_results.py: " + error])
                if compared:
                    done = run_script("compare_results.py", folders, cwd=top)
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn(error if compared is SAME else compared, done.stdout.splitlines())


def set_fields(path, places, word):
    """Writes word into the fields (line of the file, column) of a tally file."""
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    for line, column in places:
        rows[line - 1][column] = word
    write_text(path, "".join("\t".join(row) + "\n" for row in rows))
    return rows


class NonFiniteValues(unittest.TestCase):
    """compare_results.py passed a tally file whose values were all nan ("258
    values compared, largest |z| 0.00", exit code 0), and one nan or inf bin
    too, which the merge refuses: both refuse them now, naming the field."""

    # (the fields (line, column) of Files_b.txt/PTALLY1_E.txt that are set, the word written there)
    CASES = [
        ([(line, column) for line in (2, 3, 4) for column in (1, 2, 3)], "nan"),
        ([(3, 1)], "inf"),
        ([(4, 2)], "-inf"),
        ([(2, 2)], "1e999"),
        ([(4, 3)], "NaN"),
    ]

    def test_both_scripts_refuse_a_value_that_is_not_finite(self):
        names = ["E", "N", "E_flux", "RelSDev"]
        for places, word in self.CASES:
            with self.subTest(places=places, word=word), tempfile.TemporaryDirectory(prefix="tq-non-finite-") as top:
                write_result_folder(top, "a.txt", 1, 1000)
                write_result_folder(top, "b.txt", 2, 1000, counts=[410, 90, 880])
                rows = set_fields(os.path.join(top, "Files_b.txt", "PTALLY1_E.txt"), places, word)
                line, column = places[0]
                error = "Files_b.txt/PTALLY1_E.txt, line %d: the %s field, \"%s\", is not a number (\"%s\")" % (
                    line, names[column], word, " ".join(rows[line - 1]))
                done = run_script("merge_results.py", ["-o", "Files_m.txt", "Files_a.txt", "Files_b.txt"], cwd=top)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stderr.splitlines(), ["merge_results.py: " + error])
                done = run_script("compare_results.py", ["Files_a.txt", "Files_b.txt"], cwd=top)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stdout.splitlines(), [error])


def merged_cell_folders(top, side, seeds, mean):
    """Runs of 10000 histories whose cells score per history a mean (cell 1) and twice it (cell 2) with a spread
    of 2 (their totals drawn from the normal law of the sum), merged into Files_<side>.txt."""
    generator = random.Random(side)
    folders = []
    for seed in seeds:
        histories = 10000
        totals = [generator.gauss(histories * m, 2.0 * math.sqrt(histories)) for m in (mean, 2 * mean)]
        name = "%s%d.txt" % (side, seed)
        write_result_folder(top, name, seed, histories, counts=None, echo=["M1 1 2 8 1"],
                            cells=[("1", totals[0], totals[0] * 1e-12), ("2", totals[1], totals[1] * 1e-12),
                                   ("3", 0.0, None)])
        folders.append("Files_" + name)
    done = run_script("merge_results.py", ["-o", "Files_%s.txt" % side] + folders, cwd=top)
    assert done.returncode == 0, done.stderr
    return folders


FEW_COUNTS = "no value compared: every bin holds fewer than 25 counts in both runs (--min-count)"
SINGLE_RUN_CELLS = ("cell table: not compared: a single run's table gives no errors; merge two or more runs on each "
                    "side (scripts/merge_results.py) and compare the merged folders")
NOTHING = "nothing compared: none of the parts above had a value to compare"


class CompareNothingIsNoAgreement(unittest.TestCase):
    """compare_results.py printed "0 values compared" with exit code 0 on runs
    whose bins all hold too few counts, and nothing, exit code 0, on runs
    with a cell table and no tally file: a comparison of nothing passed. The
    cell table is compared now where a merged folder gives its errors. A
    part that cannot be compared failed the whole comparison: two single
    runs of a cell geometry ended with exit code 1 however well their tally
    files agreed; it is named and leaves the verdict to what was compared."""

    def test_parts_not_compared_are_named_and_nothing_compared_fails(self):
        with tempfile.TemporaryDirectory(prefix="tq-compare-nothing-") as top:
            cells = {"echo": ["M1 1 2 8 1"], "counts": None}
            write_result_folder(top, "a.txt", 1, 1000, counts=[4, 10, 9])
            write_result_folder(top, "b.txt", 2, 1000, counts=[5, 8, 12])
            write_result_folder(top, "c.txt", 3, 1000, cells=[("1", 5.0, 1e-12)], **cells)
            write_result_folder(top, "d.txt", 4, 1000, cells=[("1", 5.1, 1e-12)], **cells)
            write_result_folder(top, "e.txt", 5, 1000, **cells)
            write_result_folder(top, "f.txt", 6, 1000, **cells)
            write_result_folder(top, "g.txt", 7, 1000, cells=[("2", 5.0, 1e-12)], **cells)
            write_result_folder(top, "h.txt", 8, 1000, echo=["M1 1 2 8 1"], cells=[("1", 5.0, 1e-12)])
            write_result_folder(top, "i.txt", 9, 1000, counts=[410, 95, 880], echo=["M1 1 2 8 1"],
                                cells=[("1", 5.2, 1e-12)])
            write_result_folder(top, "j.txt", 10, 1000, others=[("PTALLY2_E.txt", [4, 10])])
            write_result_folder(top, "k.txt", 11, 1000, counts=[410, 95, 880], others=[("PTALLY2_E.txt", [5, 8])])
            # (folders, exit code, standard output up to ", largest |z|")
            cases = [
                (["Files_h.txt", "Files_i.txt"], 0, ["PTALLY1_E.txt: 6 values compared", SINGLE_RUN_CELLS]),
                (["Files_j.txt", "Files_k.txt"], 0,
                 ["PTALLY1_E.txt: 6 values compared", "PTALLY2_E.txt: " + FEW_COUNTS]),
                (["Files_a.txt", "Files_b.txt"], 1, ["PTALLY1_E.txt: " + FEW_COUNTS, NOTHING]),
                (["Files_c.txt", "Files_d.txt"], 1, [SINGLE_RUN_CELLS, NOTHING]),
                (["Files_c.txt", "Files_e.txt"], 1, ["cell table: only in Files_c.txt"]),
                (["Files_c.txt", "Files_g.txt"], 1, ["cell table: the cells differ: 1 against 2"]),
                (["Files_e.txt", "Files_f.txt"], 1, ["nothing compared: neither folder holds a tally file or a cell "
                                                     "table"]),
            ]
            for folders, code, printed in cases:
                with self.subTest(folders=folders):
                    done = run_script("compare_results.py", folders, cwd=top)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    self.assertEqual([line.split(", largest |z|")[0] for line in done.stdout.splitlines()], printed)

    def test_merged_cell_tables_agree_within_their_spread_and_a_shift_is_found(self):
        with tempfile.TemporaryDirectory(prefix="tq-compare-cells-") as top:
            merged_cell_folders(top, "a", range(1, 6), 1.0)
            single = merged_cell_folders(top, "b", range(6, 11), 1.0)[0]
            merged_cell_folders(top, "c", range(11, 16), 1.5)
            # (folders, exit code): agreement, a single run against a merged folder's spread, a shift of 0.5 per
            # history (25 standard errors of a run of 10000 histories).
            for folders, code in ((["Files_a.txt", "Files_b.txt"], 0), (["Files_a.txt", single], 0),
                                  (["Files_a.txt", "Files_c.txt"], 1)):
                with self.subTest(folders=folders):
                    done = run_script("compare_results.py", folders, cwd=top)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    # Both cells, energy and dose; the void cell's dose and its zero energy give no score.
                    self.assertIn("cell table: 4 values compared", done.stdout)
                    self.assertEqual("above 4\n    z = " in done.stdout, code == 1, done.stdout)

    def test_student_t_as_a_normal_score(self):
        # (t, degrees of freedom, the two-sided probability of |t| or more)
        cases = [
            (1.0, 1, 0.5),  # Cauchy: 1 - 2 atan(t) / pi
            (10.0, 1, 1.0 - 2.0 * math.atan(10.0) / math.pi),
            (2.0, 2, 1.0 - 2.0 / math.sqrt(6.0)),  # 1 - t / sqrt(2 + t^2)
            (-30.0, 2, 1.0 - 30.0 / math.sqrt(902.0)),
            (3.0, 10 ** 7, math.erfc(3.0 / math.sqrt(2.0))),  # the normal law in the limit
        ]
        for t, dof, probability in cases:
            with self.subTest(t=t, dof=dof):
                expected = math.copysign(statistics.NormalDist().inv_cdf(1.0 - 0.5 * probability), t)
                self.assertAlmostEqual(compare_results.normal_score(t, dof), expected, delta=1e-6)


class PlotTallyAgainstItsFolder(unittest.TestCase):
    """--histories and --unit inside a result folder whose copy of the output
    file says otherwise: --histories 5000 on a run of 20000 drew every value 4
    times too large, --unit MeV on a keV run a wrong axis. They are refused
    with the line of the copy; the values the copy gives pass."""

    def test_options_that_contradict_the_record(self):
        with tempfile.TemporaryDirectory(prefix="tq-plot-record-") as top:
            folder = write_result_folder(top, "run.txt", 1, 20000, counts=None,
                                         echo=["MAT \"sodium iodide\" 11 1 53 1", "E_UNIT keV", "PULSE_HEIGHT 0 700 2"])
            write_text(os.path.join(folder, "PulseHeight.txt"), "E\tN\tE_absorbed\tRelSDev\n350\t100\t2e4\t0.1\n"
                                                                "700\t10\t5e3\t0.3\n")
            write_result_folder(top, "mev.txt", 2, 20000, counts=None, echo=["PULSE_HEIGHT 0 0.7 2"])
            shutil.copy(os.path.join(folder, "PulseHeight.txt"), os.path.join(top, "Files_mev.txt"))
            # (file, options, standard error)
            cases = [
                ("Files_run.txt/PulseHeight.txt", ["--histories", "5000"],
                 "plot_tally.py: --histories 5000 contradicts Files_run.txt/run.txt, line 11: the run has 20000 "
                 "histories (\"number of source particles = 20000\"); leave --histories out"),
                ("Files_run.txt/PulseHeight.txt", ["--unit", "MeV"],
                 "plot_tally.py: --unit MeV contradicts Files_run.txt/run.txt, line 7: the run's energies are in keV "
                 "(\"E_UNIT keV\"); leave --unit out"),
                ("Files_mev.txt/PulseHeight.txt", ["--unit", "keV"],
                 "plot_tally.py: --unit keV contradicts Files_mev.txt/mev.txt, whose input gives no E_UNIT: the "
                 "run's energies are in MeV, the default; leave --unit out"),
                ("Files_run.txt/PulseHeight.txt", ["--histories", "20000", "--unit", "keV"], None),
            ]
            for path, options, error in cases:
                with self.subTest(path=path, options=options):
                    done = run_script("plot_tally.py", [path, "--total"] + options, cwd=top)
                    self.assertEqual(done.returncode, 1 if error else 0, done.stdout + done.stderr)
                    self.assertEqual(done.stderr.splitlines(), [error] if error else [])
                    if not error:
                        self.assertIn("20000 histories", done.stdout)


# Draws the cell table of an output file into a figure and prints, per void cell mark, whether it is drawn inside
# the axes under the cell's tick.
VOID_MARK_PROBE = """
import os, sys
sys.path.insert(0, sys.argv[1])
import plot_python
plot_python.use_plot_python()
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import argparse
import plot_tally
args = argparse.Namespace(dose=True, column=None, scale=1.0, log=sys.argv[3] == "log")
fig, ax = plt.subplots()
plot_tally.plot_cells(ax, sys.argv[2], plot_tally.read_run_info_from(sys.argv[2], None), args)
fig.canvas.draw()
renderer = fig.canvas.get_renderer()
for mark in [t for t in ax.texts if t.get_text() == "--"]:
    box = mark.get_window_extent(renderer)
    tick = ax.transData.transform((mark.xy[0], 1.0))[0]
    inside = box.width > 0 and ax.bbox.x0 <= box.x0 and box.x1 <= ax.bbox.x1 and ax.bbox.y0 <= box.y0 <= ax.bbox.y1
    print("drawn" if inside and box.x0 <= tick <= box.x1 else "lost")
"""


class VoidCellMark(unittest.TestCase):
    """plot_tally.py --dose --log, the manual's command, dropped the "--" mark
    of a void cell: it stood at the value 0, which a logarithmic axis lacks."""

    def test_the_mark_of_a_void_cell_is_drawn_on_both_axes(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        with tempfile.TemporaryDirectory(prefix="tq-void-cell-") as top:
            folder = write_result_folder(top, "cells.txt", 1, 1000, counts=None, echo=["M1 1 2 8 1"],
                                         cells=[("1", 5.0, 2e-12), ("2", 0.0, None), ("3", 4.0, 1e-12)])
            probe = os.path.join(top, "probe.py")
            write_text(probe, VOID_MARK_PROBE)
            for scale in ("linear", "log"):
                with self.subTest(scale=scale):
                    done = subprocess.run([sys.executable, probe, SCRIPTS, os.path.join(folder, "cells.txt"), scale],
                                          capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout.split(), ["drawn"])


if __name__ == "__main__":
    unittest.main()

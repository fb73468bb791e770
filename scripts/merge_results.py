#!/usr/bin/env python3
"""Merges the result folders of several runs of one input into one folder.

    scripts/merge_results.py -o Files_<name> FOLDER FOLDER [FOLDER ...]

Each FOLDER is the result folder Files_<output name>/ of a finished run of the
same input with its own seed (the jobs of a job array, say). The merged folder
holds what one run of all their histories would have written: every tally
file (plane, cell-entry and pulse-height tallies, 1-D and 2-D) with the
history-weighted mean of every bin (the sum of the runs for files of raw
counts), the relative standard deviation of the summed histories, and a record
<name> in place of the copy of the output file: the runs merged, the input
file, the summed history count and, in the complex geometry, the absorbed
energy and dose of each cell with standard errors from the spread of the
runs. A merged folder may be merged again with others.

Refused, with a message that names the folder, the file and the line, and
exit code 1: folders of different inputs or binnings, runs whose streams of
random numbers overlap (the same seed, or neighbouring seeds of more than
31329 streams), folders of a run that has not ended (their files were
written during the run), a tally file that a folder's manifest lists and the
folder lacks, and a tally file cut short or holding what is not a number.
"""

import argparse
import difflib
import math
import os
import re
import sys

# The program's own tally files (driver/results/tally_files.cpp).
TALLY_FILE = re.compile(r"^(ETALLY|PTALLY|TALLY|ECELL_ENTRY|PCELL_ENTRY|CELL_ENTRY|PulseHeight).*\.txt$")
SUMMARY = re.compile(r"number of source particles(?: = (\d+)|: (\d+) entered, (\d+) lost)")
ELAPSED = re.compile(r"^Elapsed time = ([0-9.eE+-]+) s", re.M)
BANKED = re.compile(r"[Mm]aximum number of banked particles[^=]*= (\d+)")
INTERIM = re.compile(r"^Tally files written during the run at (\d+) s hold (\d+) histories\.$", re.M)
MERGED_RUN = re.compile(r"^    (.*)\tseed (\d+)\S*\t(\d+) histories(?:\t(\d+) streams?)?$")
# The record of a run's streams, after its summary line (older versions write none; "1 streams" before "1 stream").
STREAM_RECORD = re.compile(r"^Random numbers: seed (\d+), (\d+) streams?\.$", re.M)
ECHO_RULE = re.compile(r"^-{20,}$")
DEFAULT_SEED = "123"
# RANMAR's seeds of stream s of a run of seed S: ij = s mod 31329 and kl = S + s div 31329, brought back below 30082.
STREAMS_PER_SEED = 31329
SECOND_SEEDS = 30082
# Command-line keywords that change the problem: runs merged must agree on them.
PROBLEM_KEYWORDS = {"alt", "e"} | {"@%d" % d for d in range(10)}
# Input lines that may differ between the runs of one problem.
RUN_DIRECTIVES = {"N", "SEED", "SEED_CUDA", "TASKS", "NSTREAMS", "OUT", "LOG", "DIR"}

CELL_TABLE = "Electron activity in each cell"
MERGED_CELL_TABLE = "Absorbed energy and dose in each cell"
MERGED_CELL_SQUARES = "Sums for a later merge"


class MergeError(Exception):
    pass


def fail(message):
    sys.stderr.write("merge_results.py: %s\n" % message)
    sys.exit(1)


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def plain_int_prefix(text):
    """The program's reading of a seed: the leading integer, 0 when none."""
    found = re.match(r"[+-]?\d+", text)
    return int(found.group(0)) if found else 0


def whole_count(text):
    """A count as a run option gives it ("40000", "4e4"); None when the text is none."""
    try:
        value = float(text)
    except ValueError:
        return None
    return int(value) if math.isfinite(value) and value >= 1 else None


class Run:
    """One result folder and what its copy of the output file says."""

    def __init__(self, folder):
        self.folder = os.path.normpath(folder)
        base = os.path.basename(self.folder)
        if not base.startswith("Files_") or not os.path.isdir(self.folder):
            raise MergeError("%s is not a result folder (Files_<output name>/)" % folder)
        self.name = base[len("Files_"):]
        record = self.record_path()
        beside = os.path.join(os.path.dirname(self.folder), self.name)
        if not os.path.isfile(record):
            self.refuse_renamed()
            self.refuse_unfinished(beside, "it has no copy of the output file %s" % self.name)
        self.text = read_text(record)
        self.summary = SUMMARY.search(self.text)
        if not self.summary:
            self.refuse_unfinished(record, "the copy of its output file has no run summary")
        # The copy is made when the run ends, after every other file, and a
        # run removes the copy of an earlier one before its first history: a
        # copy with a summary vouches for the folder. The output file beside
        # it may belong to a later run into the same name that stopped before
        # touching the folder (a typo in the input, check -1).
        self.histories = int(self.summary.group(1) or self.summary.group(2))
        self.lost = int(self.summary.group(3) or 0)
        if self.histories <= 0:
            raise MergeError("%s: the run has no histories" % folder)
        self.elapsed = sum(float(x) for x in ELAPSED.findall(self.text))
        self.banked = max([int(x) for x in BANKED.findall(self.text)] or [0])
        self.echo = self.input_echo()
        self.per_source = self.directive("TALLIES_PER_SOURCE", "0") not in ("0", "")
        self.seeds = self.read_seeds()
        self.problem_arguments = self.read_problem_arguments()
        self.cells = read_cell_table(self.text)

    def refuse_unfinished(self, output, reason):
        what = ""
        if os.path.isfile(output):
            text = read_text(output)
            interim = INTERIM.findall(text)
            if interim and not SUMMARY.search(text):
                what = (": the run has not ended, its tally files were written during the run at %s s and hold"
                        " %s histories" % interim[-1])
        raise MergeError("%s: %s%s" % (self.folder, reason, what or ": the run has not ended"))

    def refuse_renamed(self):
        """A folder copied or renamed without its files: the copy of the output file and the manifest keep the
        name of the run that wrote them."""
        for name in sorted(os.listdir(self.folder)):
            path = os.path.join(self.folder, name)
            if name == self.name or not os.path.isfile(path) or TALLY_FILE.match(name):
                continue
            with open(path, errors="replace") as f:
                first = f.readline().rstrip("\n")
                if first not in ("Command line:", "Merged results:") or not SUMMARY.search(first + f.read()):
                    continue
            stem, own = os.path.splitext(name)[0], os.path.splitext(self.name)[0]
            renames = "%s to %s" % (name, self.name)
            if os.path.isfile(os.path.join(self.folder, stem + "_files.txt")):
                renames += " and %s_files.txt to %s_files.txt" % (stem, own)
            raise MergeError("%s: its copy of the output file is %s, not %s: the folder was copied or renamed from "
                             "Files_%s; rename %s in it (or the folder back to Files_%s)" %
                             (self.folder, name, self.name, name, renames, name))

    def input_echo(self):
        lines = self.text.splitlines()
        try:
            start = lines.index("Input file:")
        except ValueError:
            raise MergeError("%s: the copy of the output file has no input file" % self.folder)
        rules = [i for i in range(start + 1, len(lines)) if ECHO_RULE.match(lines[i])]
        if len(rules) < 2:
            raise MergeError("%s: the input file in the copy of the output file is cut short" % self.folder)
        return [(start + k + 1, line) for k, line in enumerate(lines[start:rules[1] + 1])]

    def directive(self, name, default):
        value = default
        for _, line in self.echo:
            words = line.split("//", 1)[0].split()
            if len(words) >= 2 and words[0].upper() == name:
                value = words[1]
        return value

    def command_line(self):
        lines = self.text.splitlines()
        if len(lines) >= 2 and lines[0] == "Command line:":
            return lines[1].split()
        return []

    def keyword_values(self):
        words = self.command_line()
        pairs = {}
        for i in range(1, len(words) - 1, 2):
            pairs[words[i].lower()] = words[i + 1]
        return pairs

    def read_seeds(self):
        """The runs in the folder, (folder, seed, histories, streams): one for a run, all for a merged folder.
        A folder without the record of its streams (an older version's) is read from its command line and input
        as that version ran it; its streams are None where neither gives their count. The device seed changes no
        stream."""
        merged = [MERGED_RUN.match(line) for line in self.text.splitlines()]
        merged = [m for m in merged if m]
        if merged:
            return [(m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)) if m.group(4) else None)
                    for m in merged]
        record = STREAM_RECORD.search(self.text)
        if record:
            return [(self.folder, int(record.group(1)), self.histories, int(record.group(2)))]
        seed = self.run_option("seed", "SEED", DEFAULT_SEED)
        return [(self.folder, plain_int_prefix(seed), self.histories, self.given_streams())]

    def run_option(self, keyword, name, default):
        """A run option as the program takes it: the command line's keyword over the input's directive."""
        return self.keyword_values().get(keyword, self.directive(name, default))

    def given_streams(self):
        """The stream count that the command line (nStreams) or else the input (NSTREAMS) asks for, lowered to
        the histories asked for (N) as the program lowers it; None when neither gives a count."""
        streams = whole_count(self.run_option("nstreams", "NSTREAMS", ""))
        histories = whole_count(self.run_option("n", "N", ""))
        if streams is None or histories is None:
            return streams
        return min(streams, histories)

    def read_problem_arguments(self):
        if self.text.splitlines()[:1] == ["Merged results:"]:
            found = re.search(r"^Problem arguments:(.*)$", self.text, re.M)
            return found.group(1).split() if found else []
        pairs = self.keyword_values()
        return sorted("%s=%s" % (k, v) for k, v in pairs.items() if k in PROBLEM_KEYWORDS)

    def comparable_echo(self):
        """The lines of the input echo that make the problem, (line of the copy, text)."""
        kept = []
        for number, line in self.echo:
            words = line.split("//", 1)[0].split()
            if words and words[0].upper() in RUN_DIRECTIVES:
                continue
            kept.append((number, line))
        return kept

    def record_path(self):
        return os.path.join(self.folder, self.name)


def read_cell_table(text):
    """The absorbed energy (E_UNIT) and dose (Gy) of each cell over the whole
    run, {label: [energy, dose or None]}, and for a merged record the sums
    kept for a later merge, {label: [sum A_k^2/H_k of the energy, of the dose]}."""
    lines = text.splitlines()
    cells, squares = {}, {}

    def number(word):
        return None if word == "--" else float(word)

    for i, line in enumerate(lines):
        if line.startswith(MERGED_CELL_TABLE):
            for row in lines[i + 3:]:
                words = row.split()
                if len(words) != 6 or not words[0].isdigit():
                    break
                cells[words[1]] = [float(words[2]), number(words[4])]
        elif line.startswith(MERGED_CELL_SQUARES):
            for row in lines[i + 1:]:
                words = row.split()
                if len(words) != 3:
                    break
                squares[words[0]] = [number(words[1]), number(words[2])]
    if cells:
        return cells, squares
    starts = [i for i, line in enumerate(lines) if line.startswith(CELL_TABLE)]
    for row in lines[starts[-1] + 3:] if starts else []:
        words = row.split()
        if len(words) != 10 or not words[0].isdigit():
            break
        cells[words[1]] = [float(words[8]), number(words[9])]
    return cells, None


class TallyTable:
    """A tally file: header, bin positions (kept as written), the columns and
    the line of the file that holds each bin."""

    def __init__(self, path):
        self.path = path
        lines = [(k + 1, line.rstrip("\n")) for k, line in enumerate(open(path, errors="replace")) if line.strip()]
        if not lines:
            raise MergeError("%s is empty" % path)
        self.header = lines[0][1].split("\t")
        self.positions = []
        self.cells = []
        self.lines = []
        for number, line in lines[1:]:
            words = line.split("\t")
            if len(words) != len(self.header):
                raise MergeError("%s, line %d: %d fields under a header of %d (\"%s\"): the file is cut or damaged" %
                                 (path, number, len(words), len(self.header), shortened(line)))
            for name, word in zip(self.header, words):
                if not is_number(word):
                    raise MergeError("%s, line %d: the %s field, \"%s\", is not a number (\"%s\")" %
                                     (path, number, name, word, shortened(line)))
            self.positions.append(words[0])
            self.cells.append(words[1:])
            self.lines.append(number)

    def bin_text(self, i):
        """Where bin i stands: "line 12 (E 0.11)"."""
        return "line %d (%s %s)" % (self.lines[i], self.header[0], self.positions[i])


def is_number(word):
    try:
        return math.isfinite(float(word))
    except ValueError:
        return False


def shortened(line):
    """A line of a file for a message: tabs as spaces, at most 60 characters."""
    line = line.replace("\t", " ")
    return line if len(line) <= 60 else line[:57] + "..."


def check_same_binning(name, runs, tables):
    """The runs' files of one tally bin for bin alike. A file whose bins are the first ones of another's was cut
    short at a line end: that one is named, whichever folder comes first."""
    longest = max(range(len(tables)), key=lambda k: len(tables[k].positions))
    whole = tables[longest]
    for run, table in zip(runs, tables):
        if table.header != whole.header:
            raise MergeError("%s, line 1: the header \"%s\" differs from that of %s, \"%s\"" %
                             (table.path, shortened("\t".join(table.header)), whole.path,
                              shortened("\t".join(whole.header))))
        n = len(table.positions)
        if table.positions == whole.positions[:n] and n < len(whole.positions):
            ends = "it ends at %s" % table.bin_text(n - 1) if n else "it holds no bin"
            raise MergeError("%s is cut short: %s, where %s goes on to %s" %
                             (table.path, ends, whole.path, whole.bin_text(len(whole.positions) - 1)))
        differ = next((i for i in range(n) if table.positions[i] != whole.positions[i]), None)
        if differ is not None:
            raise MergeError("%s: the binning differs from that of %s: %s against %s" %
                             (table.path, whole.path, table.bin_text(differ), whole.bin_text(differ)))


def error_columns(header):
    """{column of a relative error: column of the count it belongs to}."""
    pairs = {}
    names = header[1:]
    for j, name in enumerate(names):
        if name == "RelSDev" and "N" in names:
            pairs[j] = names.index("N")
        elif name.startswith("D_") and "N_" + name[2:] in names:
            pairs[j] = names.index("N_" + name[2:])
    return pairs


def is_integer(word):
    return re.fullmatch(r"[+-]?\d+", word) is not None


# The error of a merged bin.
#
# The RelSDev of a bin (D_<b> in a 2-D file) is the relative standard
# deviation of the bin's total X over the whole run: the raw count or weight
# before any division by the histories. For a plane or cell-entry tally the
# program writes sqrt(n+ + n-) / |n+ - n-| (sqrt(sum w^2) / |sum s w| with
# weights), for a pulse-height tally sqrt(1/n - 1/H), the binomial
# sqrt(n (1 - n/H)) / n. In every case sigma(X) = RelSDev * |X|.
# The K runs are independent and the merged total is X = sum_k X_k, so
#     sigma(X)^2 = sum_k (RelSDev_k * X_k)^2,   RelSDev = sigma(X) / |X|.
# A per-source file holds v_k = X_k / H_k, hence X_k = H_k v_k, and the merged
# value X / H (H = sum_k H_k) is the history-weighted mean sum_k H_k v_k / H;
# dividing by the fixed H leaves the relative error as it is. For the counts
# of plane and cell-entry tallies this is exactly the figure that one run of
# the summed histories writes (both sum n+ + n- over the histories); for a
# pulse-height bin it differs from sqrt(1/n - 1/H) by terms of order n/H.
def merge_tables(tables, histories, per_source):
    first = tables[0]
    total = float(sum(histories))
    errors = error_columns(first.header)
    counted = set(errors.values())
    width = len(first.header) - 1
    lines = ["\t".join(first.header)]
    for i, position in enumerate(first.positions):
        raw = []  # per column: (the runs' whole-run totals, all written as integers)
        for j in range(width):
            words = [t.cells[i][j] for t in tables]
            values = [float(w) for w in words]
            if per_source:
                values = [v * h for v, h in zip(values, histories)]
            raw.append((values, all(is_integer(w) for w in words)))
        out = []
        for j in range(width):
            values, integers = raw[j]
            if j in errors:
                counts = raw[errors[j]][0]
                rsd = [float(t.cells[i][j]) for t in tables]
                sum_x = sum(counts)
                variance = sum((r * x) ** 2 for r, x in zip(rsd, counts))
                out.append("%-.4g" % (math.sqrt(variance) / abs(sum_x) if sum_x != 0 else 0.0))
                continue
            sum_x = sum(values)
            if per_source:
                out.append("%-.14e" % (sum_x / total))
            elif integers and j in counted:
                out.append("%d" % int(round(sum_x)))
            else:
                out.append("%-.14e" % sum_x)
        lines.append("\t".join([position] + out))
    return "\n".join(lines) + "\n"


def input_difference(first, run):
    """Where the inputs of two runs part: the first line that one has and the
    other has not, or has otherwise, each with its line in the copy of the
    output file. None when they are alike."""
    a, b = first.comparable_echo(), run.comparable_echo()
    texts_a, texts_b = [line for _, line in a], [line for _, line in b]
    if texts_a == texts_b:
        return None
    tag, i, _, j, _ = next(op for op in difflib.SequenceMatcher(None, texts_a, texts_b, autojunk=False).get_opcodes()
                           if op[0] != "equal")

    def at(owner, lines, k):
        return "line %d of %s, \"%s\"" % (lines[k][0], owner.record_path(), lines[k][1].strip())

    def missing(owner, lines, k, other, other_lines, after):
        number, line = other_lines[max(after, 0)]
        return "%s, is not in %s (after its line %d, \"%s\")" % (at(owner, lines, k), other.record_path(), number,
                                                                  line.strip())

    if tag == "replace":
        return "%s, against %s" % (at(first, a, i), at(run, b, j))
    if tag == "insert":
        return missing(run, b, j, first, a, i - 1)
    return missing(first, a, i, run, b, j - 1)


def check_same_problem(runs):
    first = runs[0]
    for run in runs[1:]:
        difference = input_difference(first, run)
        if difference:
            raise MergeError("%s and %s are runs of different inputs: %s" % (first.folder, run.folder, difference))
        if run.problem_arguments != first.problem_arguments:
            raise MergeError("%s and %s were run with different command-line arguments (line 2 of %s and of %s): "
                             "%s against %s" %
                             (first.folder, run.folder, first.record_path(), run.record_path(),
                              " ".join(first.problem_arguments) or "none", " ".join(run.problem_arguments) or "none"))


def seed_count(streams):
    """The number of second seeds (kl) that a run of this many streams draws on: 1 when the count is not recorded."""
    return -(-streams // STREAMS_PER_SEED) if streams else 1


def stream_seeds(seed, streams):
    """The second seeds (kl) that the streams of a run draw on; every kl's streams take ij from 0 on, so two runs
    share streams exactly when they share a kl. A run whose stream count is not recorded is taken to draw on its
    own seed alone, as every run does with up to 31329 streams."""
    return [(seed + k) % SECOND_SEEDS for k in range(seed_count(streams))]


def seed_span(seeds):
    """Consecutive seeds as a text: "1001", "1001 to 1002", "30081 and 0 to 1"."""
    parts, start = [], 0
    for k in range(1, len(seeds) + 1):
        if k == len(seeds) or seeds[k] != seeds[k - 1] + 1:
            a, b = seeds[start], seeds[k - 1]
            parts.append("%d" % a if a == b else "%d to %d" % (a, b))
            start = k
    return " and ".join(parts)


def independent_seeds(seed, streams, other_streams):
    """The seeds that a run of other_streams streams may take beside a run of this seed and streams without
    sharing any: those whose kl stay clear of the run's."""
    used = stream_seeds(seed, streams)
    reach = seed_count(other_streams) - 1
    blocked = {(kl - d) % SECOND_SEEDS for kl in used for d in range(reach + 1)}
    free = [t for t in range(SECOND_SEEDS) if t not in blocked]
    return seed_span(free).replace(" and ", " or ") or "none"


def stream_count_text(streams):
    """"1 stream", "64 streams"."""
    return "%d stream%s" % (streams, "" if streams == 1 else "s")


def streams_text(streams):
    return stream_count_text(streams) if streams else "its stream count not recorded"


def check_independent_streams(runs):
    """Runs whose streams share a seed pair draw the same random numbers there: their results are not
    independent (compare_results.py refuses them too). Returns the notes on folders whose stream count is not
    known (neither recorded nor asked for on the command line or in the input)."""
    seen = []
    notes = []
    for run in runs:
        for folder, seed, _, streams in run.seeds:
            if folder != run.folder:
                folder = "%s (merged in %s)" % (folder, run.folder)
            ours = stream_seeds(seed, streams)
            for other, other_seed, other_streams in seen:
                if other_seed == seed:
                    raise MergeError("%s and %s were run with the same seed %d: their random numbers are the same" %
                                     (other, folder, seed))
                if set(ours) & set(stream_seeds(other_seed, other_streams)):
                    raise MergeError(
                        "%s (seed %d, %s) and %s (seed %d, %s) share random numbers: stream s of seed S is seeded "
                        "with S + s div %d, so their streams draw on the seeds %s and %s; beside %s, a run of %s is "
                        "independent with a seed of %s" %
                        (other, other_seed, streams_text(other_streams), folder, seed, streams_text(streams),
                         STREAMS_PER_SEED, seed_span(stream_seeds(other_seed, other_streams)),
                         seed_span(ours), other,
                         stream_count_text(streams) if streams else "at most %d streams" % STREAMS_PER_SEED,
                         independent_seeds(other_seed, other_streams, streams)))
            seen.append((folder, seed, streams))
            if streams is None:
                notes.append("note: %s does not record its stream count (a folder of an earlier version): its seed "
                             "%d is checked as that of a run of at most %d streams; a run of more shares streams "
                             "with the seeds next to its own" % (folder, seed, STREAMS_PER_SEED))
    return notes


def tally_files(run):
    """The run's tally files: those the folder's manifest lists, so that a file of a tally-like name put there by
    hand (PulseHeight_fit.txt) is not taken for one; every file of such a name in a folder without a manifest (an
    older version's, or a merged one). A tally file that the manifest lists must be in the folder."""
    manifest = os.path.join(run.folder, os.path.splitext(run.name)[0] + "_files.txt")
    present = set(os.listdir(run.folder))
    if not os.path.isfile(manifest):
        return sorted(name for name in present if TALLY_FILE.match(name))
    names = []
    for number, line in enumerate(read_text(manifest).splitlines()[1:], 2):
        fields = line.split("\t")
        if not TALLY_FILE.match(fields[0]):
            continue
        if fields[0] not in present:
            held = fields[1] if len(fields) > 1 else "-"
            raise MergeError("%s is missing: the manifest %s lists it on line %d %s" %
                             (os.path.join(run.folder, fields[0]), manifest, number,
                              "as not written (-)" if held == "-" else "with %s histories" % held))
        names.append(fields[0])
    return sorted(names)


def check_same_tally_files(runs, names):
    """Every folder holds the tally files of the first; the message names each file with the folders that hold it."""
    for run in runs[1:]:
        other = tally_files(run)
        if other != names:
            only = ["%s only in %s" % (", ".join(sorted(set(a) - set(b))), holder.folder)
                    for a, b, holder in ((names, other, runs[0]), (other, names, run)) if set(a) - set(b)]
            raise MergeError("%s and %s hold different tally files: %s" % (runs[0].folder, run.folder,
                                                                          "; ".join(only)))


def spread_sum(squares, a, histories):
    """sum_k A_k^2 / H_k - A^2 / H of runs whose totals A_k sum to a over H histories in all: their sum of squares
    about the mean, never below 0 (rounding could bring it under)."""
    return max(0.0, squares - a * a / histories)


def merged_cell_rows(runs, total):
    """Per cell: the summed absorbed energy and dose, their standard errors
    and the sums that a later merge needs."""
    cells = runs[0].cells[0]
    if not cells:
        return []
    for run in runs[1:]:
        if list(run.cells[0].keys()) != list(cells.keys()):
            raise MergeError("%s has other cells than %s" % (run.folder, runs[0].folder))
    # Runs of H_k histories with whole-run totals A_k score y_k = A_k / H_k per
    # history; about the weighted mean y = A / H the spread of the K runs gives
    # the per-history variance s^2 = sum_k H_k (y_k - y)^2 / (K - 1)
    # = (sum_k A_k^2 / H_k - A^2 / H) / (K - 1), and the total A = H y has
    # the variance H s^2. A merged folder brings its K and its sum of A_k^2/H_k.
    count = sum(len(run.seeds) for run in runs)
    rows = []
    for label in cells:
        row = [label]
        for column in (0, 1):
            values = [run.cells[0][label][column] for run in runs]
            if any(v is None for v in values):
                row.append((None, None, None))
                continue
            squares = 0.0
            for run, v in zip(runs, values):
                kept = run.cells[1]
                squares += kept[label][column] if kept else v * v / run.histories
            a = sum(values)
            error = None
            if count > 1:
                error = math.sqrt(spread_sum(squares, a, total) * total / (count - 1))
            row.append((a, error, squares))
        rows.append(row)
    return rows


def write_record(path, runs, arguments):
    total = sum(run.histories for run in runs)
    lost = sum(run.lost for run in runs)
    lines = ["Merged results:", " ".join(arguments), "",
             "Merged from %d runs of one input (folder, seed, histories, streams):" % sum(len(r.seeds) for r in runs)]
    for run in runs:
        for folder, seed, histories, streams in run.seeds:
            lines.append("    %s\tseed %d\t%d histories%s" % (folder, seed, histories,
                                                          "\t" + stream_count_text(streams) if streams else ""))
    lines.append("Problem arguments:" + "".join(" " + a for a in runs[0].problem_arguments))
    lines.append("")
    lines += [line for _, line in runs[0].echo]
    lines.append("")
    banked = max(run.banked for run in runs)
    if lost == 0:
        lines.append("Elapsed time = %.3f s, number of source particles = %d, maximum number of banked particles"
                     " = %d" % (sum(run.elapsed for run in runs), total, banked))
    else:
        lines.append("Elapsed time = %.3f s, number of source particles: %d entered, %d lost. Maximum number of"
                     " banked particles = %d" % (sum(run.elapsed for run in runs), total, lost, banked))
    rows = merged_cell_rows(runs, float(total))
    if rows:
        def text(v, form):
            return "--" if v is None else form % v

        lines += ["", "",
                  "%s over all %d histories (errors: one standard deviation, from the spread of the runs)" %
                  (MERGED_CELL_TABLE, total), "",
                  "%5s %15s   %18s   %16s   %18s   %16s" % ("", "Cell ID", "absorbed energy", "error",
                                                          "absorbed dose (Gy)", "error")]
        for k, (label, energy, dose) in enumerate(rows):
            lines.append("%5d %15s   %18s   %16s   %18s   %16s" %
                         (k + 1, label, text(energy[0], "%.9e"), text(energy[1], "%.9e"), text(dose[0], "%.9e"),
                          text(dose[1], "%.9e")))
        lines += ["", "", MERGED_CELL_SQUARES + " (cell, sum over the runs of A^2/H for the energy and the dose):"]
        for label, energy, dose in rows:
            lines.append("%s %s %s" % (label, text(energy[2], "%.17g"), text(dose[2], "%.17g")))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def check_given_once(folders):
    """A folder given twice, under any of its names, is named with both."""
    seen = {}
    for folder in folders:
        real = os.path.realpath(folder)
        if real in seen:
            raise MergeError("%s is given twice (as %s and as %s)" % (os.path.normpath(folder), seen[real], folder))
        seen[real] = folder


def merge(folders, output):
    check_given_once(folders)
    runs = [Run(folder) for folder in folders]
    check_same_problem(runs)
    notes = check_independent_streams(runs)
    per_source = runs[0].per_source
    names = tally_files(runs[0])
    check_same_tally_files(runs, names)
    if not names and not runs[0].cells[0]:
        raise MergeError("%s holds no tally file and no cell table to merge" % runs[0].folder)
    histories = [run.histories for run in runs]
    merged = {}
    for name in names:
        tables = [TallyTable(os.path.join(run.folder, name)) for run in runs]
        check_same_binning(name, runs, tables)
        merged[name] = merge_tables(tables, histories, per_source)

    base = os.path.basename(os.path.normpath(output))
    if not base.startswith("Files_") or len(base) == len("Files_"):
        raise MergeError("the merged folder must be named Files_<name> (it holds the record <name>)")
    if os.path.realpath(output) in [os.path.realpath(r.folder) for r in runs]:
        raise MergeError("the merged folder %s is one of the folders to merge" % output)
    if os.path.exists(output) and (not os.path.isdir(output) or os.listdir(output)):
        raise MergeError("%s exists and is not an empty folder" % output)
    os.makedirs(output, exist_ok=True)
    for name, text in merged.items():
        with open(os.path.join(output, name), "w") as f:
            f.write(text)
    arguments = [os.path.basename(sys.argv[0]), "-o", output] + list(folders)
    write_record(os.path.join(output, base[len("Files_"):]), runs, arguments)
    return runs, names, notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", help="result folders Files_<output name>/ of the runs")
    parser.add_argument("-o", "--output", required=True, help="the merged folder, Files_<name>")
    args = parser.parse_args()
    try:
        runs, names, notes = merge(args.folders, args.output)
    except (MergeError, OSError, ValueError) as e:
        fail(str(e))
    for note in notes:
        sys.stderr.write("merge_results.py: %s\n" % note)
    total = sum(run.histories for run in runs)
    print("Merged %d runs, %d histories: %d tally files%s into %s" %
          (sum(len(r.seeds) for r in runs), total, len(names),
           " and the cell table" if runs[0].cells[0] else "", args.output))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The figures of the manual's worked examples (docs/manual.md, section 13).

Runs each example of examples/ as the manual says (seed 123, the example's own
number of histories, @0 200 for xray_tube_program.txt), reads its output file
and tally files, and computes every figure that section 13 quotes from the
run. The figures of an example sit in the manual between the lines

    <!-- figures: NAME -->
    ...
    <!-- end figures -->

  scripts/example_figures.py            print the figures
  scripts/example_figures.py --write    rewrite those blocks of the manual and the README whole
  scripts/example_figures.py --check    compare the manual's and the README's figures with the run
  scripts/example_figures.py --readme   run the README's first-run command as it is
                                        written and compare its figures with both

The README quotes the figures of its first run in a block of the same form.
--readme takes the README's first indented command that runs
build/bin/Trenqual on an example, and runs it word for word in a folder laid
out as the repository (build/bin/ is the program's folder, examples/ holds
the example, ../shared/data/endf is the ENDF folder), so that a command that
no longer runs, or runs another example, fails.

--check prints one row per figure and exits with status 1 when a figure
drifted: a statistical figure differs from the run's by 4 combined standard
errors or more (both the manual's and today's value come from runs of the
same size, so the combined error is sqrt(2) times the run's, plus half a unit
of the last digit printed), a deterministic one (a history count, a bin, a
line the input's program writes) differs at all, or the block's words are not
those the script writes. A statistical figure within that bound but not the
one the run gives is marked "changed"; with --exact a "changed" figure of the
manual fails too ("CHANGED"). The manual's figures repeat to the last digit
on a build of the kind they were made with (the same program and data on an
x86-64 build that fuses no multiplication with an addition, manual 13), so
--exact catches any change of the histories there, and the CTest tests give
it on such a build; on another kind of build some histories go another way
and the figures agree only within their statistics. The README quotes its first
run's figures with their errors, in a block of its own words
(README_TEMPLATES): they are compared within the statistics only, so that
they hold on any build. The runs do not depend on the number of workers
from two on (each history draws from its own stream; one worker adds the
energies of a sum in another order, which may move its last digit), so the
default is one per core, at least two.

Options: --program (default $TQ_BUILD_DIR/bin/Trenqual, else build/bin/Trenqual),
--endf (default $TQ_SHARED_DATA/endf, else ../shared/data/endf), --workers
(default $TQ_WORKERS, else the number of cores), --exact, --manual, --readme-file,
--only NAME[,NAME],
--keep FOLDER (run there and keep the results; default a temporary folder).
"""
import argparse
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEED = 123
SIGMAS = 4.0


# ---------------------------------------------------------------- figures


class Figure:
    """One number of the manual: its text, and for a statistical figure its
    value and standard error (sigma None: deterministic, compared as text)."""

    def __init__(self, text, value=None, sigma=None):
        self.text = text
        self.value = value
        self.sigma = sigma


def fixed(value, digits, sigma=None):
    return Figure(f"{value:.{digits}f}", value, sigma)


def count(value, sigma=None):
    return Figure(f"{int(round(value))}", value, sigma)


def exact(text):
    return Figure(str(text))


SUPERSCRIPT = str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹")
PLAIN = str.maketrans("⁻⁰¹²³⁴⁵⁶⁷⁸⁹−", "-0123456789-")


def sci(value, digits, sigma=None):
    """1.4 × 10⁻⁵ (digits after the point of the mantissa)."""
    exponent = math.floor(math.log10(abs(value))) if value else 0
    mantissa = value / 10**exponent
    if round(mantissa, digits) >= 10:
        exponent += 1
        mantissa = value / 10**exponent
    return Figure(f"{mantissa:.{digits}f} × 10{str(exponent).translate(SUPERSCRIPT)}", value, sigma)


def error_of(error, share=0.25):
    """A printed standard error as a figure: its own uncertainty taken as a
    quarter of it (errors from counts) or more (errors from a few runs)."""
    return error * share


def with_error(name, value, sigma, digits, share=0.25):
    """A figure and its printed standard error, named name and "s" + name."""
    return {name: fixed(value, digits, sigma), "s" + name: fixed(sigma, digits, error_of(sigma, share))}


def parse_number(text):
    """The value and half the unit of the last printed digit of a figure."""
    text = text.translate(PLAIN).replace(",", "").strip()
    match = re.fullmatch(r"(-?\d+(?:\.(\d+))?)(?: × 10(-?\d+))?", text)
    if not match:
        raise ValueError(f"not a number: {text!r}")
    exponent = int(match.group(3) or 0)
    decimals = len(match.group(2) or "")
    return float(match.group(1)) * 10**exponent, 0.5 * 10 ** (exponent - decimals)


# ---------------------------------------------------------------- results


def read_tally(path):
    """A tally file as a list of dicts (header names), numbers as floats."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, map(float, line.split("\t")))) for line in lines[1:] if line.strip()]


def column_sum(rows, column, keep=lambda row: True):
    """The sum of a column over the bins kept, and its standard error from the
    bins' RelSDev (bins taken as independent)."""
    total, variance = 0.0, 0.0
    for row in rows:
        if keep(row):
            total += row[column]
            variance += (row[column] * row["RelSDev"]) ** 2
    return total, math.sqrt(variance)


def summary(text):
    """The run summary of an output file."""
    result = {"histories": int(re.search(r"number of source particles = (\d+)", text).group(1))}
    match = re.search(r"absorbed or scattered = (\d+) \(([\d.]+) %\)", text)
    if match:
        result["interacted"] = int(match.group(1))
    match = re.search(r"Absorbed energy = ([\d.eE+-]+) \S+ \(([\d.eE+-]+) %\)", text)
    if match:
        result["absorbed"] = float(match.group(1))
        result["absorbed %"] = float(match.group(2))
    return result


ROW = re.compile(
    r"^ (\S.*?)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S.*?)\s+(\d+)\s+(\S+)\s+(\S+)\s*$"
)
EVENT_ONLY = re.compile(r"^\s{20,}(\S.*?)\s+(\d+)\s+(\S+)\s+(\S+)\s*$")


def interaction_tables(text):
    """The first photon and electron tables of the text: {"photon": {"creation":
    {name: (N, weight, energy, N all, weight all, energy all)}, "events":
    {name: (N, weight, energy)}}, "electron": ...}."""
    tables, kind = {}, None
    for line in text.splitlines():
        header = re.match(r"^ (photon|electron) creation", line)
        if header:
            kind = header.group(1)
            if kind in tables:
                break
            tables[kind] = {"creation": {}, "events": {}}
            continue
        if kind is None:
            continue
        match = ROW.match(line)
        if match:
            numbers = match.groups()
            tables[kind]["creation"][numbers[0]] = tuple(float(x) for x in numbers[1:7])
            tables[kind]["events"][numbers[7]] = tuple(float(x) for x in numbers[8:11])
            continue
        match = EVENT_ONLY.match(line)
        if match:
            tables[kind]["events"][match.group(1)] = tuple(float(x) for x in match.groups()[1:])
    return tables


def binomial(k, n):
    p = k / n
    return p, math.sqrt(max(p * (1 - p), 1.0 / n) / n)


def poisson(k, n):
    return k / n, math.sqrt(max(k, 1)) / n


def ratio_error(a, sa, b, sb):
    r = a / b
    return r, abs(r) * math.hypot(sa / a if a else 0, sb / b if b else 0)


def half_height_bin(rows, low, high):
    """The first bin above the Compton maximum (the highest bin with upper
    edge in (low, high]) whose count is below half of the maximum's."""
    width = rows[1]["E"] - rows[0]["E"]
    region = [r for r in rows if low < r["E"] <= high]
    peak = max(region, key=lambda r: r["N"])
    below = next(r for r in region[region.index(peak) :] if r["N"] < 0.5 * peak["N"])
    return f"{below['E'] - width:g}-{below['E']:g}"


# ---------------------------------------------------------------- runs


class Runner:
    def __init__(self, program, endf, workers, folder):
        self.program, self.endf, self.workers, self.folder = program, endf, workers, folder

    def run(self, name, extra=(), tag="", tasks=None):
        """Runs examples/NAME.txt in its own folder; returns (output text, result folder)."""
        folder = os.path.join(self.folder, name + tag)
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        os.makedirs(folder)
        shutil.copy(os.path.join(ROOT, "examples", name + ".txt"), folder)
        command = [self.program, "in", name + ".txt", "dir", self.endf, "tasks", str(tasks or self.workers)]
        command += list(extra)
        started = time.time()
        done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.exit(f"{name}{tag}: {' '.join(command)} failed ({done.returncode}):\n{done.stdout[-3000:]}")
        self.log(f"{name}{tag}: {time.time() - started:.1f} s")
        with open(os.path.join(folder, name + "_out.txt"), encoding="utf-8") as f:
            return f.read(), os.path.join(folder, f"Files_{name}_out.txt")

    @staticmethod
    def log(text):
        print(text, file=sys.stderr, flush=True)


README_RUN = re.compile(r"^    (build/bin/Trenqual in examples/(\w+)\.txt\b.*)$", re.M)


def readme_first_run(readme):
    """The README's first-run command and the example it runs."""
    with open(readme, encoding="utf-8") as f:
        match = README_RUN.search(f.read())
    if not match:
        sys.exit(f"{readme}: no indented command 'build/bin/Trenqual in examples/NAME.txt ...'")
    if match.group(2) not in EXAMPLES:
        sys.exit(f"{readme}: the first run's example {match.group(2)} has no figures ({', '.join(EXAMPLES)})")
    return match.group(1), match.group(2)


class ReadmeRunner(Runner):
    """Runs the README's command as it is written, from a copy of the
    repository's layout, in place of the example's own command."""

    def __init__(self, program, endf, folder, command, name):
        super().__init__(program, endf, 0, folder)
        self.command, self.name = command, name

    def run(self, name, extra=(), tag="", tasks=None):
        if (name, tuple(extra), tag) != (self.name, (), ""):
            sys.exit(f"the README's first run is not the manual's run of {name}")
        repository = os.path.join(self.folder, "repository")
        for made in (repository, os.path.join(self.folder, "shared")):
            shutil.rmtree(made, ignore_errors=True)
        os.makedirs(os.path.join(repository, "build"))
        os.makedirs(os.path.join(repository, "examples"))
        os.makedirs(os.path.join(self.folder, "shared", "data"))
        os.symlink(os.path.dirname(self.program), os.path.join(repository, "build", "bin"))
        os.symlink(self.endf, os.path.join(self.folder, "shared", "data", "endf"))
        shutil.copy(os.path.join(ROOT, "examples", name + ".txt"), os.path.join(repository, "examples"))
        started = time.time()
        done = subprocess.run(
            ["bash", "-c", self.command], cwd=repository, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
        )
        if done.returncode != 0:
            sys.exit(f"README: {self.command} failed ({done.returncode}):\n{done.stdout[-3000:]}")
        self.log(f"README: {self.command}: {time.time() - started:.1f} s")
        examples = os.path.join(repository, "examples")
        with open(os.path.join(examples, name + "_out.txt"), encoding="utf-8") as f:
            return f.read(), os.path.join(examples, f"Files_{name}_out.txt")


# ---------------------------------------------------------------- examples
# Each returns (figures, template): the template is the block's text with
# {name} where each figure goes.


def lead_attenuation(runner):
    text, files = runner.run("lead_attenuation")
    n = summary(text)["histories"]
    s = summary(text)
    energy = 662.0
    all_rows = read_tally(os.path.join(files, "PTALLY1_E.txt"))
    uncollided = read_tally(os.path.join(files, "PTALLY2_E2.txt"))[0]["N"]
    p, sp = binomial(uncollided, n)
    interacted, si = binomial(s["interacted"], n)
    trans, strans = binomial(sum(r["N"] for r in all_rows), n)  # at most one photon a history
    flux, sflux = column_sum(all_rows, "E_flux")
    flux, sflux = flux / n, sflux / n
    buildup, sbuildup = ratio_error(trans, strans, p, sp)
    ebuild, sebuild = ratio_error(flux, sflux, p * energy, sp * energy)
    k1, sk1 = poisson(sum(r["N"] for r in all_rows if r["E"] == 80), n)
    k2, sk2 = poisson(sum(r["N"] for r in all_rows if r["E"] == 90), n)
    reference = 0.2875  # exp(-mu x), ENDF/B-VIII.1 (the table below the block)
    figures = {
        "histories": exact(n),
        "N": count(uncollided, sp * n),
        **with_error("p", p, sp, 4),
        "interacted": fixed(interacted, 4, si),
        "trans": fixed(trans, 4, strans),
        "buildup": fixed(buildup, 2, sbuildup),
        "flux": fixed(flux, 1, sflux),
        "ebuild": fixed(ebuild, 2, sebuild),
        "k1": fixed(k1, 4, sk1),
        "k2": fixed(k2, 5, sk2),
        "dev": fixed(abs(p - reference) / sp, 1, 1.0),
    }
    template = """\
Figures of the run ({histories} histories, per source photon):

| quantity | the run |
| --- | --- |
| uncollided transmission (`PTALLY2_E2.txt`: N = {N}) | {p} ± {sp} |
| photons that interacted in the layer (output file: "absorbed or scattered") | {interacted} |
| all transmitted photons (sum of N in `PTALLY1_E.txt`) | {trans} |
| number build-up factor: transmitted / uncollided | {buildup} |
| energy transmitted (sum of `E_flux`) | {flux} keV |
| energy build-up factor: energy transmitted / (uncollided × 662 keV) | {ebuild} |
| lead K x-rays, bins (70, 80] and (80, 90] keV | {k1}, {k2} |

The uncollided transmission is {dev} σ from exp(-μx) of the cross sections
the program uses (below)."""
    return figures, template


def aluminium_depth_dose(runner):
    density, spacing = 2.699, 0.01
    seeds = range(1, 7)

    def one(text, files):
        s = summary(text)
        n = s["histories"]
        planes = []
        for name in os.listdir(files):
            match = re.fullmatch(r"ETALLY1_(\d+)\(([\d.]+)\)_E\.txt", name)
            if match:
                row = read_tally(os.path.join(files, name))[0]
                planes.append((int(match.group(1)), float(match.group(2)), row["N"] / n, row["E_flux"] / n))
        planes.sort()
        z = [p[1] for p in planes]
        number = [p[2] for p in planes]
        flux = [p[3] for p in planes]
        flux[0] += 1.0  # the incident beam starts on the first plane
        deposit = [(flux[i] - flux[i + 1]) / (density * spacing) for i in range(len(flux) - 1)]
        top = max(range(len(deposit)), key=lambda i: deposit[i])
        fit = [(zi, ni) for zi, ni in zip(z, number) if 0.08 - 1e-9 <= zi <= 0.12 + 1e-9]
        mz = sum(f[0] for f in fit) / len(fit)
        mn = sum(f[1] for f in fit) / len(fit)
        slope = sum((f[0] - mz) * (f[1] - mn) for f in fit) / sum((f[0] - mz) ** 2 for f in fit)
        deepest = max(zi for zi, ni in zip(z, number) if ni != 0)
        tables = interaction_tables(text)
        photons_out = tables["photon"]["events"]["escape"][2]
        return {
            "n": n,
            "back": -number[0],
            "eback": -planes[0][3],
            "first": deposit[0],
            "top": deposit[top],
            "topat": (z[top], z[top + 1]),
            "range": mz - mn / slope,
            "deepest": deepest,
            "photons": photons_out,
            "absorbed": s["absorbed"],
            "absorbed %": s["absorbed %"],
        }

    main = one(*runner.run("aluminium_depth_dose"))
    with concurrent.futures.ThreadPoolExecutor(max(1, runner.workers)) as pool:
        jobs = [pool.submit(runner.run, "aluminium_depth_dose", ("seed", str(seed)), f"_seed{seed}", 1) for seed in seeds]
        others = [one(*job.result()) for job in jobs]

    def spread(key):
        values = [o[key] for o in others]
        mean = sum(values) / len(values)
        return math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))

    share = 1 / math.sqrt(2 * (len(others) - 1))  # the relative error of a spread of six
    n = main["n"]
    balance = main["absorbed"] / n - (1 - main["eback"] - main["photons"])
    figures = {
        "histories": exact(n),
        **with_error("back", main["back"], spread("back"), 3, share),
        **with_error("eback", main["eback"], spread("eback"), 3, share),
        **with_error("first", main["first"], spread("first"), 2, share),
        **with_error("top", main["top"], spread("top"), 2, share),
        "topfrom": exact(f"{10 * main['topat'][0]:g}"),
        "topto": exact(f"{10 * main['topat'][1]:g}"),
        **with_error("range", main["range"], spread("range"), 3, share),
        "rangeg": fixed(main["range"] * density, 2, spread("range") * density),
        "deepest": exact(f"{main['deepest']:.2f}"),
        "deepmin": exact(f"{min(o['deepest'] for o in others):.2f}"),
        "deepmax": exact(f"{max(o['deepest'] for o in others):.2f}"),
        "eback4": fixed(main["eback"], 4, spread("eback")),
        "kept": fixed(1 - main["eback"], 4, spread("eback")),
        "photons": fixed(main["photons"], 4, max(spread("photons"), 1e-4)),
        "absorbed": fixed(main["absorbed"] / n, 4, spread("eback")),
        "absorbedtotal": fixed(main["absorbed"], 1, spread("eback") * n),
        "absorbedpc": fixed(main["absorbed %"], 2, 100 * spread("eback")),
        "balance": exact(f"{abs(balance):.1e}" if abs(balance) >= 5e-5 else "less than 0.0001"),
    }
    template = """\
Figures of the run ({histories} histories, per source electron). The errors
come from six further runs with seeds 1 to 6 (one worker each): they are the
spread of one run of this size.

| quantity | the run |
| --- | --- |
| electrons backscattered (first plane, N) | {back} ± {sback} |
| energy backscattered by electrons (first plane, `E_flux`) | {eback} ± {seback} MeV |
| deposit in the first 0.1 mm | {first} ± {sfirst} MeV cm²/g |
| largest deposit, between {topfrom} and {topto} mm | {top} ± {stop} MeV cm²/g |
| extrapolated range of the transmission curve (straight line through the planes at 0.8-1.2 mm to N = 0) | {range} ± {srange} cm = {rangeg} g/cm² |
| deepest plane crossed | {deepest} cm ({deepmin} - {deepmax} cm in the six further runs) |
| energy balance: the energy electrons do not carry back (1 - {eback4} MeV = {kept} MeV) less the photons leaving ({photons} MeV, "escape" of the photon table) | {absorbed} MeV absorbed: the output file's "Absorbed energy = {absorbedtotal} MeV ({absorbedpc} %)" over the histories; they differ by {balance} MeV |"""
    return figures, template


def nai_detector(runner):
    text, files = runner.run("nai_detector")
    s = summary(text)
    n = s["histories"]
    rows = read_tally(os.path.join(files, "PulseHeight.txt"))
    interacted, si = binomial(s["interacted"], n)
    peak_n = next(r["N"] for r in rows if r["E"] == 665)
    peak, speak = binomial(peak_n, n)
    total_n = sum(r["N"] for r in rows)
    total, stotal = binomial(total_n, n)
    ptt, sptt = binomial(peak_n, total_n)
    e1, se1 = poisson(next(r["N"] for r in rows if r["E"] == 630), n)
    e2, se2 = poisson(next(r["N"] for r in rows if r["E"] == 635), n)
    figures = {
        "histories": exact(n),
        **with_error("interacted", interacted, si, 4),
        **with_error("peak", peak, speak, 4),
        "total": fixed(total, 4, stotal),
        "ptt": fixed(ptt, 3, sptt),
        "e1": fixed(e1, 5, se1),
        "e2": fixed(e2, 5, se2),
        "edge": exact(half_height_bin(rows, 400, 500)),
    }
    template = """\
Figures of the run ({histories} histories, per source photon):

| quantity | the run |
| --- | --- |
| photons that interact ("absorbed or scattered" in the output file) | {interacted} ± {sinteracted} |
| full-energy peak, bin (660, 665] keV (intrinsic peak efficiency) | {peak} ± {speak} |
| histories with a deposit (sum of N) | {total} |
| peak-to-total ratio | {ptt} |
| iodine K x-ray escape peaks, bins (625, 630] and (630, 635] keV | {e1}, {e2} |
| Compton edge: the first 5 keV bin below half the height of the Compton maximum (the highest bin of 400-500 keV) | {edge} keV |"""
    return figures, template


def positron_annihilation(runner):
    text, files = runner.run("positron_annihilation")
    s = summary(text)
    n = s["histories"]
    tables = interaction_tables(text)
    annihilations = tables["electron"]["events"]["p-annihilation"][0]
    made = tables["photon"]["creation"]["p-annihilation"][3]
    escapes = tables["electron"]["events"]["escape"][0]
    front = read_tally(os.path.join(files, "PTALLY1_E.txt"))
    back = read_tally(os.path.join(files, "PTALLY2_E.txt"))

    def line511(rows):
        row = next(r for r in rows if abs(r["E"] - 0.515) < 1e-9)
        return row["N"] / n, row["N"] * row["RelSDev"] / n

    pa, spa = binomial(annihilations, n)
    pm, spm = poisson(made, n)
    pe, spe = binomial(escapes, n)
    pf, spf = line511(front)
    pb, spb = line511(back)
    both, sboth = pf + pb, math.hypot(spf, spb)
    share, sshare = ratio_error(both, sboth, pm, spm)
    figures = {
        "histories": exact(n),
        **with_error("ann", pa, spa, 3),
        "made": fixed(pm, 3, spm),
        "left": fixed(1 - pa, 3, spa),
        **with_error("esc", pe, spe, 3),
        **with_error("front", pf, spf, 3),
        **with_error("back", pb, spb, 3),
        "both": fixed(both, 3, sboth),
        "share": fixed(100 * share, 1, 100 * sshare),
    }
    template = """\
Figures of the run ({histories} histories, per source positron):

| quantity | the run |
| --- | --- |
| positrons annihilating in the layer ("p-annihilation" events in the electron table) | {ann} ± {sann} |
| annihilation photons made ("p-annihilation" in the photon table) | {made} |
| positrons leaving the layer (1 - those annihilating) | {left} |
| electrons and positrons leaving the layer ("escape" in the electron table: the positrons and the electrons they set moving) | {esc} ± {sesc} |
| 511 keV photons leaving through the front | {front} ± {sfront} |
| 511 keV photons leaving through the back | {back} ± {sback} |
| 511 keV photons leaving without a collision, both faces | {both} = {share} % of those made |"""
    return figures, template


def aluminium_layer(runner):
    text, files = runner.run("aluminium_layer")
    n = summary(text)["histories"]
    rows = read_tally(os.path.join(files, "ETALLY1_E.txt"))
    back = -sum(r["N"] for r in rows)
    energy, senergy = column_sum(rows, "E_flux")
    p, sp = binomial(back, n)
    figures = {
        "histories": exact(n),
        "back": count(back, sp * n),
        "sback": count(sp * n, error_of(sp * n)),
        **with_error("p", p, sp, 3),
        "energy": fixed(-energy / n, 3, senergy / n),
        "senergy": fixed(senergy / n, 3, error_of(senergy / n)),
        "mean": fixed(-energy / back, 2, senergy / back),
    }
    template = """\
Figures of the run ({histories} histories): {back} electrons came back,
{p} ± {sp} per source electron, carrying {energy} MeV per source electron
({mean} MeV on average)."""
    return figures, template


def xray_tube_program(runner):
    text, files = runner.run("xray_tube_program", ("@0", "200"))
    n = summary(text)["histories"]
    written = text.split('Directives written by user program "tube":', 1)[1].split("\n")[1:]
    written = [line for line in written if line.strip()]
    end = next(i for i, line in enumerate(written) if not re.fullmatch(r"(N )?[\d.eE+-]+( [\d.eE+-]+)?", line.strip()))
    written = written[:end]
    tables = interaction_tables(text)
    mean_source = tables["photon"]["creation"]["source"][2]
    rows = read_tally(os.path.join(files, "PTALLY1_E.txt"))
    # at most one photon of a history crosses the far face: binomial errors
    through, sthrough = binomial(sum(r["N"] for r in rows), n)
    hard, shard = binomial(sum(r["N"] for r in rows if 80 < r["E"] <= 150), n)
    soft, ssoft = binomial(sum(r["N"] for r in rows if 15 < r["E"] <= 20), n)
    flux, sflux = column_sum(rows, "E_flux")
    mean, smean = ratio_error(flux, sflux, through * n, sthrough * n)
    figures = {
        "lines": exact(len(written)),
        "l1": exact(written[0].strip()),
        "l2": exact(written[1].strip()),
        "l3": exact(written[2].strip()),
        "llast": exact(written[-1].strip()),
        "histories": exact(f"{n:,}"),
        "source": fixed(mean_source, 2, 0.1),  # about the spectrum's spread (30 keV) over sqrt(N), rounded up
        **with_error("through", through, sthrough, 4),
        **with_error("hard", hard, shard, 4),
        "soft": fixed(soft, 4, ssoft),
        "mean": fixed(mean, 1, smean),
    }
    template = """\
The output file shows the {lines} lines the program wrote (`{l1}`, `{l2}`,
`{l3}`, ..., `{llast}`) behind the `PROGRAM` block.
Figures of the run ({histories} photons, per source photon):

| quantity | the run |
| --- | --- |
| mean source energy (summary's source energy per photon) | {source} keV |
| photons through the filter | {through} ± {sthrough} |
| photons through the filter, 80 - 150 keV | {hard} ± {shard} |
| photons through the filter, 15 - 20 keV | {soft} |
| mean energy of the photons through the filter | {mean} keV |"""
    return figures, template


def nai_detector_cells(runner):
    text, files = runner.run("nai_detector_cells")
    n = summary(text)["histories"]
    source = 662.0
    with open(os.path.join(files, "nai_detector_cells_out_cellInteractionStats.txt"), encoding="utf-8") as f:
        stats = f.read()
    crystal = interaction_tables(stats.split("(2) Interaction statistics", 1)[0])
    entry = crystal["photon"]["creation"]["source entry"][0]
    escape = crystal["photon"]["events"]["source escape"][0]
    cells = {}
    for line in text.split("Cell materials, volumes and masses", 1)[1].split("Coordinate planes", 1)[0].splitlines():
        parts = line.split()
        if len(parts) == 11 and parts[0].isdigit():
            cells[int(parts[1])] = {"volume": float(parts[5]), "svolume": float(parts[6]), "mass": float(parts[8])}
    absorbed, dose = {}, {}
    activity = text.split("Electron activity in each cell", 1)[1].split("Overall interaction statistics", 1)[0]
    for line in activity.splitlines():
        parts = line.split()
        if len(parts) == 10 and parts[0].isdigit():
            absorbed[int(parts[1])] = float(parts[8])
            dose[int(parts[1])] = float(parts[9]) if parts[9] != "--" else None
    collisions = {}
    photons = text.split("Photon activity in each cell", 1)[1].split("Electron activity", 1)[0]
    for line in photons.splitlines():
        parts = line.split()
        if len(parts) == 8 and parts[0].isdigit():
            collisions[int(parts[1])] = float(parts[6])
    entry2 = read_tally(os.path.join(files, "PCELL_ENTRY1_E2.txt"))[0]["N"]
    leaving = read_tally(os.path.join(files, "CELL_ENTRY2_E3.txt"))[0]
    overall = interaction_tables(text.split("Overall interaction statistics", 1)[1])
    escapes = overall["photon"]["events"]["escape"][0]
    rows = read_tally(os.path.join(files, "PulseHeight_C1.txt"))
    pe, spe = binomial(entry, n)
    pi, spi = binomial(entry - escape, n)
    total_n = sum(r["N"] for r in rows)
    pt, spt = binomial(total_n, n)
    peak_n = next(r["N"] for r in rows if r["E"] == 665)
    pk, spk = binomial(peak_n, n)
    intrinsic, sintrinsic = binomial(peak_n, entry)
    ptt, sptt = binomial(peak_n, total_n)
    x1, sx1 = poisson(next(r["N"] for r in rows if r["E"] == 630), n)
    x2, sx2 = poisson(next(r["N"] for r in rows if r["E"] == 635), n)
    e_crystal, se_crystal = column_sum(rows, "E_absorbed")
    e_can = absorbed[2]
    se_can = e_can / math.sqrt(max(collisions[2], 1))  # roughly: one deposit per collision
    e_out = leaving["E_flux"]
    se_out = e_out * leaving["RelSDev"]
    balance = (e_out + absorbed[1] + absorbed[2]) / n
    dose_sum = sum(r["dose"] for r in rows)
    ref_entry, ref_interact = 0.032424, 0.020224  # the analytic integrals (the table below the block)
    figures = {
        "histories": exact(n),
        **with_error("v1", cells[1]["volume"], cells[1]["svolume"], 3),
        **with_error("v2", cells[2]["volume"], cells[2]["svolume"], 3),
        **with_error("v3", cells[3]["volume"], cells[3]["svolume"], 2),
        "m1": fixed(cells[1]["mass"] / 1000, 5, cells[1]["svolume"] * 3.67 / 1000),
        "m2": fixed(cells[2]["mass"] / 1000, 6, cells[2]["svolume"] * 2.699 / 1000),
        **with_error("entry", pe, spe, 6),
        "more": count(entry2 - entry, math.sqrt(max(entry2 - entry, 1))),
        **with_error("interact", pi, spi, 6),
        "total": fixed(pt, 6, spt),
        **with_error("peak", pk, spk, 6),
        "intrinsic": fixed(intrinsic, 3, sintrinsic),
        "ptt": fixed(ptt, 3, sptt),
        "x1": sci(x1, 1, sx1),
        "x2": sci(x2, 1, sx2),
        "edge": exact(half_height_bin(rows, 400, 500)),
        "ecrystal": fixed(absorbed[1] / n, 3, se_crystal / n),
        "ecan": fixed(e_can / n, 4, se_can / n),
        "eout": fixed(e_out / n, 2, se_out / n),
        "balance": exact(f"{balance:.3f}" + (" keV, the source energy, to 10 digits" if abs(balance - source) < 1e-7 * source else " keV")),
        "nout": count(leaving["N"], math.sqrt(leaving["N"] * (1 - leaving["N"] / n))),
        "same": exact("the number" if leaving["N"] == escapes else f"not the number ({int(escapes)})"),
        "d1": sci(dose[1], 4, dose[1] * se_crystal / absorbed[1]),
        "d2": sci(dose[2], 4, dose[2] * se_can / e_can),
        "dsum": sci(dose_sum, 4, dose[1] * se_crystal / absorbed[1]),
        "dev1": fixed(abs(pe - ref_entry) / spe, 1, 1.0),
        "pc1": fixed(100 * abs(pe - ref_entry) / ref_entry, 2, 100 * spe / ref_entry),
        "dev2": fixed(abs(pi - ref_interact) / spi, 1, 1.0),
        "pc2": fixed(100 * abs(pi - ref_interact) / ref_interact, 2, 100 * spi / ref_interact),
    }
    template = """\
Figures of the run ({histories} histories, per source photon over the whole
sphere of emission):

| quantity | the run |
| --- | --- |
| volume of the crystal, the can and the world (cell table) | {v1} ± {sv1}, {v2} ± {sv2}, {v3} ± {sv3} cm³ |
| mass of the crystal and the can (cell table) | {m1} kg, {m2} kg |
| photons entering the crystal unscattered ("source entry" of cell 1 in the cell statistics file; `PCELL_ENTRY1_E2.txt`, 661 - 662 keV, counts {more} more: photons scattered in the can with no loss of energy, coherently, or with less than 1 keV) | {entry} ± {sentry} |
| source photons that interact in the crystal (those entering less its "source escape") | {interact} ± {sinteract} |
| histories with a deposit in the crystal (sum of N) | {total} |
| full-energy peak, bin (660, 665] keV: absolute peak efficiency | {peak} ± {speak} |
| peak per unscattered photon entering (intrinsic peak efficiency); peak-to-total | {intrinsic}; {ptt} |
| iodine K x-ray escape, bins (625, 630] and (630, 635] keV | {x1}, {x2} |
| Compton edge: the first 5 keV bin below half the height of the Compton maximum (the highest bin of 400-500 keV) | {edge} keV |
| energy absorbed in the crystal, in the can ("absorbed energy" of the electron activity table) | {ecrystal} keV, {ecan} keV |
| energy leaving the world (`E_flux` of `CELL_ENTRY2_E3.txt`) | {eout} keV; with the absorbed energies {balance}; N of the file, {nout}, is {same} of photon escapes of the interaction statistics |
| absorbed dose of the crystal, of the can, whole run (absorbed energy × 1.602 × 10⁻¹⁶ J/keV over the cell's mass) | {d1} Gy, {d2} Gy; the sum of the `dose` column of `PulseHeight_C1.txt`: {dsum} Gy |

The photons entering unscattered are {dev1} σ ({pc1} %) and those that
interact {dev2} σ ({pc2} %) from the analytic integrals below."""
    return figures, template


# The README's own words for the figures of its first run: each figure with
# its standard error, so that the quote holds on any build (manual 13).
README_TEMPLATES = {
    "aluminium_layer": """\
Figures of the run (2000 histories): {back} ± {sback} electrons came back,
{p} ± {sp} per source electron, carrying {energy} ± {senergy} MeV per source
electron ({mean} MeV on average). The errors are one standard deviation.
This version of the program built for x86-64 gives these figures to the
last digit on any machine; a build that fuses multiplications with
additions (ARM, -march=native) or another version of the program may give
others within the errors ([manual, 13](docs/manual.md#13-worked-examples)).""",
}


EXAMPLES = {
    "lead_attenuation": lead_attenuation,
    "aluminium_depth_dose": aluminium_depth_dose,
    "nai_detector": nai_detector,
    "positron_annihilation": positron_annihilation,
    "aluminium_layer": aluminium_layer,
    "xray_tube_program": xray_tube_program,
    "nai_detector_cells": nai_detector_cells,
}


# ---------------------------------------------------------------- the manual

BLOCK = re.compile(r"(<!-- figures: (\w+) -->\n)(.*?)\n?(<!-- end figures -->)", re.S)
FIELD = re.compile(r"\{(\w+)\}")


def render(figures, template):
    return FIELD.sub(lambda m: figures[m.group(1)].text, template)


def parse_block(template, text):
    """The manual's text of each figure of a block, or None when the words
    around the figures are not the template's."""
    pattern, last = "", 0
    for match in FIELD.finditer(template):
        pattern += re.escape(template[last : match.start()]) + f"(?P<{match.group(1)}>.+?)"
        last = match.end()
    pattern += re.escape(template[last:])
    found = re.fullmatch(pattern, text, re.S)
    return found.groupdict() if found else None


def compare(name, figures, template, block, exact=False):
    """Rows (example, figure, manual, run, limit, verdict) and whether all
    passed. exact: a statistical figure within its bound but not the run's
    fails as well."""
    rows, good = [], True
    if block is None:
        return [(name, "-", "no block", "-", "-", "DRIFT")], False
    texts = parse_block(template, block)
    if texts is None:
        return [(name, "-", "words differ from the script's", "-", "-", "DRIFT")], False
    for key, figure in figures.items():
        if key not in texts:
            continue  # a figure that this file's words do not quote
        manual = texts[key]
        if figure.sigma is None:
            ok = manual == figure.text
            rows.append((name, key, manual, figure.text, "exact", "ok" if ok else "DRIFT"))
        else:
            try:
                value, rounding = parse_number(manual)
            except ValueError:
                rows.append((name, key, manual, figure.text, "-", "DRIFT"))
                good = False
                continue
            limit = SIGMAS * math.sqrt(2) * figure.sigma + rounding
            ok = abs(value - figure.value) < limit
            # The same seed gives the same run: a figure within statistics that
            # is not the one the script writes today tells of a change (of the
            # program, or of the kind of build).
            verdict = "DRIFT"
            if ok and manual == figure.text:
                verdict = "ok"
            elif ok:
                verdict = "CHANGED" if exact else "changed"
                ok = not exact
            rows.append((name, key, manual, f"{figure.value:.6g}", f"±{limit:.2g}", verdict))
        good = good and ok
    return rows, good


def read_blocks(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text, {m.group(2): m.group(3) for m in BLOCK.finditer(text)}


def write_blocks(path, text, results, templates=None):
    """Rewrites the blocks of the examples run; templates: the file's own
    words for some of them (the README's)."""

    def replace(match):
        name = match.group(2)
        if name not in results:
            return match.group(0)
        figures, template = results[name]
        template = (templates or {}).get(name, template)
        return match.group(1) + render(figures, template) + "\n" + match.group(4)

    with open(path, "w", encoding="utf-8") as f:
        f.write(BLOCK.sub(replace, text))


def print_rows(rows):
    header = ("example", "figure", "manual", "run", "limit", "")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(6)]
    for row in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", action="store_true", help="rewrite the figures of the manual and the README")
    mode.add_argument("--check", action="store_true", help="compare the manual's and the README's figures with the runs")
    mode.add_argument("--readme", action="store_true", help="run the README's first-run command and compare its figures")
    build = os.environ.get("TQ_BUILD_DIR", os.path.join(ROOT, "build"))
    shared = os.environ.get("TQ_SHARED_DATA", os.path.join(ROOT, "..", "shared", "data"))
    parser.add_argument("--program", default=os.path.join(build, "bin", "Trenqual"))
    parser.add_argument("--endf", default=os.path.join(shared, "endf"))
    parser.add_argument("--workers", type=int, default=max(2, int(os.environ.get("TQ_WORKERS", os.cpu_count() or 1))))
    parser.add_argument("--exact", action="store_true",
                        help="the manual's statistical figures must be the run's to the last digit (a build of the "
                             "kind they were made with)")
    parser.add_argument("--manual", default=os.path.join(ROOT, "docs", "manual.md"))
    parser.add_argument("--readme-file", default=os.path.join(ROOT, "README.md"))
    parser.add_argument("--only", help="a comma list of examples (default all)")
    parser.add_argument("--keep", help="run in this folder and keep the results")
    args = parser.parse_args()

    if not os.access(args.program, os.X_OK):
        sys.exit(f"{args.program}: no such program (build it, or give --program or TQ_BUILD_DIR)")
    if not os.path.isdir(args.endf):
        sys.exit(f"{args.endf}: no such ENDF folder (give --endf or TQ_SHARED_DATA)")
    names = args.only.split(",") if args.only else list(EXAMPLES)
    for name in names:
        if name not in EXAMPLES:
            sys.exit(f"{name}: no such example ({', '.join(EXAMPLES)})")

    folder = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="tq_figures_")
    os.makedirs(folder, exist_ok=True)
    program, endf = os.path.abspath(args.program), os.path.abspath(args.endf)
    if args.readme:
        command, name = readme_first_run(args.readme_file)
        names = [name]
        runner = ReadmeRunner(program, endf, folder, command, name)
    else:
        runner = Runner(program, endf, args.workers, folder)
    started = time.time()
    try:
        results = {name: EXAMPLES[name](runner) for name in names}
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    manual, manual_blocks = read_blocks(args.manual)
    readme, readme_blocks = read_blocks(args.readme_file)

    if args.write:
        missing = [name for name in names if name not in manual_blocks]
        if missing:
            sys.exit(f"{args.manual}: no block <!-- figures: NAME --> for {', '.join(missing)}")
        write_blocks(args.manual, manual, results)
        write_blocks(args.readme_file, readme, results, README_TEMPLATES)
        print(f"{args.manual}: the figures of {len(names)} examples written ({time.time() - started:.0f} s)")
        return 0

    if not (args.check or args.readme):
        for name in names:
            print(f"<!-- figures: {name} -->\n{render(*results[name])}\n<!-- end figures -->\n")
        return 0

    # The manual holds the figures of every example; the README those of its
    # first run, which --readme requires, in its own words and within the
    # statistics.
    rows, good = [], True
    for name in names:
        example_rows, ok = compare(name, *results[name], manual_blocks.get(name), args.exact)
        rows += example_rows
        good = good and ok
        if name in readme_blocks or args.readme:
            figures, template = results[name]
            template = README_TEMPLATES.get(name, template)
            example_rows, ok = compare(f"{name} (README)", figures, template, readme_blocks.get(name))
            rows += example_rows
            good = good and ok
    print_rows(rows)
    drifts = sum(1 for r in rows if r[5] == "DRIFT")
    changed = sum(1 for r in rows if r[5] in ("changed", "CHANGED"))
    failing = sum(1 for r in rows if r[5] == "CHANGED")
    workers = "the README's workers" if args.readme else f"{args.workers} workers"
    print(
        f"{len(rows)} figures, {drifts} drifted, {changed} changed within statistics"
        f"{f' ({failing} of the manual failing: --exact)' if failing else ''}"
        f" ({time.time() - started:.0f} s, {workers})"
    )
    if failing:
        print("A figure of the manual that changed within its statistics tells of a change of the histories: of the "
              "program (write the figures again with --write) or of the kind of build (manual 13; compare without "
              "--exact).")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())

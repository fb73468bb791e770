"""The plot scripts' arithmetic on curves with known answers, and the plot
scripts run by a python3 that lacks matplotlib after the install script has
made the project's virtual environment.

    python3 -m unittest discover -s tests/scripts -p '*_test.py'
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(TOP, "scripts")
sys.path.insert(0, SCRIPTS)

import depth_dose  # noqa: E402


def grid(first, last, step):
    return [first + k * step for k in range(int(round((last - first) / step)) + 1)]


def piecewise(points):
    """The straight lines through (x, y) corners, as a function."""

    def value(x):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            if x0 <= x <= x1:
                return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
        return points[-1][1]

    return value


def erfc_edge(x):
    return 100.0 * 0.5 * math.erfc((x - 2.5) / 0.3)


def gaussian_bump(x):
    return 100.0 * math.exp(-0.5 * ((x - 1.3) / 0.5) ** 2)


# (name, dose of depth, depths, R100, R50, Rp); None: not defined (R50, Rp) or not checked
# (R100 of a peak that is not smooth: the parabola through the top points finds no true top).
DEPTH_DOSE_CASES = [
    # A build-up to 100 % at 1 cm, a straight fall to 0 at 3 cm: the tangent is the fall.
    ("straight fall to zero", piecewise([(0, 80), (1, 100), (3, 0), (4, 0)]), grid(0, 4, 0.05), None, 2.0, 3.0),
    # The same fall onto a level bremsstrahlung tail of 2 %: Rp where the fall meets it.
    ("level tail", piecewise([(0, 80), (1, 100), (3, 2), (5, 2)]), grid(0, 5, 0.05), None, 1.0 + 50.0 / 49.0, 3.0),
    # A tail that falls 1 % per cm from 4 % at 3 cm: Rp where the two lines meet.
    ("sloped tail", piecewise([(0, 80), (1, 100), (3, 4), (6, 1)]), grid(0, 6, 0.05), None, 1.0 + 50.0 / 48.0, 3.0),
    # An error-function edge of width 0.3 cm at 2.5 cm: the tangent at the inflection has the
    # slope 100 / (0.3 sqrt(pi)) and reaches zero 0.3 sqrt(pi) / 2 beyond the edge.
    ("error-function edge", erfc_edge, grid(0, 5, 0.01), None, 2.5, 2.5 + 0.3 * math.sqrt(math.pi) / 2.0),
    # A Gaussian peak: R100 at its centre (the parabola through its top), R50 at the half width.
    ("gaussian peak", gaussian_bump, grid(0, 3, 0.01), 1.3, 1.3 + 0.5 * math.sqrt(2.0 * math.log(2.0)), None),
    # A rising curve has no fall: neither R50 nor Rp.
    ("no fall", piecewise([(0, 10), (2, 100)]), grid(0, 2, 0.1), 2.0, None, None),
]


class DepthDoseFigures(unittest.TestCase):
    def test_r100_r50_rp_of_curves_with_known_answers(self):
        for name, dose, depths, r100, r50, rp in DEPTH_DOSE_CASES:
            with self.subTest(name):
                pdd, _ = depth_dose.percent_depth_dose([dose(x) for x in depths])
                figures = depth_dose.analyse_depth_dose(depths, pdd)
                if r100 is not None:
                    self.assertAlmostEqual(figures.r100, r100, delta=0.002)
                if r50 is None:
                    self.assertIsNone(figures.r50)
                else:
                    self.assertAlmostEqual(figures.r50, r50, delta=0.002)
                if rp is not None or r50 is None:
                    if rp is None:
                        self.assertIsNone(figures.rp)
                    else:
                        self.assertAlmostEqual(figures.rp, rp, delta=0.003)

    def test_noise_on_the_points_moves_the_figures_little(self):
        # 1 % noise (seeded) on the straight fall with its level tail.
        import random
        generator = random.Random(7)
        dose = piecewise([(0, 80), (1, 100), (3, 2), (5, 2)])
        depths = grid(0, 5, 0.1)
        pdd, _ = depth_dose.percent_depth_dose([dose(x) * (1.0 + 0.01 * generator.gauss(0, 1)) for x in depths])
        figures = depth_dose.analyse_depth_dose(depths, pdd)
        self.assertAlmostEqual(figures.r50, 1.0 + 50.0 / 49.0, delta=0.03)
        self.assertAlmostEqual(figures.rp, 3.0, delta=0.05)

    def test_percent_depth_dose_scales_the_errors_with_the_values(self):
        pdd, errors = depth_dose.percent_depth_dose([1.0, 4.0, 2.0], [0.1, 0.2, None])
        self.assertEqual(pdd, [25.0, 100.0, 50.0])
        self.assertEqual(errors, [2.5, 5.0, None])


BRACKETS = """Coordinate planes bracketing the cells

         Cell ID       xPlaneMin       xPlaneMax         yPlaneMin       yPlaneMax         zPlaneMin       zPlaneMax  
    1          1    -1.0000000e+01   1.0000000e+01    -1.0000000e+01   1.0000000e+01     0.0000000e+00   1.0000000e-01
    2          7    -1.0000000e+01   1.0000000e+01    -1.0000000e+01   1.0000000e+01     1.0000000e-01   2.5000000e-01
    3     Union2    -1.0000000e+01   1.0000000e+01    --               --                -1.0000000e+00   5.0000000e+00

Minimum and maximum coordinates
"""


class CellTables(unittest.TestCase):
    def test_bracketing_planes_per_cell_and_axis(self):
        planes = depth_dose.read_bracketing_planes("Input file:\n...\n" + BRACKETS)
        self.assertEqual(planes["1"][2], (0.0, 0.1))
        self.assertEqual(planes["7"][2], (0.1, 0.25))
        self.assertEqual(planes["Union2"][0], (-10.0, 10.0))
        self.assertIsNone(planes["Union2"][1])
        self.assertEqual(len(planes), 3)
        self.assertEqual(depth_dose.read_bracketing_planes("no such table"), {})

    def test_cell_lists(self):
        # A dash without a number on both sides is a label (refused later as no cell of the table), not a range.
        for text, labels in [("1-3", ["1", "2", "3"]), ("5,2-1", ["5", "2", "1"]), ("Union2, 4", ["Union2", "4"]),
                             ("-5", ["-5"]), ("5-", ["5-"])]:
            with self.subTest(text):
                self.assertEqual(depth_dose.parse_cell_list(text), labels)


class DetectorResolution(unittest.TestCase):
    def test_a_line_is_spread_to_the_width_of_the_resolution(self):
        # A line of 1000 counts in the bin (662, 663] keV of 1 keV bins from 0 to 800 keV.
        edges = [float(k) for k in range(801)]
        values = [0.0] * 800
        values[662] = 1000.0
        errors = [0.0] * 800
        errors[662] = 30.0
        # (a, b, c): FWHM(E) = a + b sqrt(E + c E^2) at E = 662.5 keV
        for a, b, c in [(10.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 0.5, 0.001), (0.0, 0.0, 0.0)]:
            with self.subTest(a=a, b=b, c=c):
                folded, folded_errors = depth_dose.fold_gaussian(edges, values, errors, a, b, c)
                centres = [e + 0.5 for e in edges[:-1]]
                total = sum(folded)
                mean = sum(x * v for x, v in zip(centres, folded)) / total
                spread = math.sqrt(sum((x - mean) ** 2 * v for x, v in zip(centres, folded)) / total)
                sigma = depth_dose.fwhm(662.5, a, b, c) / depth_dose.FWHM_PER_SIGMA
                self.assertAlmostEqual(total, 1000.0, delta=1e-6)
                self.assertAlmostEqual(mean, 662.5, delta=1e-6)
                # The binning adds the variance of a uniform distribution over one bin.
                expected = math.sqrt(sigma ** 2 + 1.0 / 12.0) if sigma > 0 else 0.0
                self.assertAlmostEqual(spread, expected, delta=0.01 * expected + 1e-9)
                # Each folded bin carries its share of the line's error.
                peak = folded.index(max(folded))
                self.assertAlmostEqual(folded_errors[peak] / folded[peak], 0.03, delta=1e-9)


def plot_modules_present():
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, "plot_python.py"), "--quiet"]).returncode == 0


def run_script(name, arguments, cwd=None):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, name)] + arguments, cwd=cwd, capture_output=True,
                          text=True)


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)


class StackDepthDose(unittest.TestCase):
    """plot_tally.py --pdd on the files of a stack of planes whose deposits
    follow the straight fall of DEPTH_DOSE_CASES: the same R50 and Rp whether
    the beam starts on the first plane (which then does not count it, so
    --add-first must add it) or upstream of it (which counts it, so
    --add-first is left out with a message); the same depth dose from the raw
    files of a run and from its files per source particle; and a word when
    --add-first is missing where the first plane does not count the beam."""

    def write_stack(self, folder, beam_counted):
        pdd = piecewise([(0, 80), (1, 100), (3, 0), (4, 0)])
        depths = grid(0, 4, 0.1)
        flux = 1.0  # MeV per source particle through the first plane, the incident beam included
        for j, z in enumerate(depths):
            counted = flux if beam_counted else flux - 1.0
            crossings = 0.9 if beam_counted else -0.1
            name = "ETALLY1_%d(%g)_E.txt" % (j + 1, z)
            with open(os.path.join(folder, name), "w") as f:
                row = (crossings, counted) if j == 0 else (0.5, flux)
                f.write("E\tN\tE_flux\tRelSDev\n1\t%.12g\t%.12g\t0\n" % row)
            if j + 1 < len(depths):
                flux -= 0.002 * pdd(z + 0.05) * 0.1  # the deposit of the layer below the plane

    def test_the_incident_beam_is_added_only_where_the_first_plane_misses_it(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        for beam_counted in (False, True):
            with self.subTest(beam_counted=beam_counted), tempfile.TemporaryDirectory() as folder:
                self.write_stack(folder, beam_counted)
                files = sorted(f for f in os.listdir(folder) if f.startswith("ETALLY1_"))
                # The files hold real numbers: they are per source particle.
                done = subprocess.run([sys.executable, os.path.join(SCRIPTS, "plot_tally.py")] + files +
                                      ["--pdd", "--add-first", "1", "--unit", "MeV", "-o", "pdd.png"],
                                      cwd=folder, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                # The highest point, at 0.95 cm, holds 99 %: half of it lies at 2.01 cm.
                self.assertIn("R50 = 2.010 cm", done.stdout)
                self.assertIn("Rp = 3.000 cm", done.stdout)
                self.assertEqual("left out" in done.stderr, beam_counted, done.stderr)

    def test_the_first_plane_without_the_beam_and_without_add_first_is_named(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        with tempfile.TemporaryDirectory() as folder:
            self.write_stack(folder, beam_counted=False)
            files = sorted(f for f in os.listdir(folder) if f.startswith("ETALLY1_"))
            done = run_script("plot_tally.py", files + ["--pdd", "--unit", "MeV", "-o", "pdd.png"], cwd=folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr.splitlines(), [
                "plot_tally.py: the first plane does not count the incident beam (net crossings N = -0.1 per source "
                "particle; the beam starts on it), and no --add-first adds it: the deposit below the first plane "
                "comes out negative, its point below the axis; give the beam's energy per source particle with "
                "--add-first (1 for 1 MeV)"])

    def write_run_stack(self, folder, histories, per_source):
        """The stack of one run of the given histories (the beam counted by the
        first plane), as raw counts or, as TALLIES_PER_SOURCE 1 writes them,
        per source particle."""
        pdd = piecewise([(0, 80), (1, 100), (3, 0), (4, 0)])
        flux = 0.9 * histories  # MeV through the first plane
        for j, z in enumerate(grid(0, 4, 0.1)):
            crossings = 0.9 * histories - 2 * j
            if per_source:
                line = "1\t%.14e\t%.14e\t0.03\n" % (crossings / histories, flux / histories)
            else:
                line = "1\t%d\t%.14e\t0.03\n" % (crossings, flux)
            write_text(os.path.join(folder, "ETALLY1_%d(%g)_E.txt" % (j + 1, z)), "E\tN\tE_flux\tRelSDev\n" + line)
            flux -= 0.002 * pdd(z + 0.05) * 0.1 * histories

    def test_a_stack_per_source_is_not_divided_again(self):
        # The run's raw files with its histories and its files per source
        # particle outside their folder give one depth dose. The per-source
        # files asked for --histories and were then divided twice.
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        printed = {}
        for per_source, arguments in ((False, ["--histories", "2000"]), (True, [])):
            with self.subTest(per_source=per_source), tempfile.TemporaryDirectory() as folder:
                self.write_run_stack(folder, 2000, per_source)
                files = sorted(f for f in os.listdir(folder) if f.startswith("ETALLY1_"))
                done = run_script("plot_tally.py", files + ["--pdd", "--unit", "MeV", "-o", "pdd.png"] + arguments,
                                  cwd=folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                printed[per_source] = done.stdout
        # The highest point, at 0.95 cm, holds 99 % of the fall's 0.2 MeV/cm per source particle.
        self.assertIn("depth dose: maximum 1.9800e-01, energy deposited per source particle (MeV/cm)", printed[True])
        self.assertEqual(printed[True], printed[False])


# A plane tally of one run of 500 histories outside its result folder, raw and per source particle
# (TALLIES_PER_SOURCE 1 writes N as a real number), in keV.
RAW_PLANE = "E\tN\tE_flux\tRelSDev\n500\t100\t3.10000000000000e+04\t0.1\n1000\t400\t3.37285947340030e+05\t0.05\n"
PER_SOURCE_PLANE = ("E\tN\tE_flux\tRelSDev\n500\t2.00000000000000e-01\t6.20000000000000e+01\t0.1\n"
                    "1000\t8.00000000000000e-01\t6.74571894680059e+02\t0.05\n")
# A pulse-height tally of a cell, 1000 histories: 100 deposit 2e-10 Gy in all, 10 deposit 5e-11 Gy.
RAW_PULSE_HEIGHT = "E\tN\tdose\tRelSDev\n0.5\t100\t2.00000000000000e-10\t0.0949\n1\t10\t5.00000000000000e-11\t0.315\n"
PER_SOURCE_PULSE_HEIGHT = ("E\tN\tdose\tRelSDev\n0.5\t1.00000000000000e-01\t2.00000000000000e-13\t0.0949\n"
                           "1\t1.00000000000000e-02\t5.00000000000000e-14\t0.315\n")
# D = 2.5e-10 Gy, sigma(D) = sqrt(sum d_i^2 / n_i - D^2 / H) = 2.4238e-11 Gy; per source particle / 1000.
TOTAL_DOSE = "dose per source particle: 2.500000e-13 +- 2.42e-14 Gy (9.7 %), 1000 histories"


class PlotTallyOutsideItsFolder(unittest.TestCase):
    """A tally file without the copy of its output file beside it: a file per
    source particle (its N column real) is not divided again and needs no
    --histories, the energy unit is asked for where one is shown, and a file
    that is not a tally file is named in one line. Before, a per-source file
    asked for --histories and was then divided twice, a keV file was drawn
    over MeV, and a text file ended in a traceback."""

    def test_readings_and_refusals(self):
        # (file name, content, arguments, needs matplotlib, exit code, standard error, text of standard output)
        cases = [
            ("PulseHeight_C1.txt", RAW_PULSE_HEIGHT, ["--total", "--histories", "1000"], False, 0, [], TOTAL_DOSE),
            ("PulseHeight_C1.txt", PER_SOURCE_PULSE_HEIGHT, ["--total", "--histories", "1000"], False, 0, [],
             TOTAL_DOSE),
            ("ETALLY1_E.txt", PER_SOURCE_PLANE, ["--unit", "keV", "-o", "plot.png"], True, 0, [], ""),
            ("ETALLY1_E.txt", PER_SOURCE_PLANE, ["--unit", "keV", "--histories", "500", "-o", "plot.png"], True, 0,
             ["plot_tally.py: --histories 500 left out: ETALLY1_E.txt is per source particle already (its N column "
              "holds real numbers, as TALLIES_PER_SOURCE 1 writes it)"], ""),
            ("ETALLY1_E.txt", RAW_PLANE, ["--histories", "500", "-o", "plot.png"], True, 1,
             ["plot_tally.py: the energy unit is unknown (no copy of the output file beside the files gives "
              "E_UNIT): give --unit"], ""),
            ("ETALLY1_E.txt", RAW_PLANE, ["--unit", "keV", "-o", "plot.png"], True, 1,
             ["plot_tally.py: the number of source particles is unknown: give --histories"], ""),
            ("ETALLY1_E.txt", RAW_PLANE, ["--unit", "keV", "--histories", "500", "-o", "plot.png"], True, 0, [], ""),
            # A table over angles shows no energy: it needs no unit.
            ("ETALLY1_THETA.txt", RAW_PLANE.replace("E\tN", "THETA\tN"), ["--histories", "500", "-o", "plot.png"],
             True, 0, [], ""),
            ("run.txt", "// 1 MeV electrons on aluminium\nMAT \"aluminium\" 13 1\n", ["-o", "plot.png"], True, 1,
             ["plot_tally.py: run.txt is not a tally file: its first line, \"// 1 MeV electrons on aluminium\", is "
              "not the header of one (the quantity, N, ..., RelSDev)"], ""),
            ("ETALLY1_E.txt", RAW_PLANE + "1500\t12\tnone\t0.3\n", ["--unit", "keV", "--histories", "500"], True, 1,
             ["plot_tally.py: ETALLY1_E.txt is not a tally file: line 4, \"1500 12 none 0.3\", is not 4 numbers "
              "separated by tabs"], ""),
            ("PulseHeight.txt", "\x89PNG\r\n\x1a\n\x00\x00", ["--total", "--histories", "10"], False, 1,
             ["plot_tally.py: PulseHeight.txt is not a tally file: its first line, \"?PNG\", is not the header of "
              "one (the quantity, N, ..., RelSDev)"], ""),
        ]
        plots = plot_modules_present()
        for name, content, arguments, needs_plot, code, errors, printed in cases:
            with self.subTest(name=name, arguments=arguments, content=content[:30]):
                if needs_plot and not plots:
                    continue
                with tempfile.TemporaryDirectory(prefix="tq-plot-loose-") as folder:
                    with open(os.path.join(folder, name), "w", newline="") as f:
                        f.write(content)
                    done = run_script("plot_tally.py", [name] + arguments, cwd=folder)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    self.assertEqual(done.stderr.splitlines(), errors)
                    self.assertIn(printed, done.stdout)

    def test_files_of_two_kinds_are_not_plotted_together(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        with tempfile.TemporaryDirectory(prefix="tq-plot-loose-") as folder:
            write_text(os.path.join(folder, "ETALLY1_1(0)_E.txt"), PER_SOURCE_PLANE)
            write_text(os.path.join(folder, "ETALLY1_2(0.1)_E.txt"), RAW_PLANE)
            write_text(os.path.join(folder, "ETALLY1_3(0.2)_E.txt"), RAW_PLANE)
            done = run_script("plot_tally.py", ["ETALLY1_1(0)_E.txt", "ETALLY1_2(0.1)_E.txt", "ETALLY1_3(0.2)_E.txt",
                                                "--unit", "keV", "--histories", "500", "-o", "plot.png"], cwd=folder)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.splitlines(), [
                "plot_tally.py: ETALLY1_1(0)_E.txt holds real numbers in its N column (per source particle) and "
                "ETALLY1_2(0.1)_E.txt whole ones (raw counts): plot the files of one run together"])


def slab_output_file(thickness, doses, first=0.0):
    """An output file of a run of slab cells 1, 2, ... along z from first, each
    of the thickness (cm), with its dose of the run (Gy) and the table of the
    coordinate planes that bracket the cells."""
    rule = "-" * 40
    lines = ["Command line:", "Trenqual in slabs.txt", "", "Input file:", rule, "M1 1 2 8 1", rule, "",
             "Coordinate planes bracketing the cells", "",
             "         Cell ID       xPlaneMin       xPlaneMax         yPlaneMin       yPlaneMax         zPlaneMin"
             "       zPlaneMax  "]
    for k in range(len(doses)):
        lines.append("%5d %15d    %.7e  %.7e    %.7e  %.7e    %.7e  %.7e" %
                     (k + 1, k + 1, -10, 10, -10, 10, first + k * thickness, first + (k + 1) * thickness))
    lines += ["", "Elapsed time = 1.000 s, number of source particles = 1000, maximum number of banked particles = 3",
              "", "Electron activity in each cell", "",
              "              Cell ID    entry  average energy   escape  average energy   collisions  avg. energy loss"
              "   absorbed energy   absorbed dose (Gy)"]
    for k, dose in enumerate(doses):
        lines.append("%5d %15d %8d %15.9e %8d %15.9e %12d %15.9e %15.9e %15.9e" %
                     (k + 1, k + 1, 1000, 5.0, 1000, 4.9, 100000, 5e-5, dose * 4e11, dose))
    return "\n".join(lines) + "\n"


class SlabDepths(unittest.TestCase):
    """--pdd of slab cells with --depth START,STEP: a STEP that is not the
    slabs' thickness between their planes in the output file, or cells listed
    out of their order, is refused with both named; the planes' own depths,
    shifted by START, are taken. Before, --depth 0,1 on slabs 0.25 cm thick
    stretched R50 fourfold without a word."""

    def test_depth_against_the_planes(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        dose = piecewise([(0, 80), (1, 100), (3, 0), (5, 0)])
        doses = [1e-12 * dose(0.25 * k + 0.125) for k in range(20)]
        with tempfile.TemporaryDirectory(prefix="tq-plot-slabs-") as folder:
            write_text(os.path.join(folder, "slabs_out.txt"), slab_output_file(0.25, doses))

            def pdd(*arguments):
                return run_script("plot_tally.py", ["slabs_out.txt", "--pdd", "-o", "pdd.png"] + list(arguments),
                                  cwd=folder)

            planes = pdd("--cells", "1-20")
            self.assertEqual(planes.returncode, 0, planes.stderr)
            r50 = float(planes.stdout.split("R50 = ")[1].split()[0])
            # The highest point, at 0.875 cm, holds 97.5 %: half of it lies at 2.025 cm on the fall.
            self.assertAlmostEqual(r50, 2.025, delta=0.001)
            refused = ("plot_tally.py: --depth %s puts cell %s at %s cm, but the coordinate planes bracketing it "
                       "along z in slabs_out.txt lie at %s cm: leave --depth out to take the depths from the planes")
            # (arguments, exit code, standard error, R50 in cm)
            cases = [
                (["--cells", "1-20", "--depth", "0,0.25"], 0, [], r50),
                (["--cells", "1-20", "--depth", "1,0.25"], 0, [], r50 + 1.0),  # the depth from another origin
                (["--cells", "1-20", "--depth", "0,1"], 1, [refused % ("0,1", "1", "0 to 1", "0 and 0.25")], None),
                (["--cells", "1-20", "--depth", "0,0.1"], 1, [refused % ("0,0.1", "1", "0 to 0.1", "0 and 0.25")],
                 None),
                (["--cells", "20-1", "--depth", "0,0.25"], 1,
                 [refused % ("0,0.25", "19", "0.25 to 0.5", "4.5 and 4.75")], None),
            ]
            for arguments, code, errors, expected in cases:
                with self.subTest(arguments=arguments):
                    done = pdd(*arguments)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertEqual(done.stderr.splitlines(), errors)
                    if expected is not None:
                        self.assertAlmostEqual(float(done.stdout.split("R50 = ")[1].split()[0]), expected,
                                               delta=0.001)


class ModuleRunAsACommand(unittest.TestCase):
    """scripts/depth_dose.py run as a program printed nothing and ended with
    exit code 0: it says that it is a module of plot_tally.py, exit code 2."""

    def test_depth_dose_says_what_it_is(self):
        done = run_script("depth_dose.py", [])
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr.splitlines(), [
            "depth_dose.py: a module of scripts/plot_tally.py, not a command: draw a depth dose with "
            "scripts/plot_tally.py --pdd, fold a spectrum with --fwhm"])


class PlotTallyCommandLine(unittest.TestCase):
    """Values that no plot can take are usage errors (exit code 2), not
    tracebacks: --size 6x4, --dpi 0 and --scale nan ended in one."""

    def test_values_out_of_range(self):
        # (option, value, argparse's reason)
        cases = [
            ("--size", "6x4", "'6x4' is not 2 positive numbers separated by commas"),
            ("--size", "0,0", "'0,0' is not 2 positive numbers separated by commas"),
            ("--dpi", "0", "'0' is not a positive whole number"),
            ("--scale", "nan", "'nan' is not a finite number"),
            ("--histories", "-5", "'-5' is not a positive number"),
            ("--depth", "0,inf", "'0,inf' is not 2 numbers separated by commas"),
        ]
        for option, value, reason in cases:
            with self.subTest(option=option, value=value):
                done = run_script("plot_tally.py", ["PulseHeight.txt", option, value])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("plot_tally.py: error: argument %s: %s" % (option, reason), done.stderr)
                self.assertNotIn("Traceback", done.stderr)


class PlotTallyWithoutAPlace(unittest.TestCase):
    """A plot with no display to show it on, or a file that cannot be
    written, ends with one line that says why and exit code 1: without a
    display the script ended with exit code 0 and no plot, and a file it
    could not write ended in a traceback."""

    def setUp(self):
        if not plot_modules_present():
            self.skipTest("no matplotlib for the plot scripts")
        self.folder = tempfile.TemporaryDirectory(prefix="tq-plot-tally-")
        self.addCleanup(self.folder.cleanup)
        with open(os.path.join(self.folder.name, "ETALLY1_E.txt"), "w") as f:
            f.write("E\tN\tE_flux\tRelSDev\n0.5\t-40\t-12\t0.15\n1\t-20\t-15\t0.2\n")

    def plot(self, arguments, env=None):
        return subprocess.run([sys.executable, os.path.join(SCRIPTS, "plot_tally.py"), "ETALLY1_E.txt",
                               "--histories", "1000", "--unit", "MeV"] + arguments, cwd=self.folder.name, env=env,
                              capture_output=True, text=True)

    def expect_one_line(self, done, text):
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(done.stderr.splitlines(), ["plot_tally.py: " + text])

    def test_no_display_asks_for_a_file(self):
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
        done = self.plot([], env)
        self.expect_one_line(done, "no display to show the plot on (matplotlib's backend is agg): write it to a "
                                   "file with -o plot.png")

    def test_a_file_that_cannot_be_written_is_named_with_the_reason(self):
        read_only = os.path.join(self.folder.name, "read-only")
        os.mkdir(read_only)
        os.chmod(read_only, 0o555)
        self.addCleanup(os.chmod, read_only, 0o755)
        # (output file, the system's reason)
        cases = [
            ("missing/plot.png", "No such file or directory"),
            ("ETALLY1_E.txt/plot.png", "Not a directory"),
            ("read-only/plot.png", "Permission denied"),
        ]
        for output, reason in cases:
            with self.subTest(output=output):
                if output.startswith("read-only/") and os.access(read_only, os.W_OK):
                    self.skipTest("a folder without write permission stays writable for this user (root)")
                self.expect_one_line(self.plot(["-o", output]), "cannot write %s: %s" % (output, reason))


class PlotValidationCommandLine(unittest.TestCase):
    """--help and a table that cannot be read end with a word, not a
    traceback, whether matplotlib is there or not: the command line and the
    table are read before the plot modules are looked for."""

    def test_help_and_unreadable_tables(self):
        with tempfile.TemporaryDirectory(prefix="tq-plot-validation-") as folder:
            other = os.path.join(folder, "other.csv")
            with open(other, "w") as f:
                f.write("element,energy_MeV\nAl,1\n")
            missing = os.path.join(folder, "validation.csv")
            # (arguments, exit code, text of standard output or error)
            cases = [
                (["--help"], 0, "usage: plot_validation.py [-h] <folder>/validation.csv"),
                ([], 2, "the following arguments are required"),
                ([missing], 1, "plot_validation.py: %s: No such file or directory" % missing),
                ([folder], 1, "plot_validation.py: %s: Is a directory" % folder),
                ([other], 1, "plot_validation.py: %s: not a validation table of tq_validate (KeyError: 'program')"
                 % other),
            ]
            for arguments, code, text in cases:
                with self.subTest(arguments=arguments):
                    done = subprocess.run([sys.executable, os.path.join(SCRIPTS, "plot_validation.py")] + arguments,
                                          capture_output=True, text=True)
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    self.assertIn(text, done.stdout + done.stderr)
                    self.assertNotIn("Traceback", done.stderr)


class PlotScriptsOnAnotherPython(unittest.TestCase):
    """The install script's part for the plot modules, run with a python3 on
    the PATH that imports no matplotlib (a bare virtual environment, as a
    pyenv interpreter would be) and without PyPI: it makes the plot
    environment over the distribution's Python, and plot_tally.py, started by
    the bare python3, plots through it."""

    def setUp(self):
        if subprocess.run(["/usr/bin/python3", "-c", "import matplotlib, numpy"], capture_output=True).returncode:
            self.skipTest("the distribution's python3 has no matplotlib and numpy")
        self.folder = tempfile.TemporaryDirectory(prefix="tq-plot-python-")
        self.addCleanup(self.folder.cleanup)
        self.bare = os.path.join(self.folder.name, "bare")
        subprocess.run([sys.executable, "-m", "venv", "--without-pip", self.bare], check=True)
        self.env = dict(os.environ, PATH=os.path.join(self.bare, "bin") + os.pathsep + os.environ["PATH"],
                        TQ_PLOT_VENV=os.path.join(self.folder.name, "plot-venv"), PIP_NO_INDEX="1",
                        TQ_PIP_SECONDS="60")
        self.env.pop("PYTHONPATH", None)

    def run_here(self, *command):
        return subprocess.run(list(command), env=self.env, cwd=self.folder.name, capture_output=True, text=True)

    def test_the_install_script_leaves_the_plot_scripts_working(self):
        lacking = self.run_here("python3", "-c", "import matplotlib")
        self.assertNotEqual(lacking.returncode, 0, "the bare python3 imports matplotlib")
        before = self.run_here("python3", os.path.join(SCRIPTS, "plot_python.py"))
        self.assertEqual(before.returncode, 1, before.stdout)
        self.assertIn("matplotlib", before.stdout)

        install = self.run_here("bash", os.path.join(SCRIPTS, "install-plot-modules.sh"))
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        self.assertIn("plot modules: matplotlib", install.stdout)
        again = self.run_here("bash", os.path.join(SCRIPTS, "install-plot-modules.sh"))
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertNotIn("installing", again.stdout)  # present: nothing is done

        spectrum = os.path.join(self.folder.name, "PulseHeight.txt")
        with open(spectrum, "w") as f:
            f.write("E\tN\tE_absorbed\tRelSDev\n")
            for k in range(1, 141):
                n = 100.0 if k == 133 else 10.0
                f.write("%g\t%g\t%g\t%g\n" % (5.0 * k, n, n * 5.0 * k, 1.0 / math.sqrt(n)))
        plot = self.run_here("python3", os.path.join(SCRIPTS, "plot_tally.py"), spectrum, "--histories", "1000",
                             "--unit", "keV", "--fwhm", "5,1,0", "--label", "NaI", "-o", "folded.png")
        self.assertEqual(plot.returncode, 0, plot.stdout + plot.stderr)
        self.assertGreater(os.path.getsize(os.path.join(self.folder.name, "folded.png")), 1000)


if __name__ == "__main__":
    unittest.main()

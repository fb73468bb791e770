"""The plot scripts run by a python3 that lacks matplotlib after the install
script has made the project's plot environment.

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
                             "--unit", "keV", "-o", "folded.png")
        self.assertEqual(plot.returncode, 0, plot.stdout + plot.stderr)
        self.assertGreater(os.path.getsize(os.path.join(self.folder.name, "folded.png")), 1000)


if __name__ == "__main__":
    unittest.main()

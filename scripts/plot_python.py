#!/usr/bin/env python3
"""Finds a Python interpreter that imports the plot scripts' modules.

The modules are those of scripts/requirements.txt. When the python3 that runs
a plot script lacks them, the script runs itself again with the project's
virtual environment (.venv/ in the top folder, or the folder named by
TQ_PLOT_VENV), which scripts/install-dependencies.sh makes.

    python3 scripts/plot_python.py [--quiet]

checks that the plot scripts can plot: exit 0 and the interpreter they use,
or exit 1 and what is missing.
"""

import os
import sys

MODULES = ("matplotlib", "numpy")


def venv_folder():
    """The project's virtual environment for the plot modules."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.environ.get("TQ_PLOT_VENV") or os.path.join(top, ".venv")


def venv_python():
    return os.path.join(venv_folder(), "bin", "python3")


def missing_modules():
    missing = []
    for name in MODULES:
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    return missing


def running_in_venv():
    return os.path.realpath(sys.prefix) == os.path.realpath(venv_folder())


def use_plot_python():
    """Returns when this interpreter imports the plot modules; otherwise runs
    the calling script again with the project's virtual environment when it
    has one (never returns then). Returns the missing modules, or []."""
    missing = missing_modules()
    if missing and not running_in_venv() and os.access(venv_python(), os.X_OK):
        sys.stdout.flush()
        os.execv(venv_python(), [venv_python()] + sys.argv)
    return missing


def main():
    quiet = "--quiet" in sys.argv[1:]
    missing = use_plot_python()
    if missing:
        if not quiet:
            print("plot modules missing: %s (for %s; no interpreter in %s has them either): "
                  "run scripts/install-dependencies.sh, or pip install -r scripts/requirements.txt" %
                  (", ".join(missing), sys.executable, venv_folder()))
        sys.exit(1)
    if not quiet:
        import matplotlib
        import numpy
        print("plot modules: matplotlib %s, numpy %s, Python %d.%d at %s" %
              (matplotlib.__version__, numpy.__version__, sys.version_info[0], sys.version_info[1],
               sys.executable))


if __name__ == "__main__":
    main()

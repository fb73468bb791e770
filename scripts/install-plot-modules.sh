#!/usr/bin/env bash
# Makes the plot scripts' Python modules (scripts/requirements.txt) importable
# for the python3 on the PATH, whichever it is (the distribution's, pyenv's, a
# virtual environment's). Nothing is done when that python3 imports them, or
# when the project's virtual environment (.venv/, or TQ_PLOT_VENV) already
# does: the plot scripts run themselves again with it (scripts/plot_python.py).
# Otherwise the virtual environment is made, from this python3 with the
# modules from PyPI, or, when PyPI cannot be reached in time, over the
# distribution's /usr/bin/python3 and its packages (python3-matplotlib,
# python3-numpy). Called by scripts/install-dependencies.sh. Exit 0 when the
# plot scripts can plot; otherwise a message and exit 1, or exit 0 under CI
# (CI=true), whose tests skip their plots without the modules.
set -uo pipefail
cd "$(dirname "$0")/.."
venv=${TQ_PLOT_VENV:-$PWD/.venv}
# pip's time limit: a slow PyPI must not hold CI long (the distribution's
# packages are the way out there).
if [ "${CI:-}" = "true" ]; then pip_seconds=${TQ_PIP_SECONDS:-180}; else pip_seconds=${TQ_PIP_SECONDS:-600}; fi

# Prints the interpreter that plots and exits 0 when the modules are present.
exit_when_present() {
  local report
  report=$(python3 scripts/plot_python.py) && { echo "$report"; exit 0; }
}

# A folder that exists and is not a virtual environment is never emptied.
make_venv() {
  if [ -e "$venv" ] && [ ! -f "$venv/pyvenv.cfg" ]; then
    echo "install-plot-modules: $venv exists and is not a virtual environment: left alone" >&2
    return 1
  fi
  "$@" -m venv --clear "${venv_options[@]}" "$venv"
}

command -v python3 >/dev/null || { echo "install-plot-modules: python3 is missing" >&2; exit 1; }
exit_when_present

# The modules from PyPI in a virtual environment of this python3.
echo "install-plot-modules: $(command -v python3) lacks the plot modules: installing them into $venv"
venv_options=()
if make_venv python3; then
  timeout "$pip_seconds" "$venv/bin/python3" -m pip install --disable-pip-version-check --quiet --timeout 30 \
    --retries 2 -r scripts/requirements.txt || echo "install-plot-modules: pip could not install them"
fi
exit_when_present

# The distribution's interpreter with its packages, without PyPI.
if /usr/bin/python3 -c 'import matplotlib, numpy' >/dev/null 2>&1; then
  echo "install-plot-modules: $venv made over /usr/bin/python3 and its matplotlib and numpy"
  venv_options=(--without-pip --system-site-packages)
  make_venv /usr/bin/python3
fi
python3 scripts/plot_python.py && exit 0
if [ "${CI:-}" = "true" ]; then
  echo "Warning: the plot scripts cannot plot; the tests that plot skip their plots." >&2
  exit 0
fi
exit 1

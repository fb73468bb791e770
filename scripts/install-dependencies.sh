#!/usr/bin/env bash
# Installs what a fresh Debian/Ubuntu machine lacks to build and test Trenqual,
# and the Python modules of the plot scripts (scripts/plot_tally.py,
# scripts/plot_validation.py: matplotlib and numpy, scripts/requirements.txt).
# A module that Python already imports (installed with pip, say) is not
# installed again; when the python3 on the PATH is not the distribution's
# (pyenv, a virtual environment), scripts/install-plot-modules.sh gives it the
# modules through the project's virtual environment .venv/. The tests do not
# need the plot modules: those that plot skip the plot without them.
# The CUDA toolkit is optional: without nvcc only Trenqual and Sarvetto are built.
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format python3)
plot_packages=(python3-matplotlib:matplotlib python3-numpy:numpy)  # Debian package:Python module
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
for entry in "${plot_packages[@]}"; do
  package=${entry%%:*}
  module=${entry#*:}
  if ! dpkg -s "$package" >/dev/null 2>&1 && ! python3 -c "import $module" >/dev/null 2>&1; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
bash "$(dirname "$0")/install-plot-modules.sh"

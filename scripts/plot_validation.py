#!/usr/bin/env python3
"""Plots of the physics validation: one PNG per compared quantity, written
beside the CSV file that tq_validate wrote (scripts/validate.sh runs both).

Quantities measured at several energies get two panels: the program's values
(markers with statistical error bars) and the published references (lines)
against energy, one colour per element, and below them the ratio program /
reference. Single-case quantities (the thick target) get one panel. The
backscatter coefficients of thick targets are drawn as the ratio to Tabata's
fit against Z, one colour per energy, with the fit's uncertainty and each
element's mean ratio; the depth-dose curves (depth_dose_*.csv beside the
table) as dose against depth, normalised to their maxima.

Usage: scripts/plot_validation.py <folder>/validation.csv
"""
import argparse
import csv
import math
import os
import re
import sys
from collections import OrderedDict

import plot_python


def read_rows(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["program"] = float(r["program"])
        r["reference"] = float(r["reference"])
        stat = r["stat_error_percent"]
        r["sdev"] = abs(r["program"]) * float(stat) / 100.0 if stat else 0.0
        r["energy"] = float(r["energy_MeV"]) if r["energy_MeV"] else None
        low, high = r.get("reference_low"), r.get("reference_high")
        r["band"] = (float(low), float(high)) if low and high else None
    return rows


def file_name(quantity):
    return re.sub(r"[^a-z0-9]+", "_", quantity.lower()).strip("_") + ".png"


def plot_against_energy(plt, quantity, rows, path):
    by_element = OrderedDict()
    for r in rows:
        by_element.setdefault(r["element"], []).append(r)
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(7.5, 7.0),
                                      gridspec_kw={"height_ratios": [2, 1]})
    values = [r["program"] for r in rows] + [r["reference"] for r in rows]
    log_y = min(values) > 0 and max(values) / min(values) > 20
    for i, (element, group) in enumerate(by_element.items()):
        group = sorted(group, key=lambda r: r["energy"])
        colour = "C%d" % (i % 10)
        e = [r["energy"] for r in group]
        top.plot(e, [r["reference"] for r in group], "-", color=colour, label=element + " reference")
        top.errorbar(e, [r["program"] for r in group], yerr=[r["sdev"] for r in group], fmt="o",
                     color=colour, markerfacecolor="none", capsize=3, label=element + " program")
        ratio = [r["program"] / r["reference"] for r in group]
        ratio_err = [r["sdev"] / r["reference"] for r in group]
        bottom.errorbar(e, ratio, yerr=ratio_err, fmt="o-", color=colour, capsize=3, label=element)
    top.set_xscale("log")
    if log_y:
        top.set_yscale("log")
    top.set_ylabel(quantity)
    top.set_title(quantity, fontsize=10)
    top.legend(fontsize=7, ncol=2)
    top.grid(True, which="both", alpha=0.3)
    bottom.axhline(1.0, color="k", linewidth=0.8)
    bottom.set_xscale("log")
    bottom.set_xlabel("energy (MeV)")
    bottom.set_ylabel("program / reference")
    ratios = [r["program"] / r["reference"] for r in rows]
    if max(ratios) / max(min(ratios), 1e-9) > 3:
        bottom.set_yscale("log")
    bottom.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


SYMBOL_Z = {"Be": 4, "C": 6, "Al": 13, "Fe": 26, "Cu": 29, "Mo": 42, "Ag": 47, "Sn": 50, "Ta": 73, "W": 74,
            "Au": 79, "Pb": 82, "U": 92}


def plot_against_z(plt, quantity, rows, path):
    fig, ax = plt.subplots(figsize=(8.0, 5.0))
    energies = sorted({r["energy"] for r in rows})
    cmap = plt.get_cmap("viridis")
    for i, energy in enumerate(energies):
        group = [r for r in rows if r["energy"] == energy]
        z = [SYMBOL_Z.get(r["element"], 0) + 0.8 * (i / max(1, len(energies) - 1) - 0.5) for r in group]
        ratio = [r["program"] / r["reference"] for r in group]
        err = [r["sdev"] / r["reference"] for r in group]
        ax.errorbar(z, ratio, yerr=err, fmt="o", markersize=3, color=cmap(i / max(1, len(energies) - 1)),
                    capsize=0, label="%g MeV" % energy)
    by_element = OrderedDict()
    for r in rows:
        by_element.setdefault(r["element"], []).append(r)
    zs, means, lows, highs = [], [], [], []
    for element, group in by_element.items():
        zs.append(SYMBOL_Z.get(element, 0))
        means.append(sum(r["program"] / r["reference"] for r in group) / len(group))
        bands = [r["band"] for r in group if r["band"]]
        lows.append(sum(1.0 - (r["reference"] - b[0]) / r["reference"] for r, b in zip(group, bands)) / len(bands))
        highs.append(sum(1.0 + (b[1] - r["reference"]) / r["reference"] for r, b in zip(group, bands)) / len(bands))
    ax.plot(zs, means, "k-", linewidth=1.5, label="mean ratio per element")
    ax.fill_between(zs, lows, highs, color="0.8", alpha=0.6, label="fit's uncertainty (mean)")
    ax.axhline(1.0, color="k", linewidth=0.8)
    ax.set_xlabel("Z")
    ax.set_ylabel("program / Tabata's fit")
    ax.set_title(quantity, fontsize=10)
    ax.legend(fontsize=6, ncol=3)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_depth_dose(plt, folder):
    curves = sorted(f for f in os.listdir(folder) if f.startswith("depth_dose_") and f.endswith(".csv"))
    if not curves:
        return None
    fig, ax = plt.subplots(figsize=(7.5, 4.5))
    for name in curves:
        with open(os.path.join(folder, name), newline="") as f:
            rows = list(csv.DictReader(f))
        depth = [float(r["depth_cm"]) for r in rows]
        dose = [float(r["dose_MeV_cm2_per_g"]) for r in rows]
        top = max(dose)
        label = name[len("depth_dose_"):-len(".csv")].replace("_", " ")
        ax.plot(depth, [d / top for d in dose], "-", drawstyle="steps-mid", label=label)
    ax.axhline(0.5, color="k", linewidth=0.6, linestyle=":")
    ax.set_xlabel("depth (cm)")
    ax.set_ylabel("dose / maximum")
    ax.set_title("depth dose of pencil beams in water, integrated sideways", fontsize=10)
    ax.legend(fontsize=8)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    path = os.path.join(folder, "depth_dose_water.png")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def plot_single(plt, quantity, rows, path):
    fig, ax = plt.subplots(figsize=(7.5, 3.5))
    labels = [r["case"] for r in rows]
    x = list(range(len(rows)))
    ax.errorbar(x, [r["program"] for r in rows], yerr=[r["sdev"] for r in rows], fmt="o", capsize=4,
                label="program")
    referenced = [(xi, r["reference"]) for xi, r in zip(x, rows) if r["reference"] != 0]
    if referenced:
        ax.plot([xi for xi, _ in referenced], [v for _, v in referenced], "s", markerfacecolor="none", markersize=10,
                label="reference")
    for xi, r in zip(x, rows):
        if r["band"]:
            ax.fill_between([xi - 0.3, xi + 0.3], *r["band"], color="C1", alpha=0.2,
                            label="published range" if xi == 0 else None)
    ax.set_xticks(x)
    ax.set_xticklabels(labels, fontsize=7)
    ax.set_xlim(-0.5, len(rows) - 0.5)
    ax.set_title(quantity, fontsize=10)
    ax.legend(fontsize=8)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def fail(message):
    sys.stderr.write("plot_validation.py: %s\n" % message)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table", metavar="<folder>/validation.csv",
                        help="the table tq_validate wrote; the PNG files are written beside it")
    csv_path = parser.parse_args().table
    # The table is read before the plot modules are looked for, so that a
    # wrong name is said as such with or without matplotlib.
    try:
        rows = read_rows(csv_path)
    except OSError as error:
        return fail("%s: %s" % (csv_path, error.strerror))
    except (KeyError, ValueError, csv.Error) as error:
        return fail("%s: not a validation table of tq_validate (%s: %s)" % (csv_path, type(error).__name__, error))
    if plot_python.use_plot_python():
        print("matplotlib is not installed: no plots (the table and the CSV file are complete; "
              "scripts/install-dependencies.sh installs it).")
        return 0
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    by_quantity = OrderedDict()
    for r in rows:
        by_quantity.setdefault(r["quantity"], []).append(r)
    folder = os.path.dirname(os.path.abspath(csv_path))
    written = []
    for quantity, group in by_quantity.items():
        path = os.path.join(folder, file_name(quantity))
        energies = {r["energy"] for r in group}
        elements = {r["element"] for r in group}
        referenced = all(r["reference"] != 0 for r in group)
        if quantity.startswith("backscatter coefficient of thick targets"):
            plot_against_z(plt, quantity, group, path)
        elif len(energies) > 1 and None not in energies and referenced and len(elements) < len(group):
            plot_against_energy(plt, quantity, group, path)
        else:
            plot_single(plt, quantity, group, path)
        written.append(path)
    curves = plot_depth_dose(plt, folder)
    if curves:
        written.append(curves)
    print("Plots written to %s (%d files)" % (folder, len(written)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

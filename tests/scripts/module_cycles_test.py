"""scripts/module_cycles.py on small made-up trees: an include against the
declared order of the folders is refused with one line that names the file,
the header and the rule, even where it closes no cycle; the includes the
order allows pass; cycles are still found.

    python3 -m unittest discover -s tests/scripts -p '*_test.py'
"""

import contextlib
import io
import os
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts"))

import module_cycles  # noqa: E402

FOLDERS = ["platform", "core", "language", "geometry", "transport", "gpu", "driver", "tools", "tests"]


def run_on_tree(includes):
    """Runs the script on a tree of the given {file: [included header, ...]}; returns (exit status, output lines)."""
    with tempfile.TemporaryDirectory() as root:
        files = set(includes) | {h for headers in includes.values() for h in headers}
        for path in files:
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.writelines(f'#include "{h}"\n' for h in includes.get(path, []))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = module_cycles.main(FOLDERS, root)
    return status, out.getvalue().splitlines()


def order_lines(lines):
    return [line for line in lines if line.startswith("against the order:")]


class FolderOrderTest(unittest.TestCase):
    def test_each_include_is_judged_by_the_folders_order(self):
        # (including file, included header, the rule printed; None: allowed).
        cases = [
            ("core/cell.h", "platform/clock.h", "core uses nothing of ours"),
            ("platform/paths.cpp", "core/text.h", "platform uses nothing of ours"),
            ("language/compiler.cpp", "geometry/frames.h", "language uses core and platform only"),
            ("language/compiler.cpp", "core/text.h", None),
            ("geometry/ray_tracking.h", "transport/photon_step.h", "geometry uses core and platform only"),
            ("geometry/ray_tracking.h", "platform/console.h", None),
            ("transport/worker.cpp", "driver/run/run_loop.h", "transport uses geometry, core and platform only"),
            ("transport/worker.cpp", "gpu/scheduler.h", "transport uses geometry, core and platform only"),
            ("transport/worker.cpp", "geometry/frames.h", None),
            ("gpu/scheduler.cpp", "driver/common/status.h", "gpu uses transport, geometry, core and platform only"),
            ("gpu/check/kernels.cu", "transport/photon_step.h", None),
            ("gpu/check/kernels.cu", "language/compiler.h",
             "gpu uses transport, geometry, core and platform only"),
            ("tools/auxdata/main.cpp", "core/elements.h", None),
            ("tools/auxdata/main.cpp", "core/physical_constants.h", None),
            ("tools/splitter/split.cpp", "platform/endf_number.h", None),
            ("tools/splitter/split.cpp", "core/material.h",
             "tools use platform, core/physical_constants.h and core/elements.h only"),
            ("tools/splitter/split.cpp", "driver/data/element_loader.h",
             "tools use platform, core/physical_constants.h and core/elements.h only"),
            ("driver/common/build_variant.cpp", "gpu/scheduler.h", None),
            ("driver/run/run_loop.cpp", "driver/setup/input_checks.h", None),
            ("driver/run_main.cpp", "driver/run/run_loop.h", None),
            ("driver/data/aux_files.cpp", "driver/input/options.h",
             "driver/input/ stands above driver/data/ in the driver's layers"),
            ("driver/common/status.cpp", "driver/run_main.h",
             "driver/ stands above driver/common/ in the driver's layers"),
            ("driver/setup/setup.cpp", "driver/passes/input_passes.h",
             "driver/setup/ and driver/passes/ are one layer of the driver and include nothing of each other"),
            ("tests/run/run_tests.cpp", "driver/run/run_loop.h", None),
        ]
        for path, header, rule in cases:
            with self.subTest(path=path, header=header):
                status, lines = run_on_tree({path: [header]})
                if rule is None:
                    self.assertEqual((status, order_lines(lines)), (0, []))
                else:
                    self.assertEqual(status, 1)
                    self.assertEqual(order_lines(lines), [f"against the order: {path} includes {header} ({rule})"])

    def test_an_include_against_the_order_is_refused_without_a_cycle(self):
        # Geometry reaching up into transport closes no cycle: only the order refuses it.
        status, lines = run_on_tree({
            "geometry/ray_tracking.cpp": ["geometry/ray_tracking.h", "transport/cutoffs.h"],
            "transport/cutoffs.h": ["core/constants.h"],
        })
        self.assertEqual(status, 1)
        self.assertIn("no module cycles", lines[0])
        self.assertIn("no folder cycles", lines[1])
        self.assertEqual(order_lines(lines), [
            "against the order: geometry/ray_tracking.cpp includes transport/cutoffs.h"
            " (geometry uses core and platform only)"])

    def test_a_cycle_within_one_folder_is_still_found(self):
        status, lines = run_on_tree({"core/a.h": ["core/b.h"], "core/b.h": ["core/a.h"]})
        self.assertEqual(status, 1)
        self.assertIn("module cycle 1: {core/a, core/b}", lines)
        self.assertEqual(order_lines(lines), [])


if __name__ == "__main__":
    unittest.main()

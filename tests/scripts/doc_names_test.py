"""scripts/doc_names.py on small pages: each wrong name, path, target or link
is reported with its line, and the names the tree has, or that a build or a
run makes, pass.

    python3 -m unittest discover -s tests/scripts -p '*_test.py'
"""

import os
import sys
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts"))

import doc_names  # noqa: E402

# A page in docs/, as the guide is: its links are relative to docs/.
PAGE = os.path.join(TOP, "docs", "page.md")


class DocNamesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = doc_names.Tree(doc_names.tree_files())

    def problems(self, text):
        return doc_names.check_page(self.tree, PAGE, text)

    def test_each_wrong_name_is_reported_with_its_line(self):
        # (text, the line reported, a word of the message); None: nothing reported.
        cases = [
            ("the keyword's row of `kKeywords`", None, None),
            ("first line\nthe keyword's row of `kKeywordNames`", 2, "kKeywordNames"),
            ("`CTask::RunHistories` and `CTask::RunHistory`", 1, "RunHistory"),
            ("`driver/run/` holds the monitor", None, None),
            ("`driver/variant/` holds the variants", 1, "driver/variant/"),
            ("each family kernel, `gpu/scheduler_<family>.cu`", None, None),
            ("each family kernel, `gpu/scheduler_<family>.cuh`", 1, "scheduler_<family>.cuh"),
            ("a bare `photon_step.h` and a bare `photon_steps.h`", 1, "photon_steps.h"),
            ("a span over a line break, `scripts/example_figures.py\n--write`", None, None),
            ("a span over a line break, `scripts/example_figure.py\n--write`", 1, "example_figure.py"),
            ("the output `examples/aluminium_layer_out.txt` in `build/bin/Data/`", None, None),
            ("`-DTQ_CUDA=OFF`, `TQ_JOBS=2`, `sizeof(Elem)`", None, None),
            ("`-DTQ_CUDAA=OFF`", 1, "TQ_CUDAA"),
            ("the targets `driver_build_cpu_tests` and `driver_build_gpu_tests`", 1, "driver_build_gpu_tests"),
            ("Build:\n\n    cmake --build build --target Trenqual tq_photon_tests\n", None, None),
            ("Build:\n\n    cmake --build build --target Trenqual tq_photon_test\n", 3, "tq_photon_test"),
            ("Run:\n\n    bench/run/count_events.sh build/bin/Trenqual bench/run/al_run.txt 20\n", 3, "al_run.txt"),
            ("Run:\n\n    ctest --test-dir build -L physic\n", 3, "physic"),
            ("see [the manual](manual.md#16-messages-about-bad-input-and-failed-writes)", None, None),
            ("see [the manual](manual.md#16-messages)", 1, "#16-messages"),
            ("see [the guide](guide.md)", 1, "guide.md"),
            ("# A heading\n\nsee [above](#a-heading) and [below](#no-heading)", 3, "#no-heading"),
        ]
        for text, line, word in cases:
            with self.subTest(text=text):
                found = self.problems(text)
                if line is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertEqual(found[0][0], line)
                    self.assertIn(word, found[0][1])


if __name__ == "__main__":
    unittest.main()

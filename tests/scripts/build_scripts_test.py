"""The build scripts' answer to -h and --help: their usage, exit code 0, and
nothing configured or built.

    python3 -m unittest discover -s tests/scripts -p '*_test.py'
"""

import os
import stat
import subprocess
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(TOP, "scripts")

# A cmake that notes its arguments and fails: a script that calls it stops there.
NOTING_CMAKE = """#!/bin/sh
echo "$*" >> "$(dirname "$0")/cmake-calls.txt"
exit 1
"""


def read_if_there(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


class HelpBuildsNothing(unittest.TestCase):
    """CMake took --help for its own, printed its usage, and the script went
    on to build and test; validate.sh took it for its output folder. Here a
    cmake on the PATH notes every call, and the build folder is an empty one,
    so that a script that does not stop builds and runs nothing either."""

    # (script, arguments, words of its usage)
    CASES = [
        ("test.sh", ["--help"], ["scripts/test.sh [normal|asan|tsan] [cmake arguments]", "CMake", "TQ_JOBS"]),
        ("test.sh", ["-h"], ["scripts/test.sh [normal|asan|tsan]"]),
        ("test.sh", ["asan", "-DTQ_CUDA=OFF", "--help"], ["build-asan/"]),
        ("build.sh", ["--help"], ["scripts/build.sh [cmake arguments]", "TQ_JOBS"]),
        ("build.sh", ["-DTQ_CUDA=OFF", "-h"], ["scripts/build.sh [cmake arguments]"]),
        ("validate.sh", ["--help"], ["scripts/validate.sh [output folder]", "TQ_BUILD_DIR"]),
    ]

    def test_help_prints_the_usage_and_calls_no_cmake(self):
        with tempfile.TemporaryDirectory(prefix="tq-script-help-") as folder:
            cmake = os.path.join(folder, "cmake")
            with open(cmake, "w") as f:
                f.write(NOTING_CMAKE)
            os.chmod(cmake, os.stat(cmake).st_mode | stat.S_IXUSR)
            calls = os.path.join(folder, "cmake-calls.txt")
            empty_build = os.path.join(folder, "build")
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"], TQ_BUILD_DIR=empty_build)
            for script, arguments, words in self.CASES:
                with self.subTest(script=script, arguments=arguments):
                    done = subprocess.run(["bash", os.path.join(SCRIPTS, script)] + arguments, env=env, cwd=folder,
                                          capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    for word in words:
                        self.assertIn(word, done.stdout)
                    self.assertIn("-h | --help", done.stdout)
                    self.assertEqual(done.stderr, "")
                    self.assertEqual(read_if_there(calls), "", "cmake was called")
                    self.assertFalse(os.path.exists(empty_build))


if __name__ == "__main__":
    unittest.main()

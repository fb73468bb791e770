"""The build scripts' answer to -h and --help: their usage, exit code 0, and
nothing configured or built; the build's reading of TQ_SHARED_DATA.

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


# A project that reads the data folder as the build does.
PROBE_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include("%s/cmake/SharedData.cmake")
"""


class SharedDataFolder(unittest.TestCase):
    """TQ_SHARED_DATA set in the environment, as TQ_JOBS is, was ignored
    without a word: the build read ../shared/data. It is the default at a
    build folder's first configure, a later configure that keeps another
    says so, and scripts/env.sh passes it at every configure."""

    def configure(self, source, build, env_data, *arguments):
        env = {k: v for k, v in os.environ.items() if k != "TQ_SHARED_DATA"}
        if env_data:
            env["TQ_SHARED_DATA"] = env_data
        done = subprocess.run(["cmake", "-S", source, "-B", build] + list(arguments), env=env, capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout, " ".join(done.stderr.split())

    def test_the_environment_gives_the_default_and_a_kept_folder_is_named(self):
        with tempfile.TemporaryDirectory(prefix="tq-shared-data-") as folder:
            source = os.path.join(folder, "probe")
            os.mkdir(source)
            with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                f.write(PROBE_PROJECT % TOP)
            one, two, three = (os.path.join(folder, name) for name in ("one", "two", "three"))
            # (build folder, environment's TQ_SHARED_DATA, arguments, folder read, a warning naming the environment's)
            cases = [
                ("fresh", None, [], os.path.join(source, "..", "shared", "data"), False),
                ("first", one, [], one, False),
                ("first", two, [], one, True),
                ("given", one, ["-DTQ_SHARED_DATA=" + three], three, True),
            ]
            for build, env_data, arguments, read, warned in cases:
                with self.subTest(build=build, env_data=env_data, arguments=arguments):
                    printed, warnings = self.configure(source, os.path.join(folder, "build-" + build), env_data,
                                                       *arguments)
                    self.assertIn("-- Data folder TQ_SHARED_DATA: %s\n" % read, printed)
                    self.assertEqual("TQ_SHARED_DATA in the environment is %s, but this build folder reads the data "
                                     "from %s" % (env_data, read) in warnings, warned, warnings)

    def test_env_sh_passes_it_at_every_configure(self):
        with tempfile.TemporaryDirectory(prefix="tq-shared-data-") as folder:
            cmake = os.path.join(folder, "cmake")
            with open(cmake, "w") as f:
                f.write(NOTING_CMAKE.replace("exit 1", "exit 0"))
            os.chmod(cmake, os.stat(cmake).st_mode | stat.S_IXUSR)
            for env_data, passed in (("/data/trenqual", "-DTQ_SHARED_DATA=/data/trenqual"), ("", None)):
                with self.subTest(env_data=env_data):
                    env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"], TQ_SHARED_DATA=env_data)
                    calls = os.path.join(folder, "cmake-calls.txt")
                    if os.path.exists(calls):
                        os.remove(calls)
                    done = subprocess.run(["bash", "-c", "source '%s/env.sh' && tq_configure build -DX=1" % SCRIPTS],
                                          env=env, cwd=folder, capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    words = read_if_there(calls).split()
                    if passed:
                        self.assertIn(passed, words)
                    else:
                        self.assertFalse(any("TQ_SHARED_DATA" in w for w in words), words)
                    self.assertEqual(words[-1], "-DX=1")


if __name__ == "__main__":
    unittest.main()

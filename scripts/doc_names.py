#!/usr/bin/env python3
"""Lists the names of the README and the developer's pages that the tree lacks.

A page names files, folders, functions, records, targets and test suites in
backquotes; after a rename or a removal such a name sends the reader nowhere.
For each page this finds

- every path in backquotes and every path of its indented command lines (a
  token with a `/`, or a file name with a suffix such as `.h` or `.py`): it
  must exist in the tree, relative to the top folder or, for a bare name,
  anywhere in it; `<placeholder>` and `*` stand for any part of a name;
- every identifier in backquotes (`kKeywords`, `CTask::RunHistories`,
  `Suite.Case`, `NAME=value`, `-DOPTION=value`, `sizeof(Elem)`), every
  target after `--target` and every label after `-L`/`-LE` of the command
  lines: each of its words must stand in a file of the tree other than the
  Markdown pages (the sources, scripts, CMake files, inputs);
- every relative link: its file must exist and its `#anchor` must be a
  heading of that file.

What the build, a run or the system makes (`build/`, the output files of a
run, the shared data folder, system programs) is listed below as allowed.

Usage: scripts/doc_names.py [page ...]   (default: README.md,
       docs/developing.md, docs/performance.md; run from anywhere)
Exit status: 0 every name found, 1 names missing (each printed with its
page and line).
"""
import fnmatch
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PAGES = ["README.md", "docs/developing.md", "docs/performance.md"]
# This script and its test name wrong names on purpose: their words count for nothing.
NOT_SOURCES = {"scripts/doc_names.py", "tests/scripts/doc_names_test.py"}

# Made by the build or a run, outside the tree, or the system's: allowed as
# they are (fnmatch patterns of a path or a name).
ALLOWED_PATHS = [
    "build", "build/*", "build-*", "build-*/*",  # build folders and what the build writes there
    "Data/", "*.ninja_log",  # the programs' data folder beside them, ninja's log
    "*_out.txt", "*_out_files.txt", "*Files_*_out.txt/", "*TALLY*_*.txt",  # output and result files of a run
    "../shared/data*", "endf/", "electrons/", "photoat/", "atomic_relax/", "aux/", "sources/penelope-2018/",
    "ComptonProfiles.dat",  # the shared data folder beside the clone and its parts
    "../reference*", "/path/to/*", "/dev/*", "/proc/*", "/usr/*", "/tmp/*",
]
ALLOWED_WORDS = {
    "bash", "cmake", "ctest", "ninja", "nvcc", "ptxas", "cuobjdump", "valgrind", "callgrind", "ccache", "clang",
    "clang-format", "git", "objdump", "lscpu", "uptime", "nproc", "python3", "pip", "apt-get", "perf", "fmin",
    "clock_gettime", "CLOCK_THREAD_CPUTIME_ID", "CCACHE_DISABLE",
}
FILE_SUFFIX = re.compile(r"\.(h|hpp|cpp|cu|cuh|py|sh|md|txt|dat|cmake|json|png|yml|yaml)$")
IDENTIFIER = re.compile(r"^[A-Za-z_][\w]*$")
WORD = re.compile(r"[A-Za-z_][\w]*")
FORMED = re.compile(r"(\w*)\$\{\w+\}(\w*)")
CODE_SPAN = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
SOURCE_TEXT_SUFFIXES = (".h", ".hpp", ".cpp", ".cu", ".cuh", ".py", ".sh", ".txt", ".cmake", ".in", ".cfg", ".toml")


def tree_files():
    """The tree's files, relative to ROOT: git's list, else a walk without build folders."""
    try:
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
        files = [f for f in listed.decode().split("\0") if f]
        if files:
            return files
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for base, folders, names in os.walk(ROOT):
        folders[:] = [d for d in folders if not d.startswith((".", "build"))]
        files += [os.path.relpath(os.path.join(base, n), ROOT) for n in names]
    return files


class Tree:
    def __init__(self, files):
        self.files = set(files)
        self.folders = set()
        for f in files:
            parts = f.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                self.folders.add("/".join(parts[:i]))
        self.names = {os.path.basename(f) for f in files}
        self.words = set()
        self.formed = set()  # (prefix, suffix) of the names CMake forms: name_cpu_tests from ${name}_cpu_tests
        for f in files:
            base = os.path.basename(f)
            # Sources, scripts (with a suffix or none, as .ci/run), CMake files and inputs; not the
            # fuzz corpora, whose mutated inputs hold words of every kind.
            text = f.endswith(SOURCE_TEXT_SUFFIXES) or "." not in base and not f.startswith("tests/fuzz/corpus/")
            if f in NOT_SOURCES or not text:
                continue
            try:
                with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as handle:
                    content = handle.read()
            except OSError:
                continue
            self.words.update(WORD.findall(content))
            if base == "CMakeLists.txt" or base.endswith(".cmake"):
                self.formed.update(FORMED.findall(content))

    def has_path(self, path):
        """path relative to ROOT (a trailing / for a folder), with * for any part of a name."""
        folder = path.endswith("/")
        path = path.rstrip("/")
        candidates = self.folders if folder else self.files | self.folders
        if "*" not in path:
            return path in candidates
        return any(fnmatch.fnmatchcase(c, path) and c.count("/") == path.count("/") for c in candidates)

    def has_name(self, name):
        """A bare file or folder name anywhere in the tree."""
        folder = name.endswith("/")
        name = name.rstrip("/")
        names = {os.path.basename(d) for d in self.folders} if folder else self.names
        return any(fnmatch.fnmatchcase(n, name) for n in names) if "*" in name else name in names

    def has_word(self, word):
        """A word of the tree's files, or a name that CMake forms from one."""
        if word in self.words:
            return True
        for prefix, suffix in self.formed:
            if (prefix or suffix) and word.startswith(prefix) and word.endswith(suffix):
                middle = word[len(prefix) : len(word) - len(suffix)]
                if middle in self.words:
                    return True
        return False


def allowed_path(token):
    return any(fnmatch.fnmatchcase(token, pattern) for pattern in ALLOWED_PATHS)


def as_pattern(token):
    """<placeholder> and {a,b} alternatives as the wildcard *."""
    return re.sub(r"<[^<>]*>|\{[^{}]*\}", "*", token)


def looks_like_path(token):
    if token.startswith("-") or token.startswith("[") or re.search(r"[\s$=(\\^|{}]", token):
        return False
    if FILE_SUFFIX.fullmatch(token):  # a suffix alone: `.h`
        return False
    return "/" in token or bool(FILE_SUFFIX.search(token))


def check_path(tree, token):
    """None when the path exists or is allowed, else the reason."""
    token = token.strip("\"'(").rstrip(",;:)")
    if not token.endswith("/"):
        token = token.rstrip(".")
    if not token or allowed_path(token):
        return None
    pattern = as_pattern(token)
    if "/" in pattern.rstrip("/"):
        return None if tree.has_path(pattern) else f"no file or folder `{token}` in the tree"
    return None if tree.has_name(pattern) else f"no file or folder named `{token}` in the tree"


def check_words(tree, words, shown):
    for word in words:
        if word in ALLOWED_WORDS or tree.has_word(word):
            continue
        return f"`{shown}`: no `{word}` in the tree's sources"
    return None


def identifier_words(span):
    """The words of a span that names one thing, or None when it names none."""
    span = span.strip()
    if span in ALLOWED_WORDS:
        return []
    option = re.match(r"^-D([A-Za-z_]\w*)(=\S*)?$", span)
    if option:
        return [option.group(1)]
    setting = re.match(r"^([A-Za-z_]\w*)=\S*$", span)
    if setting:
        return [setting.group(1)]
    call = re.match(r"^([A-Za-z_][\w:]*)\(([A-Za-z_]\w*)?\)$", span)
    if call:
        return [w for w in re.split(r"::", call.group(1)) + [call.group(2) or ""] if w]
    if re.match(r"^[A-Za-z_<][\w<>]*(?:(?:::|\.)[A-Za-z_<][\w<>]*)*$", span) and not FILE_SUFFIX.search(span):
        words = re.split(r"::|\.", span)
        return [w for w in words if IDENTIFIER.match(w)]
    return None


def command_names(tokens):
    """The targets after --target and the labels after -L/-LE of a command line."""
    names = []
    taking = False
    for token in tokens:
        if token in ("--target", "-L", "-LE"):
            taking = True
            continue
        if token.startswith("-") or token in ("&&", "||", "|", ";", "\\") or token.startswith("#"):
            taking = False
            continue
        if taking and IDENTIFIER.match(token):
            names.append(token)
    return names


def slug(heading):
    """The anchor that a Markdown renderer gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors_of(text):
    return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*?)\s*#*$", text, re.M)}


def check_link(page, text, target):
    """None when the link of `page` (whose text is `text`) leads somewhere."""
    if re.match(r"^[a-z]+:", target):
        return None
    file, _, anchor = target.partition("#")
    if file:
        path = os.path.normpath(os.path.join(os.path.dirname(page), file))
        if not os.path.exists(path):
            return f"link to `{target}`: no such file"
        if anchor:
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
    if anchor and anchor not in anchors_of(text):
        return f"link to `{target}`: no heading `#{anchor}` in {os.path.basename(file) or 'the page'}"
    return None


def check_page(tree, page, page_text=None):
    """[(line number, message)] of the names of the page (its absolute path;
    its text, read from there unless given) that the tree lacks."""
    if page_text is None:
        with open(page, encoding="utf-8") as handle:
            page_text = handle.read()
    lines = page_text.split("\n")
    problems = []
    prose = []  # (line number, text) of the lines outside the indented command blocks
    in_fence = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_fence = not in_fence
            continue
        if in_fence or line.startswith("    ") and (not prose or prose[-1][1] == "" or prose[-1][1].startswith("    ")):
            # A command line: its paths, targets and labels.
            try:
                tokens = shlex.split(line, comments=True)
            except ValueError:
                tokens = line.split()
            for token in tokens:
                if looks_like_path(token):
                    reason = check_path(tree, token)
                    if reason:
                        problems.append((number, reason))
            for name in command_names(tokens):
                reason = check_words(tree, [name], name)
                if reason:
                    problems.append((number, reason))
            prose.append((number, "    "))
            continue
        prose.append((number, line))
    # Spans may run over a line break: search the joined paragraphs.
    text = "\n".join(line for _, line in prose)
    starts = [0]
    for _, line in prose:
        starts.append(starts[-1] + len(line) + 1)

    def line_of(offset):
        low, high = 0, len(prose) - 1
        while low < high:
            middle = (low + high + 1) // 2
            if starts[middle] <= offset:
                low = middle
            else:
                high = middle - 1
        return prose[low][0]

    for match in CODE_SPAN.finditer(text):
        span = " ".join(match.group(1).split())
        number = line_of(match.start())
        tokens = span.split()
        words = identifier_words(span)
        if words is not None:
            reason = check_words(tree, words, span)
        else:
            reason = None
            for token in tokens:
                if looks_like_path(token):
                    reason = check_path(tree, token)
                    if reason:
                        break
        if reason:
            problems.append((number, reason))
    for match in LINK.finditer(text):
        reason = check_link(page, page_text, match.group(1))
        if reason:
            problems.append((line_of(match.start()), reason))
    return sorted(problems)


def main(argv):
    pages = [os.path.abspath(p) for p in argv[1:]] or [
        os.path.join(ROOT, p) for p in DEFAULT_PAGES if os.path.exists(os.path.join(ROOT, p))
    ]
    tree = Tree(tree_files())
    missing = 0
    for page in pages:
        for number, reason in check_page(tree, page):
            print(f"{os.path.relpath(page, ROOT)}:{number}: {reason}")
            missing += 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Runs the code examples of the documentation as a user runs them: every
code block of README.md and python/README.md, each saved as a script of
its own and run in a fresh process, and each vignette (vignettes/*.Rmd)
as one script of all its chunks in order (as a reader who follows it
runs them, the chunks that knitr does not evaluate included). R scripts
run with Rscript and R_LIBS=lib, Python scripts with the project's
interpreter (pyenv/bin/python, into which `make python` installs the
package; this script runs with it), shell blocks with sh. Each runs in a
fresh temporary folder that holds a link to every entry at the top of the
repository, so that the paths the docs name (lib, inst/include, python,
...) are found and what a script writes stays out of the repository; at
most 2 threads of korvane's own (`_R_CHECK_LIMIT_CORES_`,
`KORVANE_NUM_THREADS`), and a bounded time (a hang is a failure: the
process group is killed).

A block fails when its script exits non-zero, runs out of time, or its
output contradicts what the docs print: the lines that begin with `#>` in
a block (output as the docs show it: comments of R, Python and the shell,
so that the script is the block as written) must appear, in order, among
the lines its script prints (stdout and stderr together; spaces at the
ends and runs of spaces do not count).

A block may carry a note on the line just before its opening fence:

    <!-- examples: long, compiles for a minute -->   run in the long tier only
    <!-- examples: skip, starts servers on other machines -->   never run

(the reason is required). The long tier (KORVANE_TESTS=long) runs every
block but the skipped ones. The output ends with "examples: N passed, N
failed" (", N skipped" when some were), as tools/run-suites.sh counts the
suites; the status is non-zero when a block failed.

    pyenv/bin/python tools/run-examples.py [regular expression on "file:line"]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = ["README.md", "python/README.md"]
LANGUAGES = {"r": "R", "python": "py", "sh": "sh"}
NOTE = re.compile(r"^<!--\s*examples:\s*(long|skip)\s*,\s*(\S.*?)\s*-->\s*$")
FENCE = re.compile(r"^```\s*([A-Za-z]*)\s*$")
CHUNK = re.compile(r"^```\{r([ ,].*)?\}\s*$")
LONG = os.environ.get("KORVANE_TESTS", "") == "long"
TIMEOUT = 600 if LONG else 120


class Example:
    """A script to run: where it comes from (file and line), its language
    ("r", "python" or "sh"), its code, and its tier ("default", "long" or
    "skip", with the reason)."""

    def __init__(self, where, language, code, tier="default", reason=""):
        self.where, self.language, self.code = where, language, code
        self.tier, self.reason = tier, reason

    def expected(self):
        """The output lines the example shows (its `#>` lines)."""
        return [line.lstrip()[2:] for line in self.code.splitlines()
                if line.lstrip().startswith("#>")]


def fenced_blocks(path, opening):
    """The fenced blocks of a file whose opening line matches `opening`:
    (line index of the opening, its match, the lines of the body)."""
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        m = opening.match(lines[i])
        if not m:
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        yield start, m, body, lines


def markdown_examples(path):
    """The code blocks of a Markdown file, one example each; an error for a
    block of a language this script cannot run."""
    out = []
    for start, m, body, lines in fenced_blocks(path, FENCE):
        language = m.group(1).lower()
        where = f"{path}:{start + 1}"
        if language not in LANGUAGES:
            raise SystemExit(f"run-examples: {where}: a code block of language "
                             f"{language or '(none)'!r}, which this script cannot run")
        note = NOTE.match(lines[start - 1]) if start else None
        tier, reason = (note.group(1), note.group(2)) if note else ("default", "")
        out.append(Example(where, language, "\n".join(body) + "\n", tier, reason))
    return out


def vignette_example(path):
    """The chunks of an R Markdown vignette as one R script, in order:
    chunks whose `eval` is a condition run under it, the others (`eval =
    FALSE` included) as they are."""
    parts = []
    for start, m, body, _ in fenced_blocks(path, CHUNK):
        options = m.group(1) or ""
        parts.append(f"# {path}:{start + 1}")
        cond = re.search(r"\beval\s*=\s*(.+?)\s*$", options)
        cond = cond.group(1).rstrip(", ") if cond else None
        if cond and cond not in ("TRUE", "FALSE", "T", "F"):
            parts.append(f"if ({cond}) {{\n" + "\n".join(body) + "\n}")
        else:
            parts.extend(body)
    return Example(f"{path}:1", "r", "\n".join(parts) + "\n")


def workspace():
    """A fresh temporary folder with a link to every entry at the top of
    the repository."""
    d = tempfile.mkdtemp(prefix="korvane-example-")
    for name in os.listdir(ROOT):
        if name.startswith("."):
            continue
        os.symlink(os.path.join(ROOT, name), os.path.join(d, name))
    return d


def command(example, script):
    if example.language == "r":
        return ["Rscript", script]
    if example.language == "python":
        return [sys.executable, script]
    return ["sh", "-e", script]


def normal(line):
    return " ".join(line.split())


def contradiction(expected, output):
    """The first expected line that is not found, in order, among the
    lines of `output`; None when all are."""
    got = [normal(line) for line in output.splitlines()]
    at = 0
    for line in expected:
        want = normal(line)
        while at < len(got) and got[at] != want:
            at += 1
        if at == len(got):
            return line
        at += 1
    return None


def run(example):
    """Runs the example; None when it passed, else what went wrong (with
    the end of its output)."""
    d = workspace()
    try:
        script = os.path.join(d, "example_script." + LANGUAGES[example.language])
        with open(script, "w", encoding="utf-8") as f:
            f.write(example.code)
        env = dict(os.environ, R_LIBS="lib", _R_CHECK_LIMIT_CORES_="true",
                   KORVANE_NUM_THREADS="2", PYTHONDONTWRITEBYTECODE="1")
        env.pop("KORVANE_TESTS", None)
        env.pop("R_LIBS_USER", None)
        proc = subprocess.Popen(command(example, script), cwd=d, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            output, _ = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            output, _ = proc.communicate()
            return f"did not end within {TIMEOUT} s", output.decode(errors="replace")
        finally:
            # what the script left running (servers, workers) ends with it
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        output = output.decode(errors="replace")
        if proc.returncode != 0:
            return f"exited with status {proc.returncode}", output
        missing = contradiction(example.expected(), output)
        if missing is not None:
            return f"its output lacks the line the docs show: {missing.strip()!r}", output
        return None
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main(argv):
    pattern = re.compile(argv[1]) if len(argv) > 1 else None
    examples = [e for doc in DOCS for e in markdown_examples(doc)]
    vignettes = sorted(f for f in os.listdir(os.path.join(ROOT, "vignettes"))
                       if f.endswith(".Rmd"))
    examples += [vignette_example(os.path.join("vignettes", f)) for f in vignettes]
    if pattern:
        examples = [e for e in examples if pattern.search(e.where)]
    passed = failed = skipped = 0
    started = time.time()
    for e in examples:
        if e.tier == "skip" or (e.tier == "long" and not LONG):
            skipped += 1
            tier = "not run" if e.tier == "skip" else "long tier only"
            print(f"{e.where:<28} {e.language:<6} skipped ({tier}: {e.reason})", flush=True)
            continue
        t0 = time.time()
        problem = run(e)
        took = time.time() - t0
        if problem is None:
            passed += 1
            print(f"{e.where:<28} {e.language:<6} ok ({took:.1f} s)", flush=True)
        else:
            failed += 1
            why, output = problem
            tail = "\n".join(output.rstrip().splitlines()[-30:])
            print(f"{e.where:<28} {e.language:<6} FAILED ({took:.1f} s): {why}\n"
                  f"--- the script ---\n{e.code.rstrip()}\n--- the end of its output ---\n"
                  f"{tail}\n---", flush=True)
    print(f"The examples took {time.time() - started:.0f} s.")
    counts = f"examples: {passed} passed, {failed} failed"
    print(counts + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

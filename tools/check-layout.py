"""The layout rules of the C++ library (inst/include/korvane/), checked on
the headers as they stand; see CONTRIBUTING.md.

- no header has more than 500 lines;
- a header includes the library's headers by their path below the include
  folder ("korvane/mst/boruvka.h"), only from its own folder, base/ and
  the folders before its own in the order below (a header at the top may
  include any folder);
- no include cycle.

With --compile, every header is also compiled alone (it includes what it
uses). Prints one line per broken rule and "layout: N passed, N failed".

    python3 tools/check-layout.py [--compile]
"""

import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# The folders in order: each may include the ones before it.
ORDER = ["base", "geometry", "spatial", "mst", "cut", "score", "choose", "distributed"]
MAX_LINES = 500

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = os.path.join(TOP, "inst", "include")


def folder(path):
    """The folder of a header below korvane/ ("" at the top, "mst" for
    mst/brute/)."""
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else ""


def allowed(source, target):
    """Whether a header in folder `source` may include one in `target`."""
    if source == "" or target in (source, "base"):
        return True
    if source == "base" or target == "":
        return False
    return ORDER.index(target) < ORDER.index(source)


def headers():
    root = os.path.join(INCLUDE, "korvane")
    found = []
    for path, _, names in os.walk(root):
        for name in names:
            if name.endswith(".h"):
                found.append(os.path.relpath(os.path.join(path, name), root).replace(os.sep, "/"))
    return sorted(found)


def main():
    passed = failed = 0

    def verdict(ok, message):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print(message)

    files = headers()
    graph = {}
    for h in files:
        with open(os.path.join(INCLUDE, "korvane", h)) as f:
            text = f.read()
        lines = text.count("\n")
        verdict(lines <= MAX_LINES, "%s: %d lines (at most %d)" % (h, lines, MAX_LINES))
        for name in re.findall(r'#include\s+"([^"]+)"', text):
            verdict(name.startswith("korvane/"),
                    '%s: includes "%s", not by its path below the include folder' % (h, name))
        targets = [t[len("korvane/"):] for t in re.findall(r'#include\s+[<"](korvane/[^>"]+)[>"]', text)]
        graph[h] = targets
        for t in targets:
            verdict(t in files, "%s: includes korvane/%s, which does not exist" % (h, t))
            verdict(allowed(folder(h), folder(t)),
                    "%s: includes korvane/%s (folder %s may not include %s)"
                    % (h, t, folder(h) or "top", folder(t) or "top"))

    # cycles, by depth-first search with an explicit stack
    state = {}
    cycles = []
    for start in files:
        if start in state:
            continue
        stack = [(start, iter(graph.get(start, [])))]
        path = [start]
        state[start] = 1
        while stack:
            node, it = stack[-1]
            nxt = next(it, None)
            if nxt is None:
                state[node] = 2
                stack.pop()
                path.pop()
            elif state.get(nxt) == 1:
                cycles.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state and nxt in graph:
                state[nxt] = 1
                stack.append((nxt, iter(graph[nxt])))
                path.append(nxt)
    verdict(not cycles, "include cycles: " + "; ".join(" -> ".join(c) for c in cycles))

    if "--compile" in sys.argv[1:]:
        cxx = os.environ.get("CXX", "g++")

        def alone(h):
            run = subprocess.run([cxx, "-std=c++14", "-fsyntax-only", "-x", "c++", "-I", INCLUDE, "-"],
                                 input='#include "korvane/%s"\n' % h, capture_output=True, text=True)
            return h, run.returncode == 0, run.stderr.strip().splitlines()[:3]

        with ThreadPoolExecutor(max_workers=2) as pool:
            for h, ok, err in pool.map(alone, files):
                verdict(ok, "%s does not compile alone: %s" % (h, " | ".join(err)))

    print("layout: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/bin/sh
# Fails when the files of src/ include each other in a circle. A header and
# its source count as one unit, and a class's template half (NameTemplates.h)
# belongs to the class, so a circle through a .cpp is found too.
# Usage: scripts/include-graph.sh [directory]   (default: src)
cd "$(dirname "$0")/.." || exit 2
exec /usr/bin/python3 - "${1:-src}" <<'PYTHON'
import os, re, sys

directory = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

def unit(name):
    base = os.path.splitext(name)[0]
    return base[:-len("Templates")] if base.endswith("Templates") else base

files = [f for f in os.listdir(directory) if f.endswith((".h", ".cpp"))]
units = {unit(f) for f in files}
edges = {u: set() for u in units}
for f in files:
    with open(os.path.join(directory, f), encoding="utf-8") as source:
        for name in include.findall(source.read()):
            if os.path.exists(os.path.join(directory, name)) and unit(name) != unit(f):
                edges[unit(f)].add(unit(name))

# Depth-first search; a unit met again while still on the path closes a circle.
state, path, circles = {}, [], []
def visit(u):
    state[u] = "open"
    path.append(u)
    for v in sorted(edges[u]):
        if state.get(v) == "open":
            circles.append(path[path.index(v):] + [v])
        elif v not in state:
            visit(v)
    path.pop()
    state[u] = "done"

sys.setrecursionlimit(10000)
for u in sorted(units):
    if u not in state:
        visit(u)
for circle in circles:
    print("include circle in %s/: %s" % (directory, " -> ".join(circle)))
sys.exit(1 if circles else 0)
PYTHON

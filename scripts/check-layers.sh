#!/bin/sh
# Holds the code of src/ and lib/src/ to the layer table of layers.txt: fails
# on an include of a file of a layer the including file's layer does not use
# (directly or through the layers it uses), on an include of tools/ or tests/
# (above every layer) and on a file no layer claims. Also fails when the layer
# table in the docs differs from layers.txt.
# Usage: scripts/check-layers.sh [--root DIR] [--table]
#   --root DIR  check the tree at DIR instead of this one (the check's own test)
#   --table     print the docs' layer table instead of checking
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 - "$root" "$@" <<'PYTHON'
import os, re, sys

root, args = sys.argv[1], sys.argv[2:]
table_only = "--table" in args
if "--root" in args:
    root = os.path.abspath(args[args.index("--root") + 1])
os.chdir(root)
problems = []

# layers.txt: the layers in order, each with what it uses, what it holds and
# its files; and the includes allowed as exceptions.
layers, order, exceptions = {}, [], set()
with open("layers.txt", encoding="utf-8") as table:
    layer = None
    for number, line in enumerate(table, 1):
        line = line.split("#", 1)[0].strip() if line.lstrip().startswith("#") else line.strip()
        if not line:
            continue
        where = "layers.txt:%d" % number
        if line.startswith("layer "):
            name, _, uses = line[len("layer "):].partition(":")
            name = name.strip()
            uses = [u.strip() for u in uses.split(",") if u.strip() not in ("", "-")]
            for used in uses:
                if used not in layers:
                    problems.append("%s: layer %s uses %s, which is not a layer below it" % (where, name, used))
            layer = layers[name] = {"uses": uses, "holds": "", "files": []}
            order.append(name)
        elif line.startswith("except "):
            m = re.match(r"except\s+(\S+)\s*->\s*([^:\s]+)\s*:", line)
            if not m:
                problems.append("%s: an exception reads 'except <file> -> <included file>: <why>'" % where)
            else:
                exceptions.add((m.group(1), m.group(2)))
        elif line.startswith("holds:") and layer is not None:
            layer["holds"] = line[len("holds:"):].strip()
        elif layer is not None:
            layer["files"].append(line)
        else:
            problems.append("%s: a file before the first layer" % where)

def table():
    lines = ["<!-- layer table: generated from layers.txt by scripts/check-layers.sh --table -->",
             "| Layer (CMake target) | Files | What it holds | It uses |",
             "| --- | --- | --- | --- |"]
    for name in order:
        layer = layers[name]
        files = ", ".join("`%s`" % f for f in layer["files"])
        uses = ", ".join("`%s`" % u for u in layer["uses"]) or "nothing of the logger"
        lines.append("| `%s` | %s | %s | %s |" % (name, files, layer["holds"], uses))
    lines.append("<!-- end of layer table -->")
    return "\n".join(lines) + "\n"

if table_only:
    sys.stdout.write(table())
    sys.exit(0)

# Which layer each file of src/ and lib/src/ belongs to.
sources = sorted(os.path.join(d, f) for d in ("src", "lib/src") if os.path.isdir(d)
                 for f in os.listdir(d) if f.endswith((".h", ".cpp")))
owner = {}
for name in order:
    for entry in layers[name]["files"]:
        if entry.endswith("/"):
            claimed = [s for s in sources if os.path.dirname(s) + "/" == entry]
        elif os.path.splitext(entry)[1]:
            claimed = [entry] if entry in sources else []
        else:
            claimed = [s for s in sources if os.path.splitext(s)[0] == entry]
        if not claimed:
            problems.append("layers.txt: %s (layer %s) names no file" % (entry, name))
        for s in claimed:
            if s in owner and owner[s] != name:
                problems.append("layers.txt: %s is in layers %s and %s" % (s, owner[s], name))
            owner[s] = name
for s in sources:
    if s not in owner:
        problems.append("%s: in no layer; give it a line in layers.txt" % s)

# Everything a layer may use: what it names and all those use in turn.
reach = {}
for name in order:
    reach[name] = set(layers[name]["uses"])
    for used in layers[name]["uses"]:
        reach[name] |= reach.get(used, set())

# The project's own files above the layers, by the paths they are included as.
above = {}
for top in ("tools", "tests", "lib/tests"):
    for d, _, files in os.walk(top):
        for f in files:
            path = os.path.join(d, f)
            above.setdefault(f, path)

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for s in sources:
    if s not in owner:
        continue
    with open(s, encoding="utf-8") as text:
        body = text.read()
    for m in include.finditer(body):
        name = m.group(1)
        line = body.count("\n", 0, m.start()) + 1
        candidates = [os.path.normpath(os.path.join(os.path.dirname(s), name)),
                      os.path.normpath(os.path.join("src", name)), os.path.normpath(os.path.join("lib/src", name))]
        target = next((c for c in candidates if c in owner), None)
        if target is None:
            upper = above.get(os.path.basename(name))
            if upper and (s, upper) not in exceptions:
                problems.append("%s:%d: includes %s of %s, above every layer" % (s, line, name, os.path.dirname(upper)))
            continue
        mine, theirs = owner[s], owner[target]
        if theirs != mine and theirs not in reach[mine]:
            way = "up" if order.index(theirs) > order.index(mine) else "sideways"
            problems.append("%s:%d: includes %s of layer %s, %s from layer %s (which uses %s)"
                            % (s, line, name, theirs, way, mine, ", ".join(layers[mine]["uses"]) or "nothing"))

# The docs show the table as layers.txt has it.
expected = table()
begin = expected.splitlines()[0]
docs = ["README.md"] + sorted(os.path.join("docs", f) for f in os.listdir("docs")
                              if f.endswith(".md")) if os.path.isdir("docs") else ["README.md"]
shown = [d for d in docs if os.path.exists(d) and begin in open(d, encoding="utf-8").read()]
if not shown:
    problems.append("README.md: no layer table; put in the output of scripts/check-layers.sh --table")
for d in shown:
    text = open(d, encoding="utf-8").read()
    start = text.index(begin)
    end = text.find("<!-- end of layer table -->", start)
    if end < 0 or text[start:end + len("<!-- end of layer table -->")] + "\n" != expected:
        problems.append("%s: the layer table differs from layers.txt; replace it with the output of "
                        "scripts/check-layers.sh --table" % d)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PYTHON

#!/usr/bin/env bash
# Static analysis of the project's own code: cppcheck over src/, lib/src/ and
# tools/ (suppressions in .cppcheck-suppressions), then clang-tidy over those,
# tests/ and lib/tests/ (checks in .clang-tidy; the .clang-tidy of the two test
# directories lightens them for the tests and fuzz targets). Both read the
# compilation database of the preset "lint"; nothing is built. Every finding
# is printed once, in the compiler's format (path:line:column: warning: text
# [check]); any finding fails. First, the includes of src/ and lib/src/ are
# held to the layer table (scripts/check-layers.sh, after its own test) and
# src/ is checked for include circles (scripts/include-graph.sh).
# A file that several targets compile is analysed once (with the command
# that defines the most, so a test build's extra code is covered too).
# clang-tidy is LLVM 22's (Debian's clang-tidy-22): it leaves the system's
# headers (the C++ library, GoogleTest, CLI11) out of its matching, where
# LLVM 14's walked them for every check in every file; the tests are
# analysed in well under half the time.
# Usage: scripts/lint.sh [source file ...]   (default: every file the build compiles)
#   LINT_JOBS   clang-tidy and cppcheck processes at a time (default: the number of CPUs)
set -euo pipefail
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh clang-tidy-22 cppcheck
cmake --preset lint >/dev/null
database=$root/build/lint/compile_commands.json
jobs=${LINT_JOBS:-$(nproc)}

# The layer table holds (the check's own test first, so a check that passes
# everything cannot pass), and the logger's files include each other in one
# direction only. Seconds, so on every run.
echo "=== layers"
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/lint
scripts/check-layers.sh
scripts/include-graph.sh src

partial=()
# cppcheck is not given the system's headers (the compilers check the code
# against them); run as one process it says so once, as several it does not.
[ "$jobs" -gt 1 ] || partial+=(--suppress=missingIncludeSystem)
if [ ${#files[@]} -gt 0 ]; then
    # Suppressions meant for other files are not stale on a partial run.
    partial+=(--suppress=unmatchedSuppression)
else
    mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" |
                         grep -E "^$root/(src|lib/src|lib/tests|tools|tests)/" | sort -u)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "lint: no source files to check" >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One compile command per file: clang-tidy analyses a file once for each
# command the database holds for it. Of several, the one with the most
# definitions is kept: a test build of a file (logger_faulty's main) adds
# its definitions, and the code they switch on, to the product's.
/usr/bin/python3 - "$database" "$scratch/compile_commands.json" <<'PYTHON'
import json, sys
kept = {}
for entry in json.load(open(sys.argv[1])):
    command = entry.get("command") or " ".join(entry.get("arguments", []))
    weight = command.count(" -D")
    if entry["file"] not in kept or weight > kept[entry["file"]][0]:
        kept[entry["file"]] = (weight, entry)
json.dump([entry for _, entry in kept.values()], open(sys.argv[2], "w"), indent=1)
PYTHON
database=$scratch/compile_commands.json

# Prints each finding of the given outputs once (a header seen through many
# translation units is reported by each) with its source line and notes, with
# paths relative to the project; the number of findings goes to file $1.
# Lines before any finding are unexpected, so they are printed and counted.
report() {
    local count=$1
    shift
    awk -v root="$root/" -v count="$count" '
        function flush() {
            if (key != "" && !(key in seen)) { seen[key] = 1; print block; ++n }
            key = ""
        }
        { if (index($0, root) == 1) $0 = substr($0, length(root) + 1) }
        /^[^ ].*:-?[0-9]+:-?[0-9]+: (warning|error): / { flush(); key = $0; block = $0; next }
        key != "" { block = block "\n" $0; next }
        NF { print; ++n }  # output in no known shape is shown and counts
        END { flush(); print n + 0 > count }' "$@"
}

# cppcheck: tests are left to clang-tidy, since cppcheck follows neither the
# early returns of the test assertions nor the parameter tables of the tests.
cppcheck_files=()
for f in "${files[@]}"; do
    case $f in "$root"/tests/* | "$root"/lib/tests/* | *.h) ;; *) cppcheck_files+=(--file-filter="$f") ;; esac
done
start=$SECONDS
: >"$scratch/cppcheck.txt"
if [ ${#cppcheck_files[@]} -gt 0 ]; then
    echo "=== cppcheck: ${#cppcheck_files[@]} files"
    if ! cppcheck --project="$database" "${cppcheck_files[@]}" "${partial[@]}" -j "$jobs" --std=c++17 --library=posix --library=gnu \
        --enable=warning,style,performance,portability,information --inline-suppr \
        --suppressions-list=.cppcheck-suppressions --relative-paths="$root" --template=gcc --quiet \
        2>"$scratch/cppcheck.txt"; then
        cat "$scratch/cppcheck.txt" >&2
        echo "=== cppcheck could not run" >&2
        exit 2
    fi
fi
report "$scratch/cppcheck.count" "$scratch/cppcheck.txt"
cppcheck_findings=$(cat "$scratch/cppcheck.count")
echo "=== cppcheck: $cppcheck_findings findings in $((SECONDS - start)) s"

# clang-tidy: one process per file, $jobs at a time. A file that cannot be
# analysed counts as a finding.
echo "=== clang-tidy: ${#files[@]} files, $jobs at a time"
start=$SECONDS
mkdir "$scratch/tidy"
export root scratch database
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" sh -c '
    out=$scratch/tidy/$(printf %s "$1" | tr / _)
    if ! clang-tidy-22 -p "$database" --quiet --header-filter="^$root/(src|lib/src|lib/tests|tools|tests)/" "$1" \
            >"$out.txt" 2>"$out.err"; then
        printf "%s:1:1: error: clang-tidy failed on this file [clang-tidy]\n" "$1" >>"$out.txt"
        grep -v "warnings\? generated\.$" "$out.err" >>"$out.txt" || true
    fi' sh
report "$scratch/tidy.count" "$scratch"/tidy/*.txt
tidy_findings=$(cat "$scratch/tidy.count")
echo "=== clang-tidy: $tidy_findings findings in $((SECONDS - start)) s"

total=$((cppcheck_findings + tidy_findings))
if [ "$total" -gt 0 ]; then
    echo "=== lint: $total findings" >&2
    exit 1
fi

#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with address and
# undefined-behaviour sanitizers) and runs each one for a bounded time on a
# scratch copy of its committed seeds (tests/fuzz/corpus/<name>/). Fails on
# any crash, sanitizer report, broken check, leak or hang; the input that did
# it is kept in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds-per-target [target ...]]
#   default: 15 s for each of the six targets, about two minutes in all;
#   name targets (nav440_packet, console, labjack, pto_reply, command_line,
#   log_directory) to run only those, for example for a longer run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "Usage: scripts/fuzz.sh [seconds-per-target [target ...]]" >&2
    exit 2
fi
shift || true

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# In memory where possible: the data-directory target makes and removes
# thousands of directories a second under TMPDIR. Whatever a failing target
# leaves behind goes with the scratch directory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=$(mktemp -d -p /dev/shm); else scratch=$(mktemp -d); fi
trap 'rm -rf "$scratch"' EXIT
artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"

targets=()
if [ $# -gt 0 ]; then
    for name in "$@"; do targets+=("build/fuzz/tests/fuzz/fuzz_$name"); done
else
    targets=(build/fuzz/tests/fuzz/fuzz_*)
fi
for target in "${targets[@]}"; do
    if [ ! -x "$target" ]; then
        echo "no fuzz target $target" >&2
        exit 1
    fi
done

failed=0
for target in "${targets[@]}"; do
    name=${target##*/fuzz_}
    corpus=$scratch/corpus-$name
    mkdir -p "$corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then cp -R "tests/fuzz/corpus/$name/." "$corpus/"; fi
    log=$scratch/$name.log
    echo "=== fuzz_$name: $seconds s"
    if TMPDIR=$scratch "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    else
        tail -n 60 "$log"
        echo "=== fuzz_$name FAILED; the input is in $artifacts" >&2
        failed=1
    fi
done
exit $failed

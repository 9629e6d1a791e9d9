#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with address and
# undefined-behaviour sanitizers) and runs each one for a bounded time on a
# scratch copy of its committed seeds (tests/fuzz/corpus/<name>/). Fails on
# any crash, sanitizer report, broken check, leak or hang; the input that did
# it is kept in build/fuzz/artifacts/.
# Each target is one process on one core, so as many run at a time as there
# are cores (FUZZ_JOBS to change it).
# Usage: scripts/fuzz.sh [seconds-per-target [target ...]]
#   default: 15 s for each of the six targets, 45 s in all on two cores;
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

# Runs one target; its report goes to $scratch/<name>.report, its status to
# $scratch/<name>.status.
fuzz_one() {
    local target=$1 name=${1##*/fuzz_}
    local corpus=$scratch/corpus-$name log=$scratch/$name.log report=$scratch/$name.report
    mkdir -p "$corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then cp -R "tests/fuzz/corpus/$name/." "$corpus/"; fi
    mkdir -p "$scratch/tmp-$name"
    if TMPDIR=$scratch/tmp-$name "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1; then
        { echo "=== fuzz_$name: $seconds s"
          grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true; } >"$report"
        echo 0 >"$scratch/$name.status"
    else
        { echo "=== fuzz_$name: $seconds s"; tail -n 60 "$log"
          echo "=== fuzz_$name FAILED; the input is in $artifacts"; } >"$report"
        echo 1 >"$scratch/$name.status"
    fi
}

jobs=${FUZZ_JOBS:-$(nproc)}
echo "=== ${#targets[@]} fuzz targets, $seconds s each, $jobs at a time"
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    name=${target##*/fuzz_}
    cat "$scratch/$name.report" 2>/dev/null || echo "=== fuzz_$name did not run to its end"
    [ "$(cat "$scratch/$name.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed

#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with address and
# undefined-behaviour sanitizers) and runs each one for a bounded time on a
# scratch copy of its committed seeds (tests/fuzz/corpus/<name>/). Fails on
# any crash, sanitizer report, leak or hang; the input that did it is kept
# in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "Usage: scripts/fuzz.sh [seconds-per-target]" >&2
    exit 2
fi

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"

targets=(build/fuzz/tests/fuzz/fuzz_*)
if [ ! -x "${targets[0]}" ]; then
    echo "no fuzz targets were built" >&2
    exit 1
fi

failed=0
for target in "${targets[@]}"; do
    name=${target##*/fuzz_}
    corpus=$scratch/corpus-$name
    mkdir -p "$corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then cp -R "tests/fuzz/corpus/$name/." "$corpus/"; fi
    log=$scratch/$name.log
    echo "=== fuzz_$name: $seconds s"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true
    else
        tail -n 60 "$log"
        echo "=== fuzz_$name FAILED; the input is in $artifacts" >&2
        failed=1
    fi
done
exit $failed

#!/usr/bin/env bash
# Packing a generated day and reading it back: a day of records at 100/s in
# 10 MB data files (archivegen, an irregular sea under the latching
# controller, as the logger writes at sea), packed by `logdump --pack`:
# ratio, CPU seconds (the packer's own and its sha256sum children), peak
# memory; then `logdump --verify` and the shore reader (analysis/records.py,
# every field of every record) over the raw and the packed day, CPU seconds
# each. Page cache warm for both (each read once before it is timed).
# Usage: scripts/pack-bench.sh [--hours H] [--level N] [--scratch DIR]
#   (default 24 h: 2.4 GB raw, twice that on the scratch disk while it runs)
# LOGGER_BUILD_DIR names a build to use instead of building build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

hours=24
level=
scratch_parent=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
    case $1 in
        --hours) hours=$2; shift 2 ;;
        --level) level="--level $2"; shift 2 ;;
        --scratch) scratch_parent=$2; shift 2 ;;
        *) echo "Usage: $0 [--hours H] [--level N] [--scratch DIR]" >&2; exit 2 ;;
    esac
done
case $hours in *[!0-9]* | '') echo "--hours: a whole number of hours" >&2; exit 2 ;; esac

build=${LOGGER_BUILD_DIR:-build/release}
if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target logdump archivegen >/dev/null
fi
scratch=$(mktemp -d "$scratch_parent/pack-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# CPU seconds (user + system, children included) and peak resident memory of a command.
measure() {  # label, command...
    local label=$1; shift
    /usr/bin/time -f "%U %S %M %e" -o "$scratch/time" "$@" >"$scratch/out" 2>&1 || {
        cat "$scratch/out" >&2; echo "pack-bench: $label failed" >&2; exit 1; }
    read -r user system peak wall <"$scratch/time"
    printf '%-34s %7.1f CPU s  %6.1f s wall  %7.1f MB peak\n' "$label" "$(echo "$user + $system" | bc)" "$wall" \
        "$(echo "scale=1; $peak / 1024" | bc)"
}

echo "=== generating $hours h at 100 records/s"
"$build/tools/archivegen" "$scratch/raw" --segment "jonswap,2.5,9,latching,$((hours * 3600))" \
    --file-size 10000000 --rate 100 --start 1767225600 >/dev/null
cp -r "$scratch/raw" "$scratch/packed"
raw_bytes=$(du -sb "$scratch/raw" | cut -f1)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# shellcheck disable=SC2086
measure "logdump --pack ${level:-(default level)}" "$build/tools/logdump" --pack $level "$scratch/packed"
tail -1 "$scratch/out"
packed_bytes=$(du -sb "$scratch/packed" | cut -f1)
echo "raw $raw_bytes bytes, packed $packed_bytes bytes (with manifests): $(echo "scale=3; $packed_bytes / $raw_bytes" | bc) of raw"

reader='import sys; sys.path.insert(0, "."); from analysis import records
n = 0
for f in records.data_files(sys.argv[1]):
    n += len(records.decode_file(f, list(records.FIELDS))["time"])
print(n, "records")'
for kind in raw packed; do
    "$build/tools/logdump" --verify "$scratch/$kind" >/dev/null  # warm the page cache
    measure "logdump --verify, $kind" "$build/tools/logdump" --verify "$scratch/$kind"
done
for kind in raw packed; do
    measure "shore reader, $kind" /usr/bin/python3 -c "$reader" "$scratch/$kind"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

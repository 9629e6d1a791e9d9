#!/bin/bash
# What logdump's data products cost: records per CPU second and peak memory
# of --verify, --csv and --netcdf over a generated data directory, the
# netCDF file's size against the raw records, and the floor of a plain read
# of the same files into memory (numpy), all in one run.
#
#   scripts/data-products-bench.sh [--records N] [--sea] [--logdump PATH]...
#
# --records N   records to generate (default 360000: an hour at 100 per second)
# --sea         generate with archivegen (a JONSWAP sea, the three
#               controllers, unquantised analog inputs) instead of sample_run
# --logdump P   measure this logdump too (for example today's main); repeatable
# The tools come from build/release (build logdump, sample_run, archivegen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=${LOGGER_TOOLS_DIR:-$root/build/release/tools}
records=360000 sea=0 dumps=("$tools/logdump")
while [ $# -gt 0 ]; do
    case $1 in
        --records) records=$2; shift 2 ;;
        --sea) sea=1; shift ;;
        --logdump) dumps+=("$2"); shift 2 ;;
        *) echo "usage: $0 [--records N] [--sea] [--logdump PATH]..." >&2; exit 2 ;;
    esac
done
work=$(mktemp -d /tmp/data-products-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ "$sea" = 1 ]; then
    third=$(( (records + 299) / 300 ))  # seconds per controller at 100 records per second
    "$tools/archivegen" "$work/data" --start 1767268800 --segment "jonswap,2,8,resistive,$third" \
        --segment "jonswap,2,8,scheduled,$third" --segment "jonswap,2,8,latching,$third" > /dev/null
else
    "$tools/sample_run" --records "$records" --file-records 36000 --no-reply-every 97 "$work/data"
fi
raw=$(find "$work/data" -type f -name 'D*' -printf '%s\n' | awk '{s += $1} END {print s}')
count=$((raw / 280))
echo "records: $count in $(find "$work/data" -type f -name 'D*' | wc -l) files, $raw bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# CPU seconds (user + system) and peak resident KB of a command.
measure() {
    /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; return 1; }
    read -r user sys peak < "$work/time"
    awk -v u="$user" -v s="$sys" -v m="$peak" -v n="$count" \
        'BEGIN {c = u + s; if (c < 0.01) c = 0.01; printf "%6.2f CPU s  %6.2f M records per CPU s  %5.0f MB peak", c, n / c / 1e6, m / 1024}'
}

printf '%-44s %s\n' "read floor (numpy.fromfile of every file)" "$(measure /usr/bin/python3 -c '
import glob, sys, numpy
for path in sorted(glob.glob(sys.argv[1] + "/R*/D*")):
    numpy.fromfile(path, dtype=numpy.uint8)
' "$work/data")"
for dump in "${dumps[@]}"; do
    echo "$dump"
    printf '  %-42s %s\n' "--verify" "$(measure "$dump" --verify "$work/data")"
    printf '  %-42s %s\n' "--csv" "$(measure "$dump" --csv "$work/data")"
    printf '  %-42s %s' "--netcdf" "$(measure "$dump" --netcdf "$work/out.nc" "$work/data")"
    awk -v n="$(stat -c %s "$work/out.nc")" -v r="$raw" 'BEGIN {printf "  size %.3f of the raw records\n", n / r}'
done

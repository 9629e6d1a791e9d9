#!/usr/bin/env bash
# The shore side on this machine: archivegen writes two buoys' data
# directories (a handful of sea states, each controller in turn, at over a
# thousand times real time) exactly as the logger would, then power-matrix
# estimates the sea state of every 30-minute block from each buoy's heave
# and prints the power matrix per controller, then a few blocks' estimates
# beside the model's truth. The tables, the truth and the heat map stay in
# the directory it names; the records are removed. Everything runs on
# loopback (a local Dask cluster).
# Usage: scripts/power-matrix-demo.sh [--hours-per-sea N]   (default 1)
# LOGGER_BUILD_DIR names a build to use instead of building build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

hours=1
while [ $# -gt 0 ]; do
    case $1 in
        --hours-per-sea) hours=$2; shift 2 ;;
        *) echo "Usage: $0 [--hours-per-sea N]" >&2; exit 2 ;;
    esac
done
[ "$hours" -ge 1 ] 2>/dev/null || { echo "demo: --hours-per-sea must be a whole number of at least 1" >&2; exit 2; }

bin=${LOGGER_BUILD_DIR:-build/release}
scripts/install-deps.sh
if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target archivegen
fi

work=$(mktemp -d /tmp/power-matrix-demo-XXXXXX)
seconds=$((hours * 3600))
echo "=== archivegen: two buoys, $hours h of each sea, into $work"
for buoy in buoy-a buoy-b; do
    seed=1
    [ $buoy = buoy-a ] || seed=101
    "$bin/tools/archivegen" "$work/$buoy" --seed $seed \
        --segment "jonswap,1.0,6,resistive,$seconds" --segment "jonswap,1.0,6,latching,$seconds" \
        --segment "jonswap,2.0,8,resistive,$seconds" --segment "jonswap,2.0,8,scheduled,$seconds" \
        --segment "pm,3.0,10,resistive,$seconds" --segment "pm,3.0,10,latching,$seconds" \
        --segment "regular,1.5,6,resistive,$seconds" --segment "regular,1.5,6,latching,$seconds" | tail -1
done

echo "=== power-matrix"
analysis/bin/power-matrix "$work/buoy-a" "$work/buoy-b" --block 30min --out "$work/out"

echo "=== the first blocks against the model's truth (buoy-a)"
/usr/bin/python3 - "$work" <<'PY'
import sys
import pandas as pd
work = sys.argv[1]
blocks = pd.read_csv(f"{work}/out/blocks.csv")
truth = pd.read_csv(f"{work}/buoy-a/truth.csv")
a = blocks[blocks.buoy == 0].reset_index(drop=True)
print(f"{'sea':>26} {'Hm0 est/true (m)':>18} {'Tp est (s)':>10} {'Te (s)':>7} {'P absorbed est/true (W)':>24}")
for k in range(0, len(a), max(1, len(a) // 8)):
    b, t = a.iloc[k], truth.iloc[k]
    print(f"{t.sea + f' {t.height:g} m {t.period:g} s':>26} {b.hm0:>8.2f} / {t.heave_hm0:<7.2f}"
          f" {b.tp:>10.2f} {b.te:>7.2f} {b.absorbed_power:>11.0f} / {t.absorbed_power:<10.0f}")
PY
# The records themselves (1.6 GB at the default length) are not kept.
for buoy in buoy-a buoy-b; do
    cp "$work/$buoy/truth.csv" "$work/out/$buoy-truth.csv"
    rm -rf "${work:?}/$buoy"
done
echo "=== tables, truth and heat map: $work/out (blocks.csv, blocks.nc, matrix.csv, matrix.nc, matrix.png)"

#!/usr/bin/env bash
# The shore side on this machine: archivegen writes two buoys' data
# directories (a handful of sea states, each controller in turn, at over a
# thousand times real time) exactly as the logger would, with a simulated
# wave buoy's half-hourly spectra beside buoy-a; then power-matrix bins
# every 30-minute block by the wave buoy's Hm0 and Te and prints the power
# and capture width matrices per buoy and controller and the annual energy
# production, then a few blocks' figures beside the model's truth. The
# tables, the truth and the pictures stay in the directory it names; the
# records are removed. Everything runs on loopback (a local Dask cluster).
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

echo "=== power-matrix, binned by buoy-a's wave buoy (both buoys meet the same sea states)"
analysis/bin/power-matrix "$work/buoy-a" "$work/buoy-b" --block 30min --out "$work/out" \
    --resource "$work/buoy-a/wave-buoy/spectra.nc"

echo "=== the first blocks against the model's truth (buoy-a)"
/usr/bin/python3 - "$work" <<'PY'
import sys
import pandas as pd
work = sys.argv[1]
blocks = pd.read_csv(f"{work}/out/blocks.csv")
blocks.columns = [c.split(" (")[0] for c in blocks.columns]
truth = pd.read_csv(f"{work}/buoy-a/truth.csv")
a = blocks[blocks.buoy == "buoy-a"].reset_index(drop=True)
print(f"{'sea':>22} {'wave buoy Hm0/true':>18} {'Te/true (s)':>12} {'float heave Hm0':>15}"
      f" {'J/true (kW/m)':>14} {'P (W)':>7} {'capture width (m)':>17}")
for k in range(0, len(a), max(1, len(a) // 8)):
    b, t = a.iloc[k], truth.iloc[k]
    print(f"{t.sea + f' {t.height:g} m {t.period:g} s':>22} {b.hm0:>8.2f} / {t.elevation_hm0:<7.2f}"
          f" {b.te:>5.2f} / {t.sea_te:<5.2f} {b.heave_hm0:>15.2f} {b.energy_flux / 1e3:>6.2f} / "
          f"{t.sea_energy_flux / 1e3:<5.2f} {b.mean_power:>7.0f} {b.capture_width:>17.3f}")
PY
# The records themselves (1.6 GB at the default length) are not kept.
cp "$work/buoy-a/wave-buoy/spectra.nc" "$work/out/wave-buoy-spectra.nc"
for buoy in buoy-a buoy-b; do
    cp "$work/$buoy/truth.csv" "$work/out/$buoy-truth.csv"
    rm -rf "${work:?}/$buoy"
done
echo "=== tables, truth and pictures: $work/out (blocks.csv, blocks.nc, matrix.csv, matrix.nc, aep.csv, matrix.png,"
echo "    capture-width.png, power-flux.png, wave-buoy-spectra.nc)"

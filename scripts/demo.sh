#!/usr/bin/env bash
# The logger's main job on this machine, without any hardware: a simulated
# buoy at sea (buoysim: the NAV440, LabJack UE9 and PTO controller box driven
# by one physical model, with the logger's load closing the loop) and the
# logger on it (buoy, real data, logging at once). A scripted operator checks
# the status, runs each of the three load controllers in turn, with a short
# gain-scheduling interval so the scale factor can be seen to adapt, and
# shuts the logger down with a confirmed shutdown. Then the run is verified,
# summarised, plotted and exported to netCDF. Everything runs in a network namespace of its own,
# so the fixed device ports never meet anything else on the machine, and
# nothing is left running.
# Usage: scripts/demo.sh [--seconds N]   (logging time, default 60, at least 20)
# LOGGER_BUILD_DIR names a build to use instead of building build/release
# (the end-to-end test runs the demo on the build under test).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        *) echo "Usage: $0 [--seconds N]" >&2; exit 2 ;;
    esac
done
[ "$seconds" -ge 20 ] 2>/dev/null || { echo "demo: --seconds must be a number of at least 20" >&2; exit 2; }

bin=${LOGGER_BUILD_DIR:-build/release}
if [ "${LOGGER_DEMO_IN_NAMESPACE:-}" != 1 ]; then
    scripts/install-deps.sh gnuplot-nox
    if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
        cmake --preset release >/dev/null
        cmake --build --preset release --target logger buoysim logdump logger_console
    fi
    exec env LOGGER_DEMO_IN_NAMESPACE=1 scripts/run-in-netns.sh "$0" --seconds "$seconds"
fi

tools=$bin/tools
work=$(mktemp -d /tmp/logger-demo-XXXXXX)
data=$work/data
mkdir "$data"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

records() { find "$data" -name 'D*' -type f -printf '%s\n' | awk '{s += $1} END {print int(s / 280)}'; }
console() { $tools/logger_console --port 2323 "$@"; }
quietly() { console "$@" >/dev/null; }
# The value of a getter, such as "Scale = 0.8" -> 0.8.
value() { console "$1" | sed -n "s/^$2 = //p" | tail -n 1; }
phase() {
    local name=$1 length=$2
    echo "== $name for $length s"
    for ((t = 0; t < length; t += 5)); do
        local step=$((length - t < 5 ? length - t : 5))
        sleep "$step"
        echo "   $(records) records; scale factor $(value getscale Scale); $(console getcontrol | grep 'control is in use' | tail -n 1)"
    done
}

echo "Starting buoysim (regular sea, 1 m, 6 s) and the logger"
$tools/buoysim --seed 1 --status-every 10 "$work/nav440" >"$work/buoysim.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do grep -q "buoysim: running" "$work/buoysim.log" && break; sleep 0.1; done
grep -q "buoysim: running" "$work/buoysim.log" || { cat "$work/buoysim.log"; exit 1; }
# The live page of the logger's broadcast, where the build has the server.
$tools/logdump --udp 5555 --bind 127.0.0.1 --serve 127.0.0.1:8080 >/dev/null 2>"$work/live.log" & pids+=($!)
for _ in $(seq 50); do grep -q "live view on" "$work/live.log" && break; sleep 0.1; done
if grep -q "live view on" "$work/live.log"; then
    echo "Live view while it runs: $(sed -n 's/.*live view on //p' "$work/live.log")" \
         "(in the demo's network namespace: sudo nsenter --net=/proc/$!/ns/net chromium --user-data-dir=$work/browser <address>)"
fi
$bin/logger buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 real 1000000 start \
    >"$work/logger.out" 2>"$work/logger.err" &
logger=$!

sleep 3
echo "== Operator: status"
console status | sed 's/^/  | /'

part=$(((seconds - 3) / 3))
phase "Resistive loading" "$part"

echo "== Operator: gain-scheduled control, 5 s interval, target sigma 6 in, scale 0.3 .. 1.6"
quietly "setintegralinterval 5" "settargetsigma 6" "setintegralgain 0.01" "setminscalefactor 0.3" \
    "setmaxscalefactor 1.6" setscheduled
phase "Gain-scheduled control" "$part"

echo "== Operator: latching control"
quietly setlatching
phase "Latching control" "$((seconds - 3 - 2 * part))"
console status | grep -E "control is in use|Controller In" | sed 's/^/  | /'

echo "== Operator: shutdown"
console shutdown yes | tail -n 2 | sed 's/^/  | /'
status=0
wait "$logger" || status=$?
echo "Logger ended with status $status:"
sed 's/^/  | /' "$work/logger.out" "$work/logger.err"
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()
echo "buoysim said:"
sed 's/^/  | /' "$work/buoysim.log"

echo "== Verification and summary of the recorded data"
verdict=0
$tools/logdump --verify --summary --max-size 1000000 "$data" | sed 's/^/  | /' || verdict=$?
run=$(ls -d "$data"/R* | tail -n 1)
LOGDUMP=$tools/logdump scripts/plot-run.sh "$run" "$work/run.png" >/dev/null
echo "Data directory: $data"
echo "Plot of the run: $work/run.png"
# The same records for shore analysis (xarray, MATLAB, Panoply), where the build has netCDF.
if $tools/logdump --netcdf "$work/run.nc" "$data" 2>/dev/null; then
    echo "netCDF file of the run: $work/run.nc"
fi
[ "$status" -eq 0 ] && [ "$verdict" -eq 0 ]

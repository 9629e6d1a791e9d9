#!/usr/bin/env bash
# The logger's main job on this machine, without any hardware: a buoy logs
# real data from the simulated NAV440, LabJack UE9 and PTO controller box, an
# operator checks its status over the console, and a confirmed shutdown ends
# it in order. Everything runs in a network namespace of its own, so the
# fixed device ports never meet anything else on the machine.
# Usage: scripts/demo.sh [seconds of logging, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

if [ "${LOGGER_DEMO_IN_NAMESPACE:-}" != 1 ]; then
    scripts/install-deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release --target logger navsim ue9sim ptosim logger_console
    # Root gets a plain network namespace; anyone else a user namespace too.
    flags=-n
    [ "$(id -u)" -eq 0 ] || flags=-rn
    exec env LOGGER_DEMO_IN_NAMESPACE=1 unshare $flags "$0" "$seconds"
fi

ip link set lo up
bin=build/release
tools=$bin/tools
work=$(mktemp -d /tmp/logger-demo-XXXXXX)
data=$work/data
mkdir "$data"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

echo "Starting the simulated devices"
$tools/navsim --seed 7 "$work/nav440" >"$work/navsim.log" 2>&1 & pids+=($!)
$tools/ue9sim --ain 0,3.1,2.6,1.1,0.9,1.2 >"$work/ue9sim.log" 2>&1 & pids+=($!)
$tools/ptosim >"$work/ptosim.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -e "$work/nav440" ] && break; sleep 0.1; done

echo "Starting the logger: buoy, real data, logging at once"
$bin/logger buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 real 1000000 start \
    >"$work/logger.out" 2>"$work/logger.err" &
logger=$!

for ((t = 5; t <= seconds; t += 5)); do
    sleep 5
    bytes=$(find "$data" -name 'D*' -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
    echo "  after ${t} s: $((bytes / 280)) records written"
done

echo "Operator session:"
$tools/logger_console --port 2323 status getcontrol shutdown yes | sed 's/^/  | /'

status=0
wait "$logger" || status=$?
echo "Logger ended with status $status; its output:"
sed 's/^/  | /' "$work/logger.out" "$work/logger.err"
runs=$(ls -d "$data"/R* 2>/dev/null | tr '\n' ' ')
echo "Data directory: $data (runs: $runs)"
exit "$status"

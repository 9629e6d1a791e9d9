#!/usr/bin/env bash
# Soak run (not part of the test command): the logger on the simulated buoy
# at 100 samples per second for a long time, with a small data-file limit (a
# new file every second), bad CRCs and noise on the NAV440 line, the PTO box
# dropping off the network and coming back, and console clients coming and
# going with random valid and invalid commands. At the end it verifies that
# nothing was lost and reports records, file rotations, resident memory and
# open descriptors at start and end, and CPU time per second.
# Runs in a network namespace of its own, like the main job.
# Usage: scripts/soak.sh [--minutes N]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=10
while [ $# -gt 0 ]; do
    case $1 in
        --minutes) minutes=$2; shift 2 ;;
        *) echo "Usage: $0 [--minutes N]" >&2; exit 2 ;;
    esac
done
[ "$minutes" -ge 1 ] 2>/dev/null || { echo "soak: --minutes must be a whole number of at least 1" >&2; exit 2; }

bin=${LOGGER_BUILD_DIR:-build/release}
if [ "${LOGGER_SOAK_IN_NAMESPACE:-}" != 1 ]; then
    scripts/install-deps.sh
    if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
        cmake --preset release >/dev/null
        cmake --build --preset release --target logger buoysim logdump logger_console
    fi
    exec env LOGGER_SOAK_IN_NAMESPACE=1 tests/run-in-netns.sh "$0" --minutes "$minutes"
fi

tools=$bin/tools
work=$(mktemp -d /tmp/logger-soak-XXXXXX)
data=$work/data
mkdir "$data"
limit=28000  # 100 records: a new data file every second
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

$tools/buoysim --seed 3 --sea jonswap --height 1.5 --period 7 --status-every 60 \
    --nav-bad-crc-every 97 --nav-noise-every 13 "$work/nav440" >"$work/buoysim.log" 2>&1 &
buoysim=$!
pids+=($buoysim)
for _ in $(seq 100); do grep -q "buoysim: running" "$work/buoysim.log" && break; sleep 0.1; done
$bin/logger buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 real $limit start \
    >"$work/logger.out" 2>"$work/logger.err" &
logger=$!
sleep 5

cpu() { awk '{print $14 + $15}' "/proc/$logger/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$logger/status"; }
fds() { ls "/proc/$logger/fd" | wc -l; }
rss0=$(rss); fds0=$(fds); cpu0=$(cpu); t0=$(date +%s)
echo "soak: ${minutes} min; logger pid $logger; resident ${rss0} kB, ${fds0} descriptors at start"

# A console session of a few random commands, valid and invalid; it always
# resumes logging and leaves with quit.
commands=(status getcontrol getscale getfudge getepsilon gettargetsigma getintegralgain getpistonspeed
          "setscale 0.8" "setfudge 0.6" "setepsilon 0.05" setresistive setscheduled setlatching "setloiter 5"
          "setlatched 5" "settargetsigma 4" "broadcast on" "IMU on" "INV on" "setscale x" "setscale" "frobnicate"
          "PTO maybe" "?" stop "imu on" "")
session() {
    local picked=()
    for _ in 1 2 3 4; do picked+=("${commands[RANDOM % ${#commands[@]}]}"); done
    $tools/logger_console --port 2323 --timeout 10 "${picked[@]}" start >/dev/null
}

end=$((t0 + minutes * 60))
sessions=0; outages=0
while [ "$(date +%s)" -lt "$end" ]; do
    sleep $((5 + RANDOM % 10))
    session && sessions=$((sessions + 1))
    if [ $((RANDOM % 4)) -eq 0 ]; then
        kill -USR1 "$buoysim"; sleep $((2 + RANDOM % 5)); kill -USR2 "$buoysim"
        outages=$((outages + 1))
    fi
    kill -0 "$logger" || { echo "soak: the logger died"; cat "$work/logger.err"; exit 1; }
done

rss1=$(rss); fds1=$(fds); cpu1=$(cpu); t1=$(date +%s)
$tools/logger_console --port 2323 "PTO on" start shutdown yes >/dev/null
status=0
wait "$logger" || status=$?

tick=$(getconf CLK_TCK)
files=$(find "$data" -name 'D*' -type f | wc -l)
echo "soak: logger ended with status $status"
echo "soak: ${sessions} console sessions, ${outages} PTO box outages"
echo "soak: data files ${files} (rotations $((files - 1)))"
echo "soak: resident memory ${rss0} kB at start, ${rss1} kB at end"
echo "soak: open descriptors ${fds0} at start, ${fds1} at end"
echo "soak: CPU $(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) -v k="$tick" 'BEGIN {printf "%.2f", c / k / t * 100}') % of one core"
grep -c "Lost connection to PTO" "$work/logger.err" | sed 's/^/soak: PTO losses reported: /'
verdict=0
$tools/logdump --verify --summary --max-size $limit "$data" | sed 's/^/soak: /' || verdict=$?
echo "soak: data in $data"
[ "$status" -eq 0 ] && [ "$verdict" -eq 0 ]

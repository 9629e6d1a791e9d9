#!/usr/bin/env bash
# Soak run (not part of the test command): the logger on the simulated buoy
# at 100 samples per second for a long time, with a small data-file limit (a
# new file every second), bad CRCs and noise on the NAV440 line, the PTO box
# dropping off the network and coming back, and console clients coming and
# going with random valid and invalid commands. Now and then one of these
# faults as well: the NAV440 line unplugged for a while, the PTO box
# answering in 50 ms, the UE9 answering in 20 ms, and console clients that
# leave without quit, reset their connection, freeze, or type one character
# at a time. At the end it verifies that nothing was lost and reports
# records, file rotations, each fault with the lines the logger printed for
# it, resident memory and open descriptors at start and end, and CPU time per
# second.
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
    exec env LOGGER_SOAK_IN_NAMESPACE=1 scripts/run-in-netns.sh "$0" --minutes "$minutes"
fi

tools=$bin/tools
work=$(mktemp -d /tmp/logger-soak-XXXXXX)
data=$work/data
mkdir "$data"
limit=28000  # 100 records: a new data file every second
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

pto_delay=$work/pto-delay-ms
ue9_latency=$work/ue9-latency-us
$tools/buoysim --seed 3 --sea jonswap --height 1.5 --period 7 --status-every 60 \
    --nav-bad-crc-every 97 --nav-noise-every 13 --nav-unplugged-ms 3000 \
    --pto-delay-file "$pto_delay" --ue9-latency-file "$ue9_latency" "$work/nav440" >"$work/buoysim.log" 2>&1 &
buoysim=$!
pids+=($buoysim)
for _ in $(seq 100); do grep -q "buoysim: running" "$work/buoysim.log" && break; sleep 0.1; done
# A frozen console client is closed after this many idle seconds.
idle=20
LOGGER_CONSOLE_IDLE_SECONDS=$idle $bin/logger buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 real $limit start \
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

# Console clients that misbehave, as port scans, dropped radio links,
# frozen programs and character-mode telnet do.
cat >"$work/client.py" <<'PY'
import socket, struct, sys, time
kind, port = sys.argv[1], int(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port), timeout=10)
data = b""
while not data.endswith(b"Aye ==> "): data += s.recv(1000)
if kind == "reset":
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
elif kind == "bytes":
    for c in b"status\r\n":
        s.send(bytes([c])); time.sleep(0.02)
    data = b""
    while not data.endswith(b"Aye ==> "): data += s.recv(1000)
    if b"Logging is      Running" not in data: sys.exit("status a byte at a time: " + repr(data))
    s.send(b"quit\r\n")
elif kind == "frozen":
    print("connected", flush=True)
    time.sleep(600)
s.close()
PY
misbehave() { /usr/bin/python3 "$work/client.py" "$1" 2323; }

end=$((t0 + minutes * 60))
sessions=0; outages=0; unplugs=0; slow_pto=0; slow_ue9=0; drops=0; resets=0; frozen=0; bytewise=0
while [ "$(date +%s)" -lt "$end" ]; do
    sleep $((5 + RANDOM % 10))
    session && sessions=$((sessions + 1))
    case $((RANDOM % 12)) in
        0 | 1 | 2) kill -USR1 "$buoysim"; sleep $((2 + RANDOM % 5)); kill -USR2 "$buoysim"; outages=$((outages + 1)) ;;
        3) kill -HUP "$buoysim"; unplugs=$((unplugs + 1)); sleep 5 ;;
        4) echo 50 >"$pto_delay"; sleep 15; echo 0 >"$pto_delay"; slow_pto=$((slow_pto + 1)) ;;
        5) echo 20000 >"$ue9_latency"; sleep 25; echo 1100 >"$ue9_latency"; slow_ue9=$((slow_ue9 + 1)); sleep 12 ;;
        6) misbehave drop && drops=$((drops + 1)) ;;
        7) misbehave reset && resets=$((resets + 1)) ;;
        8) misbehave bytes && bytewise=$((bytewise + 1)) ;;
        9)
            /usr/bin/python3 "$work/client.py" frozen 2323 >"$work/frozen.out" &
            client=$!
            for _ in $(seq 50); do grep -q connected "$work/frozen.out" 2>/dev/null && break; sleep 0.1; done
            kill -STOP "$client"; sleep $((idle + 3)); kill -CONT "$client"; kill "$client"; wait "$client" || true
            frozen=$((frozen + 1)) ;;
    esac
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
echo "soak: faults: ${unplugs} NAV440 unplugs, ${slow_pto} PTO box slow spells, ${slow_ue9} UE9 slow spells," \
    "${drops} console drops, ${resets} resets, ${frozen} frozen clients, ${bytewise} character-at-a-time sessions"
echo "soak: data files ${files} (rotations $((files - 1)))"
echo "soak: resident memory ${rss0} kB at start, ${rss1} kB at end"
echo "soak: open descriptors ${fds0} at start, ${fds1} at end"
echo "soak: CPU $(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) -v k="$tick" 'BEGIN {printf "%.2f", c / k / t * 100}') % of one core"
for line in "Lost connection to PTO" "Connection to PTO restored" "Lost the NAV440 on" "NAV440 on .* restored" \
    "No NAV440 packets" "NAV440 packets again" "PTO box replies late" "PTO box replies timely again" \
    "Control loop slow" "Control loop back" "left without quit" "closed: idle for" " connected$"; do
    echo "soak: lines \"$line\": $(grep -c -- "$line" "$work/logger.err" || true)"
done
grep -v -e "Lost connection to PTO" -e "Connection to PTO restored" -e "NAV440" -e "PTO box replies" \
    -e "Control loop" -e "left without quit" -e "closed: idle for" -e "^Console client .* connected$" \
    -e "^Console client .* quit$" -e "^Console [0-9.:]*: " "$work/logger.err" | sed 's/^/soak: other: /' || true
verdict=0
$tools/logdump --verify --summary --max-size $limit "$data" | sed 's/^/soak: /' || verdict=$?
echo "soak: data in $data"
[ "$status" -eq 0 ] && [ "$verdict" -eq 0 ]

#!/usr/bin/env bash
# The logger's pace on a loaded computer: the logger in real buoy mode on
# buoysim for N seconds, with M CPU-bound processes at normal priority on the
# same cores (16 give a load average near 18 on a 2-core machine). buoysim
# stands for the hardware and runs at a real-time priority of its own, so
# the figures measure the logger. A small relay between the logger and the
# UE9 notes when each of the logger's UE9 requests arrives (it runs at the
# simulator's priority too); the records are counted from the broadcast.
# Prints records/s, the share of records with PTO data, control cycles/s and
# the cycle period's p50/p99/max, the load average, and every line the
# logger printed on standard error.
# Runs in a network namespace of its own, like the main job.
# Usage: scripts/load-bench.sh [--seconds N] [--hogs M] [--logger PATH]
#   --logger: another logger binary (another version, for a comparison in the
#   same run); LOGGER_BUILD_DIR names a build to use instead of building
#   build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
hogs=16
logger_binary=
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --hogs) hogs=$2; shift 2 ;;
        --logger) logger_binary=$(realpath "$2"); shift 2 ;;
        *) echo "Usage: $0 [--seconds N] [--hogs M] [--logger PATH]" >&2; exit 2 ;;
    esac
done
[ "$seconds" -ge 5 ] 2>/dev/null || { echo "load-bench: --seconds must be a whole number of at least 5" >&2; exit 2; }
[ "$hogs" -ge 0 ] 2>/dev/null || { echo "load-bench: --hogs must be a whole number" >&2; exit 2; }

bin=${LOGGER_BUILD_DIR:-build/release}
if [ "${LOGGER_BENCH_IN_NAMESPACE:-}" != 1 ]; then
    if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
        cmake --preset release >/dev/null
        cmake --build --preset release --target logger buoysim
    fi
    args=(--seconds "$seconds" --hogs "$hogs")
    [ -n "$logger_binary" ] && args+=(--logger "$logger_binary")
    exec env LOGGER_BENCH_IN_NAMESPACE=1 scripts/run-in-netns.sh "$0" "${args[@]}"
fi
logger_binary=${logger_binary:-$bin/logger}

work=$(mktemp -d /tmp/logger-load-XXXXXX)
data=$work/data
mkdir "$data"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The devices' real-time priority: above the logger's threads, as hardware
# of its own would be. Without the right to it the figures still come, but
# then they measure the simulators' delays too: said in the output.
device=(chrt -f 30)
if ! chrt -f 30 true 2>/dev/null; then
    device=()
    echo "load-bench: no real-time priority for the simulators here; they run at normal priority"
fi

# Counts the records' datagrams and those with PTO data; SIGTERM prints the
# counts and the time between the earliest record's stamp and the latest.
"${device[@]}" /usr/bin/python3 -u -c '
import signal, socket, sys
count = withPto = 0
first = last = None
def report(*_):
    span = (last - first) if count > 1 else 0
    print(count, withPto, span, flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, report)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
s.bind(("127.0.0.1", 5555))
print("listening", flush=True)
while True:
    d = s.recv(2048)
    if len(d) != 280:
        continue
    # The stamp: microseconds, then seconds, each a big-endian word.
    stamp = int.from_bytes(d[4:8], "big", signed=True) + int.from_bytes(d[0:4], "big", signed=True) / 1e6
    first = stamp if first is None else min(first, stamp)
    last = stamp if last is None else max(last, stamp)
    count += 1
    if any(d[140:180]):
        withPto += 1
' >"$work/receiver.out" &
receiver=$!
pids+=("$receiver")

# The UE9 relay: the logger finds its LabJack on 127.0.0.2, the relay passes
# each request to buoysim and notes its arrival time and length.
"${device[@]}" /usr/bin/python3 -u -c '
import select, signal, socket, sys, time
times = []
def report(*_):
    with open(sys.argv[1], "w") as out:
        for t, n in times:
            out.write("%.6f %d\n" % (t, n))
    sys.exit(0)
signal.signal(signal.SIGTERM, report)
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.2", 52360))
server.listen(1)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    device = socket.create_connection(("127.0.0.1", 52361))
    device.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        while True:
            ready, _, _ = select.select([client, device], [], [])
            if client in ready:
                d = client.recv(4096)
                if not d:
                    break
                times.append((time.monotonic(), len(d)))
                device.sendall(d)
            if device in ready:
                d = device.recv(4096)
                if not d:
                    break
                client.sendall(d)
    except OSError:
        pass
    client.close()
    device.close()
' "$work/ue9-requests" >"$work/relay.out" &
relay=$!
pids+=("$relay")

"${device[@]}" "$bin/tools/buoysim" --seed 1 --status-every 0 --ue9-port 52361 "$work/nav440" \
    >"$work/buoysim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q "buoysim: running" "$work/buoysim.log" && grep -q listening "$work/receiver.out" &&
        grep -q listening "$work/relay.out" && break
    sleep 0.1
done
grep -q "buoysim: running" "$work/buoysim.log" || { cat "$work/buoysim.log"; exit 1; }

for _ in $(seq "$hogs"); do
    sh -c 'while :; do :; done' &
    pids+=($!)
done

LOGGER_LABJACK_ADDRESS=127.0.0.2 "$logger_binary" buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 \
    real 100000000 start >"$work/logger.out" 2>"$work/logger.err" &
logger=$!
pids+=("$logger")
sleep "$seconds"
load=$(cut -d' ' -f1-3 /proc/loadavg)
kill -0 "$logger" 2>/dev/null && alive=yes || alive="no: it ended"
# The lines of the run, not those of its end; the logger ends before the
# relay, which it would take for a lost LabJack.
cp "$work/logger.err" "$work/lines"
kill -TERM "$logger" 2>/dev/null || true
wait "$logger" 2>/dev/null || true
kill -TERM "$relay" "$receiver" 2>/dev/null || true
for _ in $(seq 100); do [ -s "$work/ue9-requests" ] && [ "$(wc -l <"$work/receiver.out")" -ge 2 ] && break; sleep 0.1; done

echo "logger: $logger_binary"
echo "$seconds s in real buoy mode on buoysim with $hogs CPU-bound processes; load average $load; logger still running: $alive"
read -r records withPto span < <(tail -n 1 "$work/receiver.out")
python3 - "$records" "$withPto" "$span" "$work/ue9-requests" <<'EOF'
import collections, sys
records, withPto, span = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
print("records: %.1f /s, %.2f %% with PTO data (%d records)" % (records / span if span else 0,
      100.0 * withPto / records if records else 0, records))
requests = [line.split() for line in open(sys.argv[4])]
# Each control cycle sends one Feedback and one timer request; the times
# between one kind's requests are the cycle periods.
lengths = collections.Counter(int(n) for _, n in requests)
kind = max(lengths, key=lambda n: lengths[n])
times = [float(t) for t, n in requests if int(n) == kind]
periods = sorted(b - a for a, b in zip(times, times[1:]))
if periods:
    pick = lambda q: periods[min(len(periods) - 1, int(q * len(periods)))] * 1000
    rate = len(periods) / (times[-1] - times[0])
    print("control loop: %.1f cycles/s, cycle period p50 %.1f ms, p99 %.1f ms, max %.1f ms" %
          (rate, pick(0.5), pick(0.99), periods[-1] * 1000))
EOF
echo "lines on standard error: $(wc -l <"$work/lines")"
sed 's/^/  /' "$work/lines"

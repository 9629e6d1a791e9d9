#!/usr/bin/env bash
# What one record costs the buoy's computer: the logger in real buoy mode on
# buoysim (100 samples per second), measured in two windows of N seconds
# each after a short warm-up. The first window is disturbed only by perf's
# counters and gives the logger's CPU time, its context switches (perf, and
# the threads' counters in /proc: voluntary and preempted) and its system
# calls counted at the kernel's trace points (the main calls by name). The
# second runs strace -f -c over all of the logger's threads and gives every
# call by name; tracing slows the threads, so the control loop's share is
# smaller there. Records are counted by a datagram receiver on the broadcast
# port, so every figure is per record actually sent.
# On a machine of two or more cores the logger runs on the first and the
# simulators on the second, as on the buoy, where the devices are hardware of
# their own: a simulator woken by a request then cannot take the logger's
# core (--shared-cores lets the scheduler place both freely).
# Runs in a network namespace of its own, like the main job.
# Usage: scripts/wakeups-bench.sh [--seconds N] [--shared-cores]   (per window, default 30)
# LOGGER_BUILD_DIR names a build to use instead of building build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
shared=
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --shared-cores) shared=--shared-cores; shift ;;
        *) echo "Usage: $0 [--seconds N] [--shared-cores]" >&2; exit 2 ;;
    esac
done
[ "$seconds" -ge 1 ] 2>/dev/null || { echo "wakeups-bench: --seconds must be a whole number of at least 1" >&2; exit 2; }

bin=${LOGGER_BUILD_DIR:-build/release}
if [ "${LOGGER_BENCH_IN_NAMESPACE:-}" != 1 ]; then
    scripts/install-deps.sh strace linux-perf
    if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
        cmake --preset release >/dev/null
        cmake --build --preset release --target logger buoysim
    fi
    exec env LOGGER_BENCH_IN_NAMESPACE=1 scripts/run-in-netns.sh "$0" --seconds "$seconds" $shared
fi

logger_cores=()
device_cores=()
if [ -z "$shared" ] && [ "$(nproc)" -ge 2 ]; then
    logger_cores=(taskset -c 0)
    device_cores=(taskset -c 1)
fi

work=$(mktemp -d /tmp/logger-wakeups-XXXXXX)
data=$work/data
mkdir "$data"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Counts the records' datagrams; SIGUSR1 makes it print the count so far.
"${device_cores[@]}" /usr/bin/python3 -u -c '
import signal, socket, sys
count = 0
def report(*_):
    print(count, flush=True)
signal.signal(signal.SIGUSR1, report)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
s.bind(("127.0.0.1", 5555))
print("listening", flush=True)
while True:
    if len(s.recv(2048)) == 280:
        count += 1
' >"$work/receiver.out" &
receiver=$!
pids+=("$receiver")

"${device_cores[@]}" "$bin/tools/buoysim" --seed 1 "$work/nav440" >"$work/buoysim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q "buoysim: running" "$work/buoysim.log" && grep -q listening "$work/receiver.out" && break
    sleep 0.1
done
grep -q "buoysim: running" "$work/buoysim.log" || { cat "$work/buoysim.log"; exit 1; }
"${logger_cores[@]}" "$bin/logger" buoy "$work/nav440" "$work/nav440" "$data" 127.0.0.1 5555 2323 real 1000000 start \
    >"$work/logger.out" 2>"$work/logger.err" &
logger=$!
pids+=("$logger")
sleep 3
kill -0 "$logger" 2>/dev/null || { cat "$work/logger.out" "$work/logger.err"; exit 1; }

# Records sent so far, from the receiver.
sent() {
    local before
    before=$(wc -l <"$work/receiver.out")
    kill -USR1 "$receiver"
    for _ in $(seq 50); do [ "$(wc -l <"$work/receiver.out")" -gt "$before" ] && break; sleep 0.02; done
    tail -n 1 "$work/receiver.out"
}
# All context switches of the logger's threads, or only the voluntary ones.
switches() {
    local which='^(non)?voluntary_ctxt_switches'
    [ "${1:-}" = voluntary ] && which='^voluntary_ctxt_switches'
    cat /proc/"$logger"/task/*/status | awk -v w="$which" '$0 ~ w {s += $2} END {print s}'
}
cputicks() { awk '{print $14 + $15}' /proc/"$logger"/stat; }

where="logger and simulators on cores of their own"
[ ${#logger_cores[@]} -gt 0 ] || where="logger and simulators sharing the cores"
echo "logger in real buoy mode on buoysim, $seconds s per window, $where"

# Window 1: undisturbed but for perf's counters (where perf works): context
# switches, CPU, and system calls counted at the kernel's trace points.
calls="read write writev pwrite64 fdatasync sendto sendmmsg recvfrom poll futex clock_nanosleep"
events=context-switches,raw_syscalls:sys_enter
for c in $calls; do events=$events,syscalls:sys_enter_$c; done
# The window itself runs under perf, so its counts and perf's cover the same
# time.
window() {
    echo "$(sent) $(cputicks) $(switches) $(switches voluntary) $(date +%s.%N)"
    sleep "$seconds"
    echo "$(sent) $(cputicks) $(switches) $(switches voluntary) $(date +%s.%N)"
}
export -f window sent cputicks switches
export work receiver logger seconds
perfout=$work/perf.out
if ! { perf stat -x, -e "$events" -p "$logger" -o "$perfout" -- bash -c window >"$work/window" 2>/dev/null \
    && grep -q '^[0-9]' "$perfout"; }; then
    : >"$perfout"
    window >"$work/window"
fi
read -r r0 c0 s0 v0 t0 < <(sed -n 1p "$work/window")
read -r r1 c1 s1 v1 t1 < <(sed -n 2p "$work/window")
records=$((r1 - r0))
[ "$records" -gt 0 ] || { echo "wakeups-bench: no records in the first window" >&2; exit 1; }
hz=$(getconf CLK_TCK)
awk -F, -v r="$records" -v t0="$t0" -v t1="$t1" -v c="$((c1 - c0))" -v hz="$hz" -v s="$((s1 - s0))" \
    -v v="$((v1 - v0))" '
    $1 ~ /^[0-9]+$/ { n[$3] = $1 }
    END {
        t = t1 - t0
        printf "records                         %d in %.1f s (%.1f per second)\n", r, t, r / t
        printf "CPU                             %.2f %% of one core\n", 100 * c / hz / t
        if ("context-switches" in n) printf "context switches per record     %.2f (perf)\n", n["context-switches"] / r
        printf "context switches per record     %.2f (threads'\'' counters: %.2f voluntary, %.2f preempted)\n", \
            s / r, v / r, (s - v) / r
        if ("raw_syscalls:sys_enter" in n) {
            printf "system calls per record         %.2f (perf)\n", n["raw_syscalls:sys_enter"] / r
            rest = n["raw_syscalls:sys_enter"]
            for (k in n) if (k ~ /^syscalls:sys_enter_/ && n[k] > 0) {
                name = substr(k, 20); rest -= n[k]
                printf "  %-28s  %.2f\n", name, n[k] / r | "sort -k2 -nr"
            }
            close("sort -k2 -nr")
            printf "  %-28s  %.2f\n", "others", rest / r
        }
    }' "$perfout"

# Window 2: system calls by call, under strace. Tracing slows every call, so
# the control loop runs fewer cycles per record here than in the first window.
r0=$(sent)
timeout -s INT "$seconds" strace -f -c -p "$logger" -o "$work/strace.out" 2>/dev/null || true
r1=$(sent)
records=$((r1 - r0))
[ "$records" -gt 0 ] || { echo "wakeups-bench: no records in the strace window" >&2; exit 1; }
awk -v r="$records" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { n[$NF] = $4; total += $4 }
    END {
        printf "system calls per record         %.2f (strace, %d records)\n", total / r, r
        for (k in n) printf "  %-28s  %.2f\n", k, n[k] / r | "sort -k2 -nr"
    }' "$work/strace.out"

kill -0 "$logger" 2>/dev/null || { echo "wakeups-bench: the logger ended during the run" >&2; cat "$work/logger.err" >&2; exit 1; }

#!/usr/bin/env bash
# What logdump's live page costs: logdump --serve fed 100 records/s, watched
# by 1 and by 10 headless chromium browsers (server CPU and memory, the
# page's draw time and frame interval, the lag from a datagram's sending to
# its drawing). Runs in a network namespace of its own.
# Usage: scripts/live-view-bench.sh [--seconds N]  (default 60)
# LOGGER_BUILD_DIR names a build to measure instead of build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
[ "${1:-}" != --seconds ] || seconds=$2

scripts/install-deps.sh chromium chromium-driver python3-selenium
bin=${LOGGER_BUILD_DIR:-build/release}
if [ -z "${LOGGER_BUILD_DIR:-}" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target logdump sample_run
fi
work=$(mktemp -d /tmp/live-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin/tools/sample_run" --records $((seconds * 100 + 1000)) --no-reply-every 50 "$work/data"
echo "load before: $(uptime)"
LOGGER_TOOLS_DIR="$bin/tools" LIVE_BENCH_SECONDS=$seconds PYTHONDONTWRITEBYTECODE=1 \
    scripts/run-in-netns.sh /usr/bin/python3 scripts/live_view_bench.py "$work/data" "${LIVE_BENCH_SHOTS:-$work}"
echo "load after: $(uptime)"

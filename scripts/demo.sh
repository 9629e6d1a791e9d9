#!/usr/bin/env bash
# Runs the logger's main job on this machine, without any hardware.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target logger

data=$(mktemp -d /tmp/logger-data-XXXXXX)
echo "Data directory: $data"
build/release/logger plate /dev/null /dev/null "$data" 127.0.0.1 5555 2323 bogus 28000 start

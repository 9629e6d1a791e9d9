#!/usr/bin/env bash
# Builds every variant and runs the whole test suite in each:
#   release  optimised build
#   asan     debug build with address and undefined-behaviour sanitizers
#   tsan     thread sanitizer
#   m32      32-bit x86 build (run under qemu where the kernel cannot run it)
#   fuzz     libFuzzer targets, each run for a bounded time (scripts/fuzz.sh)
#   lint     clang-tidy and cppcheck over the project's code (scripts/lint.sh)
# Usage: scripts/test.sh [preset ...]   (default: all of the above)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan tsan m32 fuzz lint)

for preset in "${presets[@]}"; do
    start=$SECONDS
    if [ "$preset" = fuzz ]; then
        scripts/fuzz.sh
        echo "=== fuzz: passed in $((SECONDS - start)) s"
        continue
    fi
    if [ "$preset" = lint ]; then
        scripts/lint.sh
        echo "=== lint: passed in $((SECONDS - start)) s"
        continue
    fi
    [ "$preset" != m32 ] || scripts/enable-foreign-exec.sh i386
    echo "=== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "=== $preset: test"
    ctest --preset "$preset"
    echo "=== $preset: passed in $((SECONDS - start)) s"
done

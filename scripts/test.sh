#!/usr/bin/env bash
# Builds every variant and runs the whole test suite in each:
#   release  optimised build
#   asan     debug build with address and undefined-behaviour sanitizers
#   tsan     thread sanitizer
#   m32      32-bit x86 build (run under qemu where the kernel cannot run it)
#   arm      32-bit ARM cross build, run under qemu-arm: the unit tests and an
#            end-to-end logging run in bogus mode
#   package  the Debian packages for amd64 and armhf, from the release and
#            arm builds, checked (scripts/package.sh)
#   fuzz     libFuzzer targets, each run for a bounded time (scripts/fuzz.sh)
#   lint     clang-tidy and cppcheck over the project's code (scripts/lint.sh)
#   analysis the shore analysis's tests (pytest) on archives that the release
#            build's generator writes; builds the tools it needs
#   browser  logdump's live page in headless chromium (tests/browser)
# Usage: scripts/test.sh [preset ...]   (default: all of the above)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release analysis browser asan tsan m32 arm package fuzz lint)

# Under emulation the ARM build runs the unit tests and the end-to-end runs
# that log canned records and stop on a signal.
arm() {
    scripts/enable-foreign-exec.sh arm
    echo "=== arm: build"
    cmake --preset arm >/dev/null
    local targets=(logger system_signals_test)
    for source in tests/unit/*_test.cpp; do targets+=("unit_$(basename "$source" .cpp)"); done
    for source in lib/tests/*_test.cpp; do targets+=("lib_$(basename "$source" .cpp)"); done
    cmake --build --preset arm --target "${targets[@]}"
    echo "=== arm: test"
    ctest --preset arm -L unit
    ctest --preset arm -R 'StopSignal'
}

# The shore side is Python on Debian's packages (so /usr/bin/python3); its
# tests generate archives with the release build's archivegen and export
# them with its logdump. Exit status 5 (no tests collected) is a failure too.
analysis() {
    echo "=== analysis: build"
    cmake --preset release >/dev/null
    cmake --build --preset release --target archivegen logdump
    echo "=== analysis: test"
    local status=0
    LOGGER_TOOLS_DIR="$PWD/build/release/tools" PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider analysis/tests || status=$?
    [ $status -ne 5 ] || echo "=== analysis: pytest found no tests"
    return $status
}

# logdump's live page in a real browser: Debian's chromium through its
# chromedriver, headless, in a network namespace of its own.
browser() {
    scripts/install-deps.sh chromium chromium-driver python3-selenium
    echo "=== browser: build"
    cmake --preset release >/dev/null
    cmake --build --preset release --target logdump sample_run
    echo "=== browser: test"
    LOGGER_TOOLS_DIR="$PWD/build/release/tools" LOGGER_ARTIFACTS_DIR="$PWD/build/release/browser-artifacts" \
        PYTHONDONTWRITEBYTECODE=1 scripts/run-in-netns.sh \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/browser
}

for preset in "${presets[@]}"; do
    start=$SECONDS
    case $preset in
        analysis | browser)
            "$preset"
            echo "=== $preset: passed in $((SECONDS - start)) s"
            continue ;;
        arm | package | fuzz | lint)
            if [ "$preset" = arm ]; then arm; else "scripts/$preset.sh"; fi
            echo "=== $preset: passed in $((SECONDS - start)) s"
            continue ;;
    esac
    [ "$preset" != m32 ] || scripts/enable-foreign-exec.sh i386
    echo "=== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "=== $preset: test"
    ctest --preset "$preset"
    echo "=== $preset: passed in $((SECONDS - start)) s"
done

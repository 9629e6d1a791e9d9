#!/usr/bin/env bash
# Builds every variant and runs the tests in each:
#   release  optimised build, the whole suite
#   analysis the shore analysis's tests (pytest) on archives that the release
#            build's generator writes; builds the tools it needs
#   asan     debug build with address and undefined-behaviour sanitizers (clang), the whole suite
#   tsan     thread sanitizer, the whole suite
#   m32      32-bit x86 build, under qemu-i386 where the kernel cannot run it:
#            the unit tests and the end-to-end runs that stop on a signal
#   arm      32-bit ARM cross build, under qemu-arm: the same as m32
#   package  the Debian packages for amd64 and armhf, from the release and
#            arm builds, checked (scripts/package.sh)
#   fuzz     libFuzzer targets, each run for a bounded time (scripts/fuzz.sh)
#   lint     the layer check, cppcheck and clang-tidy (scripts/lint.sh)
#   browser  logdump's live page in headless chromium (tests/browser)
# At the end it prints how long each stage took and CTest's time per label
# of each stage that ran tests (also in build/test-times/).
# docs/building-and-testing.md says why each stage runs what it runs.
# Usage: scripts/test.sh [preset ...]   (default: all of the above)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release analysis browser asan tsan m32 arm package fuzz lint)

times=$PWD/build/test-times
rm -rf "$times"
mkdir -p "$times"

# CTest with its output kept, so that its time per label can be shown again
# at the end.
# The system tests mostly wait (for devices that fall silent, reconnections,
# time-outs): the whole release system suite needs about 30 s of CPU in 420 s
# of test time. So the native stages run up to 8 tests at a time; CTest
# starts no new test while the load average is above three times the cores,
# which keeps the CPU-bound tests (and the sanitizers' slower ones) from
# crowding each other. At twice the cores, half the CPU stayed idle in the
# sanitizers' test runs: the load average, a minute's mean, still held the
# build's load when the tests began.
parallel=(--parallel 8 --test-load $((3 * $(nproc))))
run_ctest() {
    local preset=$1
    shift
    ctest --preset "$preset" "$@" | tee -a "$times/$preset.ctest"
}

# The 32-bit builds run under emulation (qemu-arm; qemu-i386 where the kernel
# cannot run i386), where every test is slow. They run what can differ on a
# 32-bit target: the unit tests (among them the record layouts, the byte
# order of every field and the bytes of a data file, checked against worked
# out bytes) and the end-to-end runs that log canned records and stop on a
# signal. The system suite, with every behaviour of "When things go wrong at
# sea", runs natively in release, asan and tsan.
# The simulation model's tests (buoy_model, sea_track) are left out of m32:
# no i386 package carries the simulators, while the armhf one does.
emulated() {
    local preset=$1 arch=$2 skip=${3:-}
    scripts/enable-foreign-exec.sh "$arch"
    echo "=== $preset: build"
    cmake --preset "$preset" >/dev/null
    local targets=(logger system_signals_test) target
    for source in tests/unit/*_test.cpp; do
        target=unit_$(basename "$source" .cpp)
        case " $skip " in *" $target "*) ;; *) targets+=("$target") ;; esac
    done
    for source in lib/tests/*_test.cpp; do targets+=("lib_$(basename "$source" .cpp)"); done
    cmake --build --preset "$preset" --target "${targets[@]}"
    echo "=== $preset: test"
    run_ctest "$preset" -L unit
    run_ctest "$preset" -R 'StopSignal'
}
arm() { emulated arm arm; }
m32() { emulated m32 i386 "unit_buoy_model_test unit_sea_track_test"; }
# The shore side is Python on Debian's packages (so /usr/bin/python3); its
# tests generate archives with the release build's archivegen and export
# them with its logdump. Exit status 5 (no tests collected) is a failure too.
analysis_build() {
    echo "=== analysis: build"
    cmake --preset release >/dev/null
    cmake --build --preset release --target archivegen logdump
}
analysis_test() {
    echo "=== analysis: test"
    local status=0
    LOGGER_TOOLS_DIR="$PWD/build/release/tools" PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider analysis/tests || status=$?
    [ $status -ne 5 ] || echo "=== analysis: pytest found no tests"
    return $status
}
analysis() { analysis_build && analysis_test; }

# How long each stage took and CTest's time per label, also when a stage fails.
summary() {
    local status=$?
    echo
    echo "=== stage times (s)"
    column -t "$times/stages" 2>/dev/null || cat "$times/stages"
    local log
    for log in "$times"/*.ctest; do
        [ -e "$log" ] || continue
        echo "=== $(basename "$log" .ctest): CTest time per label"
        sed -n '/^Label Time Summary:/,/^$/p' "$log" | grep -v '^Label Time Summary:' || true
        grep '^Total Test time' "$log" || true
    done
    [ $status -eq 0 ] || echo "=== FAILED in stage $current"
}
: >"$times/stages"
current=
trap summary EXIT
# logdump's live page in a real browser: Debian's chromium through its
# chromedriver, headless, in a network namespace of its own.
browser_build() {
    scripts/install-deps.sh chromium chromium-driver python3-selenium
    echo "=== browser: build"
    cmake --preset release >/dev/null
    cmake --build --preset release --target logdump sample_run
}
browser_test() {
    echo "=== browser: test"
    LOGGER_TOOLS_DIR="$PWD/build/release/tools" LOGGER_ARTIFACTS_DIR="$PWD/build/release/browser-artifacts" \
        PYTHONDONTWRITEBYTECODE=1 scripts/run-in-netns.sh \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/browser
}
browser() { browser_build && browser_test; }

# The analysis and browser tests mostly wait or keep one core busy, so when
# both are asked for they run side by side (after building what both need,
# one build at a time), each into a log of its own that is printed when both
# have ended; each stage's time is its own test's plus the shared build.
shore() {
    local start=$SECONDS status=0 stage
    current="analysis and browser"
    analysis_build
    browser_build
    local built=$((SECONDS - start))
    declare -A pids began
    for stage in analysis browser; do
        began[$stage]=$SECONDS
        (
            code=0
            "${stage}_test" >"$times/$stage.log" 2>&1 || code=$?
            echo "$stage $((SECONDS - began[$stage] + built))" >"$times/$stage.took"
            exit $code
        ) &
        pids[$stage]=$!
    done
    for stage in analysis browser; do
        local code=0
        wait "${pids[$stage]}" || code=$?
        cat "$times/$stage.log"
        if [ $code -ne 0 ]; then
            echo "=== $stage: FAILED"
            status=$code
            current=$stage
        else
            echo "=== $stage: passed in $(cut -d' ' -f2 "$times/$stage.took") s"
        fi
        cat "$times/$stage.took" >>"$times/stages"
    done
    return $status
}
# Both side by side when both are asked for, in the place of the first.
together=0
case " ${presets[*]} " in *" analysis "*) case " ${presets[*]} " in *" browser "*) together=1 ;; esac ;; esac

for preset in "${presets[@]}"; do
    start=$SECONDS
    current=$preset
    case $preset in
        analysis | browser)
            if [ $together -ne 0 ]; then
                [ $together -eq 2 ] || { together=2; shore; }
                continue
            fi ;;
    esac
    case $preset in
        analysis | browser | arm | m32)
            "$preset" ;;
        package | fuzz | lint)
            "scripts/$preset.sh" ;;
        *)
            echo "=== $preset: build"
            cmake --preset "$preset" >/dev/null
            cmake --build --preset "$preset"
            echo "=== $preset: test"
            run_ctest "$preset" "${parallel[@]}" ;;
    esac
    echo "=== $preset: passed in $((SECONDS - start)) s"
    echo "$preset $((SECONDS - start))" >>"$times/stages"
done
echo "all $SECONDS" >>"$times/stages"

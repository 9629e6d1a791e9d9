#!/usr/bin/env bash
# Builds the Debian packages for amd64 (preset release) and armhf (preset
# arm, the static cross build) and checks them: their contents, lintian
# without errors, the service unit through systemd-analyze verify, and the
# amd64 logger run from an unpacked package in bogus mode.
# Usage: scripts/package.sh   (stage `package` of scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

targets=(logger logdump logger_console navsim ue9sim ptosim buoysim package_documents)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package: $*" >&2; exit 1; }

# What each package must hold, and what the buoy's package must not.
logger_files=(./usr/sbin/velmora-logger ./usr/bin/logdump ./usr/bin/logger_console
              ./lib/systemd/system/velmora-logger.service ./etc/default/velmora-logger
              ./lib/systemd/system/velmora-logger-pack.service ./lib/systemd/system/velmora-logger-pack.timer
              ./usr/share/man/man8/velmora-logger.8.gz ./usr/share/man/man1/logdump.1.gz
              ./usr/share/man/man1/logger_console.1.gz ./usr/share/doc/velmora-logger/README.md.gz
              ./usr/share/doc/velmora-logger/docs/operating.md.gz
              ./usr/share/doc/velmora-logger/copyright ./usr/share/doc/velmora-logger/changelog.gz)
sim_files=(./usr/bin/navsim ./usr/bin/ue9sim ./usr/bin/ptosim ./usr/bin/buoysim
           ./usr/share/man/man1/velmora-simulators.1.gz ./usr/share/man/man1/navsim.1.gz
           ./usr/share/doc/velmora-logger-sim/copyright)

check_contents() {  # deb, then the paths it must hold
    local deb=$1; shift
    local listing
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for path in "$@"; do
        grep -qxF "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
}

build_packages() {  # preset, Debian architecture
    local preset=$1 arch=$2
    echo "=== package: $preset ($arch)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target "${targets[@]}"
    rm -rf "build/$preset/packages"
    (cd "build/$preset" && cpack -B packages >/dev/null)
    local main sim
    main=$(echo "build/$preset/packages/velmora-logger_"*"_$arch.deb")
    sim=$(echo "build/$preset/packages/velmora-logger-sim_"*"_$arch.deb")
    [ -f "$main" ] && [ -f "$sim" ] || fail "cpack made no packages for $arch in build/$preset/packages"
    [ "$(dpkg-deb -f "$main" Architecture)" = "$arch" ] || fail "$main is not for $arch"
    dpkg-deb -c "$main"
    dpkg-deb -c "$sim"
    check_contents "$main" "${logger_files[@]}"
    check_contents "$sim" "${sim_files[@]}"
    if dpkg-deb -c "$main" | grep -Eq '/(navsim|ue9sim|ptosim|buoysim)$'; then fail "a simulator is in $main"; fi
    # Warnings and notes are printed; an error fails.
    local findings
    findings=$(lintian --no-cfg --fail-on error "$main" "$sim" 2>&1) || fail "lintian: $findings"
    grep -v 'running with root privileges' <<<"$findings" || true
    declare -g "${preset}_main=$main"
}

build_packages release "$(dpkg --print-architecture)"
scripts/enable-foreign-exec.sh arm
build_packages arm armhf

echo "=== package: the unpacked amd64 package"
root="$scratch/root"
dpkg-deb -x "$release_main" "$root"
data="$scratch/data"
mkdir "$data"
# In a network namespace of its own, as every run of the logger in the tests.
scripts/run-in-netns.sh sh -c '
    "$1/usr/sbin/velmora-logger" plate /dev/null /dev/null "$2" 127.0.0.1 5555 2000 bogus 100000 start &
    pid=$!
    sleep 4
    kill -TERM $pid
    wait $pid
    [ $? -eq 1 ] || { echo "the packaged logger did not end as SIGTERM should" >&2; exit 1; }
' run-packaged "$root" "$data"
"$root/usr/bin/logdump" --verify "$data"
records=$(cat "$data"/R*/D* | wc -c)
[ "$records" -ge $((280 * 20)) ] || fail "the packaged logger wrote only $records bytes"
"$root/usr/bin/logger_console" --version

echo "=== package: the ARM logger from its package"
arm_root="$scratch/arm-root"
dpkg-deb -x "$arm_main" "$arm_root"
set +e
"$arm_root/usr/sbin/velmora-logger" 2>"$scratch/usage"
status=$?
set -e
[ $status -eq 1 ] && grep -q '^Usage: logger' "$scratch/usage" || fail "the ARM logger does not start (status $status)"

echo "=== package: systemd-analyze"
# The unit against the unpacked package, with the system's own targets: no
# finding may be printed (an unknown key is only printed, not failed).
mkdir -p "$root/lib/systemd/system"
cp -a /lib/systemd/system/*.target "$root/lib/systemd/system/"
findings=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/velmora-logger.service \
           /lib/systemd/system/velmora-logger-pack.service /lib/systemd/system/velmora-logger-pack.timer 2>&1) ||
    fail "systemd-analyze verify failed: $findings"
[ -z "$findings" ] || fail "systemd-analyze verify: $findings"
systemd-analyze security --offline=yes "$root/lib/systemd/system/velmora-logger.service" 2>&1 | tail -1
echo

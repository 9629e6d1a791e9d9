#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those
# that are missing. Usage: scripts/install-deps.sh [package ...] adds extras.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev iproute2 util-linux
          libc6-dev-i386 lib32stdc++-12-dev lib32gcc-12-dev qemu-user g++-12-arm-linux-gnueabihf
          clang libclang-rt-dev gnuplot-nox libcli11-dev libnetcdf-dev netcdf-bin
          python3-xarray python3-netcdf4 python3-pytest python3-dask python3-distributed python3-scipy
          python3-matplotlib python3-pandas dpkg-dev lintian systemd libcpp-httplib-dev libncurses-dev libzstd-dev zstd python3-zstandard rsync "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

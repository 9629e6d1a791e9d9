#!/usr/bin/env bash
# Lets this machine run 32-bit binaries (i386, and ARM for the cross build)
# that its kernel cannot execute natively, through qemu user-mode emulation
# registered with binfmt_misc. Does nothing where they already run.
# Usage: scripts/enable-foreign-exec.sh i386|arm
set -euo pipefail
arch=$1
cd "$(dirname "$0")/.."

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void){return 0;}\n' > "$probe_dir/probe.c"
case $arch in
    i386)
        gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
        name=logger-qemu-i386
        magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
        mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
        interpreter=/usr/bin/qemu-i386 ;;
    arm)
        # The ARM build links statically, so it needs no ARM system root.
        arm-linux-gnueabihf-gcc-12 -static "$probe_dir/probe.c" -o "$probe_dir/probe"
        name=logger-qemu-arm
        magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
        mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
        interpreter=/usr/bin/qemu-arm ;;
    *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac

"$probe_dir/probe" 2>/dev/null && exit 0

scripts/install-deps.sh qemu-user
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
[ -e "$binfmt/$name" ] || printf ':%s:M::%s:%s:%s:\n' "$name" "$magic" "$mask" "$interpreter" > "$binfmt/register"
"$probe_dir/probe" || { echo "cannot run $arch binaries on this machine" >&2; exit 1; }

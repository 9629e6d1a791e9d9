#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# tests, the main job and the soak run never meet anything else that uses
# the fixed device ports. As root a plain network namespace; otherwise a user
# namespace as well, in which the command may bind the PTO box's port 667.
flags=--net
[ "$(id -u)" -eq 0 ] || flags="--net --user --map-root-user"
exec unshare $flags sh -c 'ip link set lo up && exec "$@"' run-in-netns "$@"

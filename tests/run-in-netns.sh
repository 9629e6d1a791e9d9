#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# tests that use the fixed device ports never meet each other.
exec unshare --net sh -c 'ip link set lo up && exec "$@"' run-in-netns "$@"

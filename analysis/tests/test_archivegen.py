"""The archive generator's command line and its refusal to share a data
directory with a running writer."""

import fcntl
import os
import subprocess

from conftest import tool


def run(*args):
    return subprocess.run([tool("archivegen")] + [str(a) for a in args], capture_output=True, text=True, timeout=60)


def test_bad_segments_and_options(tmp_path):
    cases = [
        (["--segment", "jonswap,2,8,resistive"], "is not KIND,HEIGHT,PERIOD,CONTROLLER,DURATION"),
        (["--segment", "storm,2,8,resistive,60"], "unknown sea 'storm'"),
        (["--segment", "pm,2,8,pid,60"], "unknown controller 'pid'"),
        (["--segment", "pm,-1,8,resistive,60"], "-1"),
        (["--segment", "pm,2,8,resistive,60", "--rate", "0"], "--rate"),
        ([], "--segment is required"),
    ]
    for args, message in cases:
        r = run(tmp_path / "d", *args)
        assert r.returncode == 2, (args, r.stderr)
        assert message in r.stderr, (args, r.stderr)
    assert not (tmp_path / "d").exists()
    assert run("--version").stdout.startswith("archivegen ")


def test_refuses_a_directory_in_use(tmp_path):
    # A live writer holds the marker's lock, as a running logger does; a
    # marker without one would be taken over.
    d = tmp_path / "d"
    d.mkdir()
    with open(d / ".Log_active", "w") as marker:
        marker.write(f"{os.getpid()}\n")
        marker.flush()
        fcntl.flock(marker, fcntl.LOCK_EX)
        r = run(d, "--segment", "regular,1,6,resistive,10")
    assert r.returncode == 1
    assert f"another Log instance (process {os.getpid()})" in r.stdout
    assert "archivegen: Log: try_opening_active_file: can't create" in r.stderr
    assert not any(p.name.startswith("R") for p in d.iterdir())

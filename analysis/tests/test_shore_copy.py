"""Packed runs as the shore reads them, the copy ashore with the documented
rsync recipe (between two local directories), its confirmation, and the
buoy's retention that trusts only confirmed files."""

import os
import shutil
import subprocess

import numpy as np
import pytest
import xarray as xr

from analysis import records, shorecopy
from analysis.archive import open_archive
from conftest import ROOT, generate, tool

SYNC = os.path.join(ROOT, "scripts", "shore-sync.sh")
CONFIRM = os.path.join(ROOT, "analysis", "bin", "confirm-copy")


def pack(datadir, *extra):
    return subprocess.run([tool("logdump"), "--pack", *extra, str(datadir)], capture_output=True, text=True)


def sync(direction, source, destination):
    env = dict(os.environ, SHORE_SYNC_BWLIMIT="100000")
    subprocess.run([SYNC, direction, str(source), str(destination)], check=True, env=env)


def confirm(path):
    return subprocess.run([CONFIRM, str(path)], capture_output=True, text=True)


@pytest.fixture()
def buoy(tmp_path):
    """Two runs of a buoy, in 1 MB data files, all packed."""
    raw = generate(tmp_path / "raw" / "buoy", ["jonswap,2.0,8,resistive,600", "regular,1.5,6,latching,600"],
                   "--file-size", "1000000")
    packed = tmp_path / "buoy"  # the same name: the dataset names the buoy after it
    shutil.copytree(raw, packed)
    result = pack(packed)
    assert result.returncode == 0, result.stdout + result.stderr
    return raw, packed


def test_a_packed_archive_reads_as_the_raw_one(buoy):
    raw, packed = buoy
    assert all(f.endswith(".zst") for f in records.data_files(packed))
    xr.testing.assert_identical(open_archive(raw).load(), open_archive(packed).load())


def test_a_stopped_pack_leaves_files_the_reader_takes_once(buoy):
    raw, packed = buoy
    run = packed / "R00000"
    first = sorted(n for n in os.listdir(run) if n.endswith(".zst"))[0]
    shutil.copy(raw / "R00000" / first[:-4], run / first[:-4])   # raw twin back
    (run / (first[:-4] + ".zst.new")).write_bytes(b"cut short")  # and an unfinished pack
    files = records.data_files(packed)
    assert str(run / first[:-4]) in files and str(run / first) not in files
    assert not any(f.endswith(".new") for f in files)
    times = np.concatenate([records.read_times(f) for f in files])
    assert np.all(np.diff(times) > 0)  # each record once, in order


def test_copy_confirm_and_retention(buoy, tmp_path):
    _, packed = buoy
    shore = tmp_path / "shore"
    sync("pull", packed, shore)
    sync("pull", packed, shore)  # nothing left to copy: a second call is harmless
    for run in ("R00000", "R00001"):
        names = sorted(os.listdir(shore / run))
        assert "MANIFEST.sha256" in names and all(n.endswith(".zst") or not n.startswith("D") for n in names)
        assert ".Log_cur_file" not in names

    result = confirm(shore)
    assert result.returncode == 0, result.stdout + result.stderr
    for run in ("R00000", "R00001"):
        assert shorecopy.read_manifest(shore / run / "CONFIRMED.sha256") == \
            shorecopy.read_manifest(packed / run / "MANIFEST.sha256")

    # One bit flipped in a copied file: found, named, and not confirmed.
    victim = sorted((shore / "R00001").glob("D*.zst"))[1]
    data = bytearray(victim.read_bytes())
    data[len(data) // 2] ^= 0x10
    victim.write_bytes(bytes(data))
    result = confirm(shore)
    assert result.returncode == 1
    assert f"R00001/{victim.name}: FAILED" in result.stdout
    assert victim.name not in shorecopy.read_manifest(shore / "R00001" / "CONFIRMED.sha256")

    # The confirmations go back; the buoy removes only runs confirmed whole,
    # and only when asked.
    sync("confirm", shore, packed)
    assert (packed / "R00000" / "CONFIRMED.sha256").exists()
    before = sorted(p.name for p in (packed / "R00000").glob("D*"))
    assert pack(packed).returncode == 0
    assert sorted(p.name for p in (packed / "R00000").glob("D*")) == before
    result = pack(packed, "--keep-free", "100")
    assert result.returncode == 0, result.stdout + result.stderr
    removed = [line for line in result.stdout.splitlines() if line.startswith("logdump: removed ")]
    assert [line.split()[2] for line in removed] == [f"R00000/{name}" for name in before]
    assert not list((packed / "R00000").glob("D*"))
    assert len(list((packed / "R00001").glob("D*.zst"))) == len(list((shore / "R00001").glob("D*.zst")))
    assert "no more runs packed and confirmed ashore" in result.stdout

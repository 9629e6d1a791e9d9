"""The same figures from one process, from a local cluster, from the
netCDF export, and from the command line on a fleet."""

import os
import subprocess
import sys

import dask
import numpy as np
import pandas as pd
import xarray as xr

from analysis import archive, blocks, records
from conftest import ROOT, SEGMENTS, generate, tool

COMMAND = os.path.join(ROOT, "analysis", "bin", "power-matrix")


def single_process(paths, settings=None, source=archive.open_archive):
    with dask.config.set(scheduler="synchronous"):
        return blocks.block_table(source(paths), settings)


def test_cluster_equals_single_process(buoy, client):
    settings = blocks.Settings(block=900)
    alone = single_process([buoy], settings)
    assert alone.sizes["block"] == 12
    # With a Client made, Dask computes on its cluster: the lazy dataset's
    # way, and the way of one task per block reading its own records.
    spread = blocks.block_table(archive.open_archive([buoy]), settings)
    xr.testing.assert_identical(alone, spread)
    direct = blocks.block_table(archive.Archive([buoy]), settings)
    xr.testing.assert_identical(alone, direct)


def test_netcdf_export_gives_the_same_blocks(buoy, tmp_path):
    nc = tmp_path / "buoy-a.nc"
    subprocess.run([tool("logdump"), "--netcdf", str(nc), str(buoy)], check=True, capture_output=True)
    # Every field of the raw reader's table reads as the export has it.
    first = records.data_files(str(buoy))[0]
    mine = records.decode_file(first, tuple(records.FIELDS))
    with xr.open_dataset(nc, decode_times=False) as export:
        theirs = export.isel(time=slice(0, len(mine["time"]))).load()
    np.testing.assert_allclose(mine["time"], archive.export_seconds(theirs["time"]), rtol=1e-12, atol=1e-9)
    for name in tuple(records.FIELDS) + ("piston_m",):
        np.testing.assert_allclose(mine[name], theirs[name].values, rtol=1e-12, atol=1e-9, err_msg=name)
    raw = single_process([buoy])
    exported = single_process([nc], source=archive.Archive)
    assert exported.attrs["buoy_names"] == "buoy-a"
    xr.testing.assert_allclose(raw, exported, rtol=1e-9)
    np.testing.assert_array_equal(raw["records"], exported["records"])


def test_command_on_a_fleet_through_a_scheduler(buoy, client, tmp_path):
    other = generate(tmp_path / "buoy-b", SEGMENTS[:2], "--seed", "7")
    out = tmp_path / "out"
    run = subprocess.run([sys.executable, COMMAND, str(buoy), str(other), "--scheduler", client.scheduler.address,
                          "--block", "30min", "--out", str(out)], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    assert "records of 2 buoy(s), 10 blocks of 1800 s, 10 in the matrix" in run.stdout
    table = pd.read_csv(out / "blocks.csv")
    assert sorted(table.groupby("buoy").size()) == [4, 6]
    m = xr.open_dataset(out / "matrix.nc")
    assert int(m["count"].sum()) == 10
    assert m.attrs["buoy_names"] == "buoy-a,buoy-b"
    # Both buoys' regular-sea blocks share one bin of the latching controller.
    assert int(m["count"].sel(controller=3, hm0=2.25, te=6.0)) == 4
    assert (out / "matrix.csv").read_text().startswith("controller,hm0,te,count,mean_power,std_power\n")
    assert (out / "matrix.png").stat().st_size > 1000


def test_command_errors(buoy, tmp_path):
    cases = [
        (["--out", str(tmp_path), str(tmp_path / "none")], 1, "neither a file nor a directory"),
        (["--out", str(tmp_path), "--block", "half an hour", str(tmp_path)], 2, "is not a duration"),
        (["--out", str(tmp_path), str(tmp_path)], 1, "holds no runs and no data files"),
        (["--out", str(tmp_path), "--scheduler", "tcp://127.0.0.1:9", "--timeout", "2", str(buoy)], 1,
         "cannot reach"),
    ]
    for args, status, message in cases:
        run = subprocess.run([sys.executable, COMMAND, "--workers", "1"] + args, capture_output=True, text=True,
                             timeout=300)
        assert run.returncode == status, (args, run.stderr)
        assert message in run.stderr, (args, run.stderr)
        assert "Traceback" not in run.stderr, args


def test_a_sample_without_a_pto_reply(buoy, tmp_path):
    """The PTO box's fields of a sample it did not answer are missing, in the
    raw reader as in the export, though the logger's own piston direction
    follows them in the record."""
    path = tmp_path / "D000000_x"
    data = bytearray(open(records.data_files(str(buoy))[0], "rb").read()[:280 * 10])
    record = 280 * 4
    data[record + 140:record + 180] = bytes(40)
    data[record + 180:record + 182] = b"\x00\x01"
    path.write_bytes(bytes(data))
    mine = records.decode_file(str(path), ("piston", "rectified_voltage"))
    nc = tmp_path / "x.nc"
    subprocess.run([tool("logdump"), "--netcdf", str(nc), str(path)], check=True, capture_output=True)
    with xr.open_dataset(nc, decode_times=False) as export:
        np.testing.assert_array_equal(np.isnan(mine["piston"]), np.isnan(export["piston"].values))
    assert list(np.flatnonzero(np.isnan(mine["piston"]))) == [4]
    assert np.isnan(mine["piston_m"][4]) and np.isfinite(mine["rectified_voltage"]).all()

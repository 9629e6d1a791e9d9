"""The same figures from one process, from a local cluster, from the
netCDF export, and from the command line on a fleet."""

import concurrent.futures
import os
import subprocess
import sys

import dask
import numpy as np
import pandas as pd
import xarray as xr

from analysis import archive, blocks, cli, records, resource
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


def test_command_on_a_fleet_through_a_scheduler(buoy, ordinary_scheduler, tmp_path):
    other = generate(tmp_path / "buoy-b", SEGMENTS[:2], "--seed", "7")
    out = tmp_path / "out"
    waves = buoy / "wave-buoy" / "spectra.nc"
    run = subprocess.run([sys.executable, COMMAND, str(buoy), str(other), "--scheduler", ordinary_scheduler,
                          "--block", "30min", "--resource", str(waves), "--out", str(out)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    # Workers started the ordinary way give what one process gives.
    with dask.config.set(scheduler="synchronous"):
        _, _, alone, _ = cli.analyse([buoy, other], blocks.Settings(), tmp_path / "alone",
                                     records=resource.read([waves]), resource_names="spectra.nc")
    with xr.open_dataset(out / "matrix.nc") as spread, xr.open_dataset(tmp_path / "alone" / "matrix.nc") as mine:
        xr.testing.assert_identical(spread.load(), mine.load())
    assert "records of 2 buoy(s), 10 blocks of 1800 s, 10 in the matrix" in run.stdout
    assert "resource of 6 records; 0 blocks without a resource record left out; J from the spectrum, deep water" \
        in run.stdout
    assert "annual energy production, buoy-b, latching:" in run.stdout
    table = pd.read_csv(out / "blocks.csv")
    assert sorted(table.groupby("buoy").size()) == [4, 6] and set(table["buoy"]) == {"buoy-a", "buoy-b"}
    assert table["block_start"][0] == "2026-01-01T00:00:00Z" and "heave_hm0 (m)" in table and "hm0 (m)" in table
    m = xr.open_dataset(out / "matrix.nc")
    assert int(m["count"].sum()) == 10 and list(m["buoy"].values) == ["buoy-a", "buoy-b"]
    assert m.attrs["buoy_names"] == "buoy-a,buoy-b" and m.attrs["axes"] == "resource Hm0 / Te"
    # Each buoy's regular-sea blocks fill one bin of its latching matrix.
    for name in ("buoy-a", "buoy-b"):
        assert int(m["count"].sel(buoy=name, controller=3, hm0=2.25, te=6.0)) == 2
    assert "buoy,controller,resource Hm0 bin centre (m)" in (out / "matrix.csv").read_text()
    for picture in ("matrix.png", "capture-width.png", "power-flux.png"):
        assert (out / picture).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", picture


def test_command_errors(buoy, tmp_path):
    cases = [
        (["--out", str(tmp_path), str(tmp_path / "none")], 1, "neither a file nor a directory"),
        (["--out", str(tmp_path), "--block", "half an hour", str(tmp_path)], 2, "is not a duration"),
        (["--out", str(tmp_path), str(tmp_path)], 1, "holds no runs and no data files"),
        (["--out", str(tmp_path), "--scheduler", "tcp://127.0.0.1:9", "--timeout", "2", str(buoy)], 1,
         "cannot reach"),
        (["--out", str(tmp_path), "--resource", str(buoy / "truth.csv"), "--", str(buoy)], 1,
         "truth.csv: in none of the resource formats"),
        (["--out", str(tmp_path), "--resource", str(tmp_path / "none.nc"), "--", str(buoy)], 1, "none.nc"),
        (["--out", str(tmp_path), "--depth", "-3", str(buoy)], 2, "is not a positive number"),
        (["--out", str(tmp_path), "--occurrence", str(buoy / "truth.csv"), str(buoy)], 1,
         "an occurrence table needs columns hm0, te and hours"),
    ]
    # Each run spends most of its time importing xarray and Dask: side by side.
    def attempt(args):
        return subprocess.run([sys.executable, COMMAND, "--workers", "1"] + args, capture_output=True, text=True,
                              timeout=300)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = list(pool.map(attempt, [args for args, _, _ in cases]))
    for (args, status, message), run in zip(cases, runs):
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


def _rewrite_stamps(path, change):
    """Rewrites the time stamps of a data file's records: change(seconds)
    gives the new ones."""
    data = np.fromfile(path, dtype=np.uint8)
    r = data.view(records.record_dtype(()))
    t = change(r["sec"].astype(np.float64) + r["usec"] * 1e-6)
    micro = np.round(t * 1e6).astype(np.int64)
    r["sec"], r["usec"] = micro // 1000000, micro % 1000000
    data.tofile(path)


def test_block_boundaries_from_first_and_last_stamps(buoy, tmp_path):
    """A file's block boundaries found from its first and last stamps and a
    few records around each boundary are those its every stamp gives, also
    with a gap or a clock step inside the file (then its stamps are read)."""
    source = records.data_files(str(buoy))[0]
    half = os.path.getsize(source) // records.RECORD_SIZE // 2
    cases = {"steady": lambda t: t, "short gap": lambda t: t + (np.arange(len(t)) >= half) * 0.5,
             "long gap": lambda t: t + (np.arange(len(t)) >= half) * 300.0,
             "clock back": lambda t: t - (np.arange(len(t)) >= half) * 30.0,
             "jitter": lambda t: t + np.random.default_rng(1).uniform(-0.004, 0.004, len(t))}
    for name, change in cases.items():
        d = tmp_path / name.replace(" ", "-")
        d.mkdir()
        path = d / "D000000_x"
        path.write_bytes(open(source, "rb").read())
        _rewrite_stamps(str(path), change)
        for block in (60.0, 7.0):
            found = archive.Archive([str(d)]).block_pieces(block)
            every = archive.Archive([str(d)])
            every.times  # every stamp read first
            assert found == every.block_pieces(block), (name, block)
            times = records.read_times(str(path))
            for (_, number), pieces in found.items():
                for _, _, first, end in pieces:
                    assert (np.floor(times[first:end] / block) == number).all(), (name, block)


def test_local_cluster_listens_on_loopback_only(client):
    import subprocess as sp
    pids = {os.getpid(), *client.run(os.getpid).values()}
    listening = sp.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout.splitlines()
    ours = [line for line in listening if any(f"pid={p}," in line for p in pids)]
    assert len(ours) >= 4, listening  # the scheduler, each worker and its web server
    for line in ours:
        local = line.split()[3]
        assert local.startswith("127.0.0.1:"), line
        assert not local.endswith(":8787"), "a dashboard started unasked: " + line

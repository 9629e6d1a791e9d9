#!/usr/bin/python3
"""The data products of logdump as an analyst meets them: the netCDF file read
with xarray against the CSV of the same records, its header through ncdump,
and a replay received as datagrams, byte for byte and at the recorded pace.

The tools come from LOGGER_TOOLS_DIR (the build's tools directory)."""

import csv
import io
import math
import os
import re
import socket
import subprocess
import time

import numpy as np
import pytest
import xarray as xr

TOOLS = os.environ.get("LOGGER_TOOLS_DIR", "build/release/tools")
LOGDUMP = os.path.join(TOOLS, "logdump")
RECORD = 280


def run(*args, check=True):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} ended with {done.returncode}: {done.stderr}")
    return done


def sample_run(directory, records, *options):
    run(os.path.join(TOOLS, "sample_run"), "--records", str(records), *options, str(directory))
    return directory / "R00000"


@pytest.fixture(scope="module")
def exported(tmp_path_factory):
    """A run with a hole and samples the PTO box did not answer, its CSV and
    its netCDF file."""
    base = tmp_path_factory.mktemp("netcdf")
    data = base / "data"
    sample_run(data, 2500, "--no-reply-every", "40", "--hole-at", "1200", "--hole", "1.5",
               "--file-records", "1000")
    (data / ".Log_metadata").write_text("# set by the operator\nplatform = Velmora test buoy 7\n"
                                        "instrument = NAV440 serial 1234\n")
    nc = base / "run.nc"
    done = run(LOGDUMP, "--netcdf", str(nc), str(data))
    assert "2500 records written" in done.stderr
    table = run(LOGDUMP, "--csv", str(data)).stdout
    rows = list(csv.reader(io.StringIO(table)))
    return nc, rows[0], rows[1:]


def variable_of(column, names):
    # "piston_m_m" is piston_m, "piston_in" is piston: the longest name that fits.
    fitting = [n for n in names if column == n or column.startswith(n + "_")]
    assert fitting, column
    return max(fitting, key=len)


def test_header_carries_conventions_and_units(exported):
    nc, header, _ = exported
    text = run("ncdump", "-h", str(nc)).stdout
    for expected in ['Conventions = "CF-1.11, ACDD-1.3, IOOS-1.2"', 'featureType = "timeSeries"',
                     'time:units = "microseconds since 1970-01-01T00:00:00Z"', 'int64 time(time)',
                     'z_accel:units = "m s-2"', 'roll:standard_name = "platform_roll"',
                     'latitude:units = "degrees_north"', 'piston:units = "in"', 'piston_m:units = "m"',
                     'rectified_voltage:units = "V"', 'controller:flag_values = 1b, 2b, 3b',
                     'controller:flag_meanings = "resistive gain_scheduled latching"',
                     'piston:_FillValue', 'platform = "Velmora test buoy 7"',
                     'instrument = "NAV440 serial 1234"', 'time_coverage_start', 'history']:
        assert expected in text, expected
    shown = run("ncdump", "-hs", str(nc)).stdout
    assert 'roll:_Shuffle = "true"' in shown and "roll:_DeflateLevel" in shown
    # Every measured variable has its units.
    with xr.open_dataset(nc) as ds:
        for name, variable in ds.data_vars.items():
            if "flag_values" not in variable.attrs and name not in ("platform_id", "platform"):
                # A time's units move into its encoding when xarray decodes it.
                assert variable.attrs.get("units") or variable.encoding.get("units"), name


def test_every_value_equals_the_csv(exported):
    nc, header, rows = exported
    with xr.open_dataset(nc) as ds:
        assert ds.sizes["time"] == len(rows) == 2500
        names = list(ds.data_vars) + ["time"]
        for k, column in enumerate(header):
            name = variable_of(column, names)
            values = ds[name].values
            cells = [row[k] for row in rows]
            if name == "time":
                stamps = np.array([np.datetime64(c.rstrip("Z"), "us") for c in cells])
                assert (values.astype("datetime64[us]") == stamps).all(), "time decodes exactly"
                continue
            # A packed count decodes within half a count; anything else exactly.
            half = ds[name].encoding.get("scale_factor", 0) / 2
            for j, cell in enumerate(cells):
                value = values[j]
                if cell == "":
                    assert math.isnan(value), (name, j)
                elif cell == "nan":
                    assert math.isnan(value), (name, j)
                elif half:
                    assert abs(float(value) - float(cell)) <= half, (name, j, value, cell)
                else:
                    assert float(value) == float(cell), (name, j, value, cell)


def test_time_is_monotonic_and_the_bounds_match_the_data(exported):
    nc, header, rows = exported
    with xr.open_dataset(nc) as ds:
        seconds = (ds.time.values - np.datetime64("1970-01-01T00:00:00", "ns")) / np.timedelta64(1, "s")
        steps = np.diff(seconds)
        assert (steps > 0).all()
        assert steps.max() > 1.5, "the hole is in the time axis"
        assert ds.attrs["geospatial_lat_min"] == float(ds.latitude.min())
        assert ds.attrs["geospatial_lat_max"] == float(ds.latitude.max())
        assert ds.attrs["geospatial_lon_min"] == float(ds.longitude.min())
        assert ds.attrs["geospatial_lon_max"] == float(ds.longitude.max())
        assert ds.attrs["time_coverage_start"] == rows[0][0]
        assert ds.attrs["time_coverage_end"] == rows[-1][0]
        # Samples without a PTO reply: PTO fields missing, the logger's own piston direction kept.
        missing = np.isnan(ds.piston.values)
        assert missing.sum() == 2500 // 40
        assert not np.isnan(ds.shunt_relay.values.astype(float)).any()
        assert np.isnan(ds.load_dump_voltage.values[missing]).all()
        assert np.allclose(ds.piston_m.values[~missing], ds.piston.values[~missing] * 0.0254, rtol=0, atol=1e-12)
        # The powers, record by record, as their long names say.
        assert (ds.rectified_power.values == ds.rectified_voltage.values * ds.rectified_current.values).all()
        assert (ds.battery_power.values == ds.battery_voltage.values * ds.battery_current.values).all()
        assert ds.rectified_power.attrs["units"] == "W"
        assert "rectified_voltage times rectified_current" in ds.rectified_power.attrs["long_name"]


def test_a_time_window(exported, tmp_path):
    nc, header, rows = exported
    window = tmp_path / "window.nc"
    data = nc.parent / "data"
    run(LOGDUMP, "--netcdf", str(window), "--from", rows[100][0], "--to", rows[199][0], str(data))
    with xr.open_dataset(window) as ds:
        assert ds.sizes["time"] == 100
        assert list(ds.sequence_number.values) == list(range(100, 200))


def receive_all(sock, until_empty):
    """Datagrams with their arrival time, up to the empty one."""
    received = []
    while True:
        data = sock.recv(65536)
        arrived = time.monotonic()
        if not data:
            return received
        received.append((arrived, data))


def pace_case(tmp_path, rate, records):
    data = tmp_path / f"rate{rate}"
    run_dir = sample_run(data, records, "--rate", "100")
    stored = b"".join(p.read_bytes() for p in sorted(run_dir.glob("D*")))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        sock.bind(("127.0.0.1", 0))
        sock.settimeout(60)
        port = sock.getsockname()[1]
        sender = subprocess.Popen([LOGDUMP, "--replay", str(data), "--to", f"127.0.0.1:{port}",
                                   "--rate", str(rate)], stderr=subprocess.PIPE, text=True)
        received = receive_all(sock, True)
        _, progress = sender.communicate(timeout=60)
    assert sender.returncode == 0, progress
    assert b"".join(d for _, d in received) == stored, "the same records, byte for byte"
    assert all(len(d) == RECORD for _, d in received)
    stamps = [int.from_bytes(stored[k * RECORD + 4:k * RECORD + 8], "big")
              + int.from_bytes(stored[k * RECORD:k * RECORD + 4], "big") * 1e-6 for k in range(records)]
    expected = (stamps[-1] - stamps[0]) / rate
    taken = received[-1][0] - received[0][0]
    assert re.search(rf"replay: {records} records", progress), progress
    return expected, taken


@pytest.mark.parametrize("rate,records", [(1, 1001), (10, 10001)])
def test_replay_keeps_the_bytes_and_the_pace(tmp_path, rate, records):
    if os.environ.get("LOGGER_SKIP_PACE"):
        pytest.skip("pace is not measured in this build: " + os.environ["LOGGER_SKIP_PACE"])
    expected, taken = pace_case(tmp_path, rate, records)
    print(f"rate {rate}: {taken:.3f} s for {expected:.3f} s expected")
    assert abs(taken - expected) <= 0.05 * expected, (taken, expected)


def test_replay_into_logdump_udp_gives_the_same_records(tmp_path):
    data = tmp_path / "data"
    sample_run(data, 600, "--no-reply-every", "7")
    listener = subprocess.Popen([LOGDUMP, "--udp", "0", "--bind", "127.0.0.1", "--raw", "--csv", "--verify"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = ""
    while not line.endswith("\n"):
        line += listener.stderr.read(1)
    port = int(line.rsplit(":", 1)[1])
    run(LOGDUMP, "--replay", str(data), "--to", f"127.0.0.1:{port}", "--rate", "100")
    out, err = listener.communicate(timeout=60)
    assert listener.returncode == 0, err
    assert out == run(LOGDUMP, "--raw", "--csv", str(data)).stdout
    assert "verification: 600 datagrams, 600 records: OK" in err

"""power-matrix: the sea state and power of every block of one or more
buoys' records, and the power matrix per controller."""

import argparse
import logging
import os
import re
import sys
import time

import numpy as np
import pandas as pd

from . import archive, blocks, matrix, resource

DURATION = re.compile(r"^\s*(\d+(?:\.\d+)?)\s*(s|sec|min|h)?\s*$")


def duration(text):
    """Seconds of a length such as 1800, 1800s, 30min or 0.5h."""
    m = DURATION.match(text)
    if not m:
        raise argparse.ArgumentTypeError(f"'{text}' is not a duration such as 1800s, 30min or 1h")
    value = float(m.group(1)) * {None: 1, "s": 1, "sec": 1, "min": 60, "h": 3600}[m.group(2)]
    if value <= 0:
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive duration")
    return value


def workers(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 256:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number from 1 to 256")
    return value


def positive(text):
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not value > 0:
        raise argparse.ArgumentTypeError(f"'{text}' is not a positive number")
    return value


def fraction(text):
    value = float(text)
    if not 0 <= value <= 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not between 0 and 1")
    return value


def parser():
    p = argparse.ArgumentParser(
        prog="power-matrix",
        description="Sea state (Hm0, Te, Tp) from each block of a buoy's heave and the PTO's mean power in it, "
                    "and the power matrix per controller. Each DIR is a data file, a run, a data directory (one "
                    "per buoy) or netCDF exported by logdump --netcdf.")
    p.add_argument("paths", nargs="+", metavar="DIR")
    p.add_argument("--out", required=True, metavar="DIR", help="directory for the tables and the heat map")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="Dask scheduler of a running cluster, e.g. tcp://127.0.0.1:8786 (default: a local cluster)")
    p.add_argument("--timeout", type=float, default=30.0,
                   help="seconds to wait for the scheduler to answer (default 30)")
    p.add_argument("--workers", type=workers, default=2, help="worker processes of the local cluster (default 2)")
    p.add_argument("--dashboard", type=loopback, metavar="[HOST:]PORT",
                   help="start the local cluster's dashboard on this loopback address (default: none)")
    p.add_argument("--block", type=duration, default=1800.0, help="block length (default 30min)")
    p.add_argument("--min-coverage", type=fraction, default=0.9,
                   help="share of a block its records must cover to enter the matrix (default 0.9)")
    p.add_argument("--min-share", type=fraction, default=0.9,
                   help="share of a block one controller must hold to enter the matrix (default 0.9)")
    p.add_argument("--power", choices=("mean_power", "absorbed_power"), default="mean_power",
                   help="what the matrix holds: the rectified power, or that plus the generator's loss")
    p.add_argument("--generator-resistance", type=float, default=2.0,
                   help="ohms of the generator and rectifier, for the absorbed power (default 2.0)")
    p.add_argument("--resource", nargs="+", metavar="PATH",
                   help="wave measurements beside the device, UTC: CF netCDF of spectra (waveTime, waveFrequency, "
                        "waveEnergyDensity), NDBC spectral wave density text, or CF netCDF/CSV of bulk Hm0 and Te. "
                        "Without it the matrix is binned by the float's heave, which is not the sea")
    p.add_argument("--depth", type=positive, metavar="M",
                   help="water depth at the resource for the energy flux from spectra (default: deep water)")
    p.add_argument("--pool", action="store_true", help="one matrix of all buoys (default: one per buoy)")
    p.add_argument("--occurrence", metavar="FILE",
                   help="the site's frequency of occurrence for the annual energy production: CSV of hm0, te "
                        "(bin centres) and hours per year, or fraction (default: the measured frequencies)")
    return p


def loopback(address):
    """A dashboard address on a loopback interface, given as PORT, :PORT or
    HOST:PORT; anything else is refused (the dashboard has no login)."""
    host, _, port = address.rpartition(":")
    host = host or "127.0.0.1"
    if not port.isdigit() or int(port) > 65535 or not (host.startswith("127.") or host == "localhost"):
        raise argparse.ArgumentTypeError(f"'{address}' is not a loopback address such as 127.0.0.1:8787")
    return f"{'127.0.0.1' if host == 'localhost' else host}:{port}"


def local_cluster(workers, dashboard=None):
    """Worker processes on this machine, one thread each, reached over
    loopback only: the scheduler, the workers and their web servers (which
    Dask starts for its health and metrics routes even without a
    dashboard) all listen on 127.0.0.1. The scheduler's dashboard starts
    only when asked for, on the loopback address given. The workers start
    with Dask's ordinary settings, as workers started by hand would: the
    block statistics keep their buffers from block to block, so the heap's
    settings hardly matter."""
    from distributed import LocalCluster
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                        scheduler_kwargs={"dashboard": dashboard is not None,
                                          "dashboard_address": dashboard or "127.0.0.1:0"},
                        silence_logs=logging.CRITICAL)


def client_for(args):
    """A LocalCluster of worker processes, or the given scheduler; either
    way the computations below run through the same Client."""
    from distributed import Client
    if args.scheduler:
        return Client(args.scheduler, timeout=args.timeout), None
    cluster = local_cluster(args.workers, args.dashboard)
    return Client(cluster), cluster


def with_resource(table, records, depth, names):
    """The block table with the resource's mean per block beside the float's
    heave figures."""
    got = resource.per_block(records, table["block_start"].values, table.attrs["block_seconds"])
    out = table.copy()
    units = {"hm0": "m", "te": "s", "tp": "s", "energy_flux": "W m-1", "resource_records": "1"}
    words = {"hm0": "significant wave height Hm0 of the resource, 4 sqrt(m0)",
             "te": "energy period Te of the resource, m-1/m0",
             "tp": "peak period of the resource's spectrum",
             "energy_flux": "wave energy flux J of the resource",
             "resource_records": "resource records averaged in the block"}
    for name in resource.BLOCK_FIELDS:
        out[name] = ("block", got[name])
        out[name].attrs.update(units=units[name], long_name=words[name])
    with np.errstate(invalid="ignore", divide="ignore"):
        width = np.where(got["energy_flux"] > 0, out["mean_power"].values / got["energy_flux"], np.nan)
    out["capture_width"] = ("block", width)
    out["capture_width"].attrs.update(units="m", long_name="capture width, mean power over the wave energy flux")
    basis = resource.flux_basis(records, depth)
    out.attrs.update(energy_flux_basis=basis, resource_files=names,
                     blocks_without_resource=int((got["resource_records"] == 0).sum()))
    return out


def block_frame(table):
    """The block table for CSV: buoy and controller by name, ISO times,
    units in the headers."""
    frame = table.to_dataframe().reset_index(drop=True)
    names = table.attrs.get("buoy_names", "").split(",")
    frame["buoy"] = [names[b] if 0 <= b < len(names) else str(b) for b in frame["buoy"]]
    frame["controller"] = [matrix.CONTROLLER_NAMES.get(int(c), str(int(c))) for c in frame["controller"]]
    frame["block_start"] = pd.to_datetime(frame["block_start"], unit="s").dt.strftime("%Y-%m-%dT%H:%M:%SZ")
    first = ["buoy", "block_start", "controller"]
    frame = frame[first + [c for c in frame.columns if c not in first]]
    headers = {}
    for c in frame.columns:
        unit = table[c].attrs.get("units") if c in table.variables else None
        headers[c] = f"{c} ({unit})" if unit and c != "block_start" else c
    return frame.rename(columns=headers)


def write_netcdf(ds, path):
    """CF netCDF: no fill values on coordinates."""
    ds = ds.copy()
    ds.attrs.setdefault("Conventions", "CF-1.8")
    encoding = {name: {"_FillValue": None} for name in ds.coords}
    for name, var in ds.variables.items():
        if var.dtype == object:
            encoding[name] = {"dtype": str, "_FillValue": None} if name in ds.coords else {"dtype": str}
    ds.to_netcdf(path, encoding=encoding)


def analyse(paths, settings, out, power="mean_power", min_coverage=0.9, min_share=0.9, records=None, depth=None,
            resource_names="", pool=False, occurrence=None, occurrence_name="the measured frequencies"):
    """Everything the command writes; returns (source, blocks, matrix, aep)."""
    source = archive.Archive(paths)
    table = blocks.block_table(source, settings)
    if records is not None:
        table = with_resource(table, records, depth, resource_names)
    m = matrix.power_matrix(table, power=power, min_coverage=min_coverage, min_share=min_share, pool=pool)
    aep, gaps = matrix.annual_energy(m, occurrence)
    os.makedirs(out, exist_ok=True)
    table.attrs["block_start_note"] = "start of the block; blocks are aligned to multiples of their length"
    if "energy_flux" not in table:
        table.attrs["note"] = matrix.NOT_THE_SEA
    table["block_start"].attrs.update(standard_name="time")
    write_netcdf(table, os.path.join(out, "blocks.nc"))
    with open(os.path.join(out, "blocks.csv"), "w", newline="") as f:
        if "note" in table.attrs:
            f.write(f"# {table.attrs['note']}\n")
        block_frame(table).to_csv(f, index=False)
    write_netcdf(m, os.path.join(out, "matrix.nc"))
    matrix.write_csv(m, os.path.join(out, "matrix.csv"))
    matrix.write_annual_energy(m, aep, gaps, os.path.join(out, "aep.csv"), occurrence_name)
    matrix.heat_map(m, os.path.join(out, "matrix.png"))
    if "mean_capture_width" in m:
        matrix.capture_width_map(m, os.path.join(out, "capture-width.png"))
        matrix.power_against_flux(matrix.usable(table, min_coverage, min_share), os.path.join(out, "power-flux.png"),
                                  power)
    return source, table, m, aep


def main(argv=None):
    args = parser().parse_args(argv)
    settings = blocks.Settings(block=args.block, generator_resistance=args.generator_resistance)
    start = time.monotonic()
    records = occurrence = None
    try:
        # Before any cluster starts: a wrong path or file is told at once.
        archive.check_paths(args.paths)
        if args.resource:
            records = resource.read(args.resource, args.depth)
        if args.occurrence:
            occurrence = matrix.read_occurrence(args.occurrence)
    except (OSError, ValueError) as e:
        print(f"power-matrix: {e}", file=sys.stderr)
        return 1
    try:
        client, cluster = client_for(args)
    except OSError as e:
        print(f"power-matrix: cannot reach the scheduler {args.scheduler}: {e}", file=sys.stderr)
        return 1
    try:
        with client:
            source, table, m, aep = analyse(
                args.paths, settings, args.out, args.power, args.min_coverage, args.min_share, records, args.depth,
                ",".join(os.path.basename(p) for p in args.resource or ()), args.pool, occurrence,
                args.occurrence or "the measured frequencies")
    except (OSError, ValueError) as e:
        print(f"power-matrix: {e}", file=sys.stderr)
        return 1
    finally:
        if cluster is not None:
            cluster.close()
    seconds = time.monotonic() - start
    print(f"power-matrix: {source.offsets[-1]} records of {len(source.buoy_names)} buoy(s), "
          f"{table.sizes['block']} blocks of {args.block:g} s, {m.attrs['blocks_used']} in the matrix, "
          f"in {seconds:.1f} s; written to {args.out}")
    if records is not None:
        print(f"power-matrix: resource of {len(records)} records; {table.attrs['blocks_without_resource']} blocks "
              f"without a resource record left out; J {table.attrs['energy_flux_basis']}")
    print(matrix.text(m))
    if "mean_capture_width" in m:
        print(matrix.text(m, "mean_capture_width"))
    for r in aep.itertuples(index=False):
        lost = (f"; {r.cells_without_power} occurrence cells without power data ({r.hours_without_power:.0f} h) "
                f"left out" if r.cells_without_power else "")
        print(f"annual energy production, {r.buoy}, {matrix.CONTROLLER_NAMES.get(r.controller, r.controller)}: "
              f"{r.energy_wh / 1e6:.2f} MWh over {r.hours_with_power:.0f} h{lost}")
    return 0

"""power-matrix: the sea state and power of every block of one or more
buoys' records, and the power matrix per controller."""

import argparse
import logging
import os
import re
import sys
import time

from . import archive, blocks, matrix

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
    p.add_argument("--block", type=duration, default=1800.0, help="block length (default 30min)")
    p.add_argument("--min-coverage", type=fraction, default=0.9,
                   help="share of a block its records must cover to enter the matrix (default 0.9)")
    p.add_argument("--min-share", type=fraction, default=0.9,
                   help="share of a block one controller must hold to enter the matrix (default 0.9)")
    p.add_argument("--power", choices=("mean_power", "absorbed_power"), default="mean_power",
                   help="what the matrix holds: the rectified power, or that plus the generator's loss")
    p.add_argument("--generator-resistance", type=float, default=2.0,
                   help="ohms of the generator and rectifier, for the absorbed power (default 2.0)")
    return p


def local_cluster(workers):
    """Worker processes on this machine, one thread each, reached over
    loopback only.

    The nanny normally starts workers with glibc told to hand freed memory
    back at once, which makes every large array a fresh mapping with its
    page faults: the block statistics then run three to four times slower
    than in a plain process. Heap reuse is kept instead; a worker's memory
    still peaks at a few blocks' records.
    """
    import dask
    from distributed import LocalCluster
    with dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": 1 << 28,
                          "distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": 1 << 25}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                            dashboard_address=None, silence_logs=logging.CRITICAL)


def client_for(args):
    """A LocalCluster of worker processes, or the given scheduler; either
    way the computations below run through the same Client."""
    from distributed import Client
    if args.scheduler:
        return Client(args.scheduler, timeout=args.timeout), None
    cluster = local_cluster(args.workers)
    return Client(cluster), cluster


def analyse(paths, settings, out, power="mean_power", min_coverage=0.9, min_share=0.9):
    """Everything the command writes; returns (blocks, matrix)."""
    source = archive.Archive(paths)
    table = blocks.block_table(source, settings)
    m = matrix.power_matrix(table, power=power, min_coverage=min_coverage, min_share=min_share)
    os.makedirs(out, exist_ok=True)
    table.to_netcdf(os.path.join(out, "blocks.nc"))
    table.to_dataframe().to_csv(os.path.join(out, "blocks.csv"))
    m.to_netcdf(os.path.join(out, "matrix.nc"))
    matrix.write_csv(m, os.path.join(out, "matrix.csv"))
    matrix.heat_map(m, os.path.join(out, "matrix.png"))
    return source, table, m


def main(argv=None):
    args = parser().parse_args(argv)
    settings = blocks.Settings(block=args.block, generator_resistance=args.generator_resistance)
    start = time.monotonic()
    try:
        # Before any cluster starts: a wrong path is told at once.
        archive.check_paths(args.paths)
    except OSError as e:
        print(f"power-matrix: {e}", file=sys.stderr)
        return 1
    try:
        client, cluster = client_for(args)
    except OSError as e:
        print(f"power-matrix: cannot reach the scheduler {args.scheduler}: {e}", file=sys.stderr)
        return 1
    try:
        with client:
            source, table, m = analyse(args.paths, settings, args.out, args.power, args.min_coverage, args.min_share)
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
    print(matrix.text(m))
    return 0

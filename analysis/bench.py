"""Benchmark of the shore analysis (prints figures; asserts nothing):

  /usr/bin/python3 -m analysis.bench [--hours 24] [--dir DIR] [--keep]

Generates an archive of the given simulated length with the release
build's archivegen, then runs the block statistics over it in one process
and on local clusters of one and two worker processes, and prints records
per second, the scaling from one to two workers, and what a year of a
five-buoy site would need in worker hours at the measured rate.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dask

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from analysis import archive, blocks  # noqa: E402
from analysis.cli import local_cluster  # noqa: E402

# A day at a test site: the sea changes every three hours, the controllers take turns.
SEAS = ["jonswap,1.0,6", "jonswap,2.0,8", "pm,3.0,10", "regular,1.5,6", "jonswap,2.5,9", "pm,1.5,7",
        "jonswap,3.5,11", "regular,1.0,5"]
CONTROLLERS = ["resistive", "scheduled", "latching"]


def generate(directory, hours):
    tool = os.environ.get("LOGGER_TOOLS_DIR", os.path.join(ROOT, "build", "release", "tools"))
    args = [os.path.join(tool, "archivegen"), directory]
    segment_hours = min(3.0, hours)
    k = 0
    while k * segment_hours < hours:
        args += ["--segment", f"{SEAS[k % len(SEAS)]},{CONTROLLERS[k % 3]},{segment_hours * 3600:g}"]
        k += 1
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def _cpu(client):
    """CPU seconds used so far by each worker, or by this process."""
    if client is None:
        return [time.process_time()]
    return list(client.run(time.process_time).values())


def measure(paths, workers, repeats):
    """Seconds to open (time stamps) and, for each repeat, the wall and the
    workers' CPU seconds of the block statistics. The machine is shared, so
    the best run is the one least disturbed, and the CPU seconds say what
    the work costs whatever else runs."""
    from distributed import Client
    cluster = local_cluster(workers) if workers else None
    client = Client(cluster) if cluster else None
    try:
        with dask.config.set(scheduler="synchronous") if not workers else _nothing():
            if client:
                # Warm the workers: imports done before the clock starts.
                client.run(lambda: __import__("analysis.blocks"))
            t0 = time.perf_counter()
            source = archive.Archive(paths)
            opened = time.perf_counter() - t0
            runs = []
            for _ in range(repeats):
                before = _cpu(client)
                t1 = time.perf_counter()
                table = blocks.block_table(source)
                wall = time.perf_counter() - t1
                cpu = [a - b for a, b in zip(_cpu(client), before)]
                runs.append((wall, cpu))
        return int(source.offsets[-1]), int(table.sizes["block"]), opened, sorted(runs)
    finally:
        if client:
            client.close()
            cluster.close()


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--hours", type=float, default=24.0, help="simulated hours to generate (default 24)")
    p.add_argument("--dir", help="where to put the archive (default: a temporary directory)")
    p.add_argument("--keep", action="store_true", help="keep the archive")
    p.add_argument("--repeats", type=int, default=3, help="runs of the block statistics per set-up (default 3)")
    args = p.parse_args()

    base = args.dir or tempfile.mkdtemp(prefix="power-matrix-bench-")
    directory = os.path.join(base, "buoy")
    try:
        if not os.path.isdir(directory):
            seconds = generate(directory, args.hours)
            print(f"archivegen: {args.hours:g} simulated hours in {seconds:.1f} s "
                  f"({args.hours * 3600 / seconds:.0f} x real time)")
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(directory) for f in fs)
        print(f"archive: {size / 1e9:.2f} GB in {directory}; load average {os.getloadavg()[0]:.1f} "
              f"on {os.cpu_count()} CPUs")
        rates, cpu_rates = {}, {}
        for workers in (0, 1, 2):
            records, count, opened, runs = measure([directory], workers, args.repeats)
            wall, cpu = runs[0]
            rates[workers] = records / wall
            cpu_rates[workers] = records / sum(cpu)
            label = "one process (no cluster)" if workers == 0 else f"{workers} worker process(es)"
            print(f"{label}: {records} records, {count} blocks; time stamps read in {opened:.1f} s")
            print(f"    block statistics: best {wall:.2f} s wall (slowest {runs[-1][0]:.2f} s) = "
                  f"{rates[workers]:,.0f} records/s; CPU s per worker {', '.join(f'{s:.2f}' for s in cpu)} = "
                  f"{cpu_rates[workers]:,.0f} records per CPU second")
            print(f"    open and statistics together: {opened + wall:.1f} s = {records / (opened + wall):,.0f} "
                  f"records/s")
        print(f"scaling from 1 to 2 workers (wall clock, best runs): {rates[2] / rates[1]:.2f} x; "
              f"load average now {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
        year = 5 * 365 * 86400 * 100
        per_cpu = cpu_rates[1]
        print(f"a year of a five-buoy site: {year:.3g} records = {year * 280 / 1e12:.1f} TB; at {per_cpu:,.0f} "
              f"records per worker CPU second that is {year / per_cpu / 3600:.1f} worker hours of block statistics, "
              f"{year / rates[1] / 3600:.1f} at this run's wall-clock rate of one worker")
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()

"""Benchmark of the shore analysis (prints figures; asserts nothing):

  /usr/bin/python3 -m analysis.bench [--hours 24] [--dir DIR] [--keep] [--repeats 3]

Generates an archive of the given simulated length with the release
build's archivegen, then measures the block statistics over it, in
records per CPU second (what the work costs, whatever else the machine
runs) and per wall-clock second:

  - the numpy read floor: every file read and the analysis's fields
    decoded with numpy, nothing else;
  - one process, with glibc's default heap and with the heap kept
    (MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_ raised), each in a
    process of its own;
  - the command's local cluster of one and of two worker processes;
  - through --scheduler to a scheduler and workers started the ordinary
    way (dask-scheduler, dask-worker), without any environment setting.

Then the scaling from one to two workers, and what a year of a five-buoy
site would need in worker hours at the measured rate.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dask

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from analysis import archive, blocks, records  # noqa: E402
from analysis.cli import local_cluster  # noqa: E402

# A day at a test site: the sea changes every three hours, the controllers take turns.
SEAS = ["jonswap,1.0,6", "jonswap,2.0,8", "pm,3.0,10", "regular,1.5,6", "jonswap,2.5,9", "pm,1.5,7",
        "jonswap,3.5,11", "regular,1.0,5"]
CONTROLLERS = ["resistive", "scheduled", "latching"]
KEPT_HEAP = {"MALLOC_TRIM_THRESHOLD_": str(1 << 28), "MALLOC_MMAP_THRESHOLD_": str(1 << 25)}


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


def read_floor(paths, repeats):
    """(records, best CPU s, best wall s) of reading every file and decoding
    the analysis's fields with numpy alone."""
    files = [f for p in paths for f in records.data_files(p)]
    names = ("z_accel", "rectified_voltage", "rectified_current", "controller")
    best = None
    for _ in range(repeats):
        c0, w0 = time.process_time(), time.perf_counter()
        n = 0
        for f in files:
            out = records.decode_file(f, names)
            n += len(out["time"])
        run = (time.process_time() - c0, time.perf_counter() - w0)
        best = run if best is None or run[0] < best[0] else best
    return n, best[0], best[1]


def measure(paths, client, repeats):
    """Seconds to open the archive and, for each repeat, the wall and the
    workers' CPU seconds of the block statistics. The machine is shared, so
    the best run is the one least disturbed, and the CPU seconds say what
    the work costs whatever else runs."""
    with dask.config.set(scheduler="synchronous") if client is None else _nothing():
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
    return {"records": int(source.offsets[-1]), "blocks": int(table.sizes["block"]), "opened": opened,
            "runs": sorted(runs, key=lambda r: sum(r[1]))}


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def in_own_process(directory, repeats, env):
    """measure() in one process of its own, started with env added."""
    run = subprocess.run([sys.executable, "-m", "analysis.bench", "--measure-one", directory, "--repeats",
                          str(repeats)], cwd=ROOT, env={**os.environ, **env}, check=True, capture_output=True,
                         text=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def on_local_cluster(directory, workers, repeats):
    from distributed import Client
    cluster = local_cluster(workers)
    try:
        with Client(cluster) as client:
            return measure([directory], client, repeats)
    finally:
        cluster.close()


def on_ordinary_workers(directory, workers, repeats, base):
    """A scheduler and workers started from the command line as anyone
    would, on loopback, reached as --scheduler reaches them."""
    from distributed import Client
    scheduler_file = os.path.join(base, "scheduler.json")
    env = {k: v for k, v in os.environ.items() if not k.startswith("MALLOC_")}
    common = ["--host", "127.0.0.1", "--no-dashboard", "--scheduler-file", scheduler_file]
    # Started as modules from the project's directory, so the workers import
    # the analysis from it without any environment setting.
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0"] + common,
                                 cwd=ROOT, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = None
    try:
        for _ in range(600):
            if os.path.exists(scheduler_file):
                break
            time.sleep(0.1)
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--nworkers", str(workers),
                                   "--nthreads", "1"] + common,
                                  cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with Client(scheduler_file=scheduler_file, timeout=60) as client:
            client.wait_for_workers(workers, timeout=120)
            return measure([directory], client, repeats)
    finally:
        for p in (worker, scheduler):
            if p is not None:
                p.terminate()
                p.wait(timeout=60)


def report(label, m):
    wall, cpu = m["runs"][0]
    per_cpu = m["records"] / sum(cpu)
    print(f"{label}: {m['records']} records, {m['blocks']} blocks; archive opened in {m['opened']:.2f} s")
    print(f"    block statistics: {per_cpu / 1e6:.2f} M records per CPU second (CPU s per worker "
          f"{', '.join(f'{s:.2f}' for s in cpu)}); {wall:.2f} s wall = {m['records'] / wall / 1e6:.2f} M records/s "
          f"(slowest of {len(m['runs'])} runs {max(r[0] for r in m['runs']):.2f} s)")
    return per_cpu, m["records"] / wall


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--hours", type=float, default=24.0, help="simulated hours to generate (default 24)")
    p.add_argument("--dir", help="where to put the archive (default: a temporary directory)")
    p.add_argument("--keep", action="store_true", help="keep the archive")
    p.add_argument("--repeats", type=int, default=3, help="runs of the block statistics per set-up (default 3)")
    p.add_argument("--measure-one", metavar="DIR", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.measure_one:
        print(json.dumps(measure([args.measure_one], None, args.repeats)))
        return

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
        n, cpu, wall = read_floor([directory], args.repeats)
        print(f"numpy read floor: {n / cpu / 1e6:.2f} M records per CPU second ({wall:.2f} s wall)")
        rates = {}
        rates["default"] = report("one process, glibc's default heap", in_own_process(directory, args.repeats, {}))
        rates["kept"] = report("one process, heap kept (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_)",
                               in_own_process(directory, args.repeats, KEPT_HEAP))
        for workers in (1, 2):
            rates[workers] = report(f"local cluster, {workers} worker(s)",
                                    on_local_cluster(directory, workers, args.repeats))
        for workers in (1, 2):
            rates[f"s{workers}"] = report(f"--scheduler, {workers} ordinarily started worker(s)",
                                          on_ordinary_workers(directory, workers, args.repeats, base))
        print(f"default heap / kept heap, CPU per record: {rates['kept'][0] / rates['default'][0]:.2f}")
        print(f"--scheduler / local cluster, CPU per record: 1 worker {rates[1][0] / rates['s1'][0]:.2f}, "
              f"2 workers {rates[2][0] / rates['s2'][0]:.2f}")
        print(f"CPU per record per worker, 2 workers / 1 worker: {rates[1][0] / rates[2][0]:.2f}; wall-clock gain "
              f"from 1 to 2 workers: {rates[2][1] / rates[1][1]:.2f} x; load average now "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
        year = 5 * 365 * 86400 * 100
        per_cpu = rates[1][0]
        print(f"a year of a five-buoy site: {year:.3g} records = {year * 280 / 1e12:.1f} TB; at {per_cpu:,.0f} "
              f"records per worker CPU second that is {year / per_cpu / 3600:.1f} worker hours of block statistics")
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()

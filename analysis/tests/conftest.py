import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

TOOLS = os.environ.get("LOGGER_TOOLS_DIR", os.path.join(ROOT, "build", "release", "tools"))
START = 1767225600  # 2026-01-01T00:00:00Z, a multiple of every block length used here

# One buoy's afternoon: each sea for whole 30-minute blocks.
SEGMENTS = [
    "jonswap,2.0,8,resistive,3600",
    "regular,1.5,6,latching,3600",
    "pm,3.0,10,scheduled,1800",
    "jonswap,1.0,5,latching,1800",
]


def tool(name):
    path = os.path.join(TOOLS, name)
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is missing: build the release preset's {name} first (or set LOGGER_TOOLS_DIR)")
    return path


def generate(directory, segments, *extra):
    args = [tool("archivegen"), str(directory), "--start", str(START)]
    for s in segments:
        args += ["--segment", s]
    subprocess.run(args + list(extra), check=True, stdout=subprocess.DEVNULL)
    return directory


@pytest.fixture(scope="session")
def buoy(tmp_path_factory):
    """A generated data directory with its truth."""
    return generate(tmp_path_factory.mktemp("fleet") / "buoy-a", SEGMENTS)


@pytest.fixture(scope="session")
def client():
    """A local cluster of two worker processes, shared by the tests."""
    from distributed import Client

    from analysis.cli import local_cluster
    cluster = local_cluster(2)
    with Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture(scope="session")
def ordinary_scheduler(tmp_path_factory):
    """A scheduler and two workers started from the command line as anyone
    would (as modules, from the project's directory, with no environment
    setting), on loopback; yields the scheduler's address."""
    import json
    import time
    base = tmp_path_factory.mktemp("scheduler")
    scheduler_file = base / "scheduler.json"
    common = ["--host", "127.0.0.1", "--no-dashboard", "--scheduler-file", str(scheduler_file)]
    env = {k: v for k, v in os.environ.items() if not k.startswith(("MALLOC_", "PYTHONPATH"))}
    processes = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0"] + common,
                                  cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + 120
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        assert scheduler_file.exists(), "the scheduler did not start"
        processes.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--nworkers", "2",
                                           "--nthreads", "1"] + common, cwd=ROOT, env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        from distributed import Client
        address = json.loads(scheduler_file.read_text())["address"]
        with Client(address, timeout=60) as c:
            c.wait_for_workers(2, timeout=180)
        yield address
    finally:
        for p in reversed(processes):
            p.terminate()
            p.wait(timeout=60)

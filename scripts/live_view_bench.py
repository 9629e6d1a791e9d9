#!/usr/bin/python3
"""What the live page costs: logdump --serve fed 100 datagrams/s for the
given time, watched by 1 and then 10 headless chromium browsers. Prints the
server's CPU (share of one core) and memory, the page's draw time and frame
interval (Performance API, first browser) and the live lag, from a datagram's
send time to the moment the page first drew it as its latest record, both on
this machine's clock. Runs inside a network namespace (live-view-bench.sh)."""

import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

TOOLS = os.environ.get("LOGGER_TOOLS_DIR", "build/release/tools")
SECONDS = float(os.environ.get("LIVE_BENCH_SECONDS", "60"))
RATE = 100
RECORD = 280
TICKS = os.sysconf("SC_CLK_TCK")


def records(directory):
    for run in sorted(os.listdir(directory)):
        if not run.startswith("R"):
            continue
        for name in sorted(os.listdir(os.path.join(directory, run))):
            with open(os.path.join(directory, run, name), "rb") as f:
                content = f.read()
            for k in range(0, len(content) - RECORD + 1, RECORD):
                yield content[k:k + RECORD]


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid, what):
    return int(re.search(rf"{what}:\s+(\d+)", open(f"/proc/{pid}/status").read()).group(1))


def browser(url):
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions", "--no-first-run",
                 "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"):
        options.add_argument(flag)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    driver.get(url)
    return driver


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))] if ordered else float("nan")


def measure(data, viewers, screenshot):
    server = subprocess.Popen([os.path.join(TOOLS, "logdump"), "--udp", "0", "--bind", "127.0.0.1",
                               "--serve", "127.0.0.1:0"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
    url = port = None
    while url is None:
        line = server.stderr.readline()
        if not line:
            raise SystemExit("logdump did not start")
        found = re.search(r"receiving on [\d.]+:(\d+)", line)
        port = int(found.group(1)) if found else port
        found = re.search(r"live view on (\S+)", line)
        url = found.group(1) if found else None
    threading.Thread(target=server.stderr.read, daemon=True).start()
    drivers = [browser(url) for _ in range(viewers)]
    time.sleep(3)
    for d in drivers[:1]:
        # Frame intervals as the browser paints them.
        d.execute_script("""window.frameGaps = []; let last = performance.now();
            const tick = (now) => { window.frameGaps.push(now - last); last = now; requestAnimationFrame(tick); };
            requestAnimationFrame(tick); window.liveStats.draws.length = 0; window.liveStats.drawn.length = 0;""")
    sent = {}
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stream = records(data)
    cpu0, wall0 = cpu_seconds(server.pid), time.monotonic()
    start = time.monotonic()
    count = int(SECONDS * RATE)
    for k in range(count):
        due = start + k / RATE
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        record = next(stream)
        sequence = int.from_bytes(record[8:16], "big")
        sent[sequence] = time.time() * 1000
        sender.sendto(record, ("127.0.0.1", port))
    cpu1, wall1 = cpu_seconds(server.pid), time.monotonic()
    rss, peak = memory_kib(server.pid, "VmRSS"), memory_kib(server.pid, "VmHWM")
    time.sleep(1)
    first = drivers[0]
    draws = first.execute_script("return window.liveStats.draws;")
    drawn = first.execute_script("return window.liveStats.drawn;")
    gaps = first.execute_script("return window.frameGaps;")
    dropped = first.execute_script("return document.getElementById('h-dropped').textContent;")
    if screenshot:
        first.save_screenshot(screenshot)
    lags = [at - sent[int(seq)] for seq, at in drawn if int(seq) in sent]
    for d in drivers:
        d.quit()
    server.terminate()
    server.wait(timeout=30)
    print(f"{viewers:2d} browser(s), {count} datagrams in {wall1 - wall0:.1f} s: "
          f"server CPU {100 * (cpu1 - cpu0) / (wall1 - wall0):.2f} % of a core, "
          f"RSS {rss / 1024:.1f} MiB (peak {peak / 1024:.1f} MiB); "
          f"draw time p50 {percentile(draws, 50):.2f} ms p95 {percentile(draws, 95):.2f} ms ({len(draws)} draws); "
          f"frame interval p95 {percentile(gaps, 95):.1f} ms; "
          f"lag median {statistics.median(lags) if lags else float('nan'):.0f} ms p95 {percentile(lags, 95):.0f} ms "
          f"max {max(lags) if lags else float('nan'):.0f} ms ({len(lags)} records drawn as latest); "
          f"dropped frames: {dropped}", flush=True)


def main():
    data = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    measure(data, 1, os.path.join(shots, "live-page-bench.png") if shots else None)
    measure(data, 10, None)


if __name__ == "__main__":
    main()

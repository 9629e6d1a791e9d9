#!/usr/bin/python3
"""The drawing cost behind the live page's choice of plotter: the page's own
canvas code against Debian's Chart.js (libjs-chart.js), each drawing the
page's four plots and the state band (Chart.js: four line charts) from the
same 1,000 decimated points per series, 200 times, in headless chromium
from local files. Prints the time of one full redraw, p50 and p95."""

import json
import math
import os
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "logdump", "live", "page")
CHART = "/usr/share/javascript/chart.js/chart.min.js"
POINTS, ROUNDS = 1000, 100


def points():
    out = []
    for k in range(POINTS):
        t = 1767268800 + k * 0.12
        v = [5 * math.sin(k / 40), 300 + 250 * math.sin(k / 20), 8, 7 + math.sin(k / 9), 0.1 * math.sin(k / 13),
             0.1 * math.cos(k / 17), -9.8 + 0.3 * math.sin(k / 11), 1 + (k // 300) % 3, k % 4]
        out.append([t, k, v, [x - 0.2 for x in v], [x + 0.2 for x in v]])
    return out


def main():
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--allow-file-access-from-files",
                 "--host-resolver-rules=MAP * ~NOTFOUND"):
        options.add_argument(flag)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(900)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    data = json.dumps(points())
    names = ["piston", "electrical_power", "target_current", "rectified_current", "x_accel", "y_accel", "z_accel",
             "controller", "latching_state"]
    channels = json.dumps([{"name": n, "label": n, "units": "u"} for n in names])

    # The page's own plotter, fed the points directly (its stream fails on a file).
    driver.get("file://" + os.path.join(PAGE, "index.html"))
    own = driver.execute_script(f"""
        live.channels = {channels}; live.index = {{}}; live.channels.forEach((c, k) => live.index[c.name] = k);
        live.points = {data}; live.window = {POINTS * 0.12};
        const times = [];
        for (let k = 0; k < {ROUNDS}; k++) {{
            const start = performance.now();
            const range = timeRange();
            for (const plot of PLOTS) drawPlot(plot, range);
            drawBand(range);
            times.push(performance.now() - start);
        }}
        return times;""")

    with tempfile.TemporaryDirectory() as scratch:
        page = os.path.join(scratch, "chart.html")
        with open(page, "w") as f:
            f.write(f"""<!DOCTYPE html><html><body style="margin:0">
<div style="width:1000px">{''.join(f'<div style="height:150px"><canvas id="c{k}"></canvas></div>' for k in range(4))}</div>
<script src="file://{CHART}"></script></body></html>""")
        driver.get("file://" + page)
        chart = driver.execute_script(f"""
            const data = {data};
            const series = [[0], [1], [2, 3], [4, 5, 6]];
            const charts = series.map((columns, k) => new Chart(document.getElementById('c' + k), {{
                type: 'line', options: {{ animation: false, responsive: true, maintainAspectRatio: false,
                    parsing: false, normalized: true, plugins: {{ legend: {{ display: true }} }},
                    elements: {{ point: {{ radius: 0 }} }}, scales: {{ x: {{ type: 'linear' }} }} }},
                data: {{ datasets: columns.map((c) => ({{ label: 'c' + c, borderWidth: 1.3,
                    data: data.map((p) => ({{ x: p[0], y: p[2][c] }})) }})) }} }}));
            const times = [];
            for (let k = 0; k < {ROUNDS}; k++) {{
                const start = performance.now();
                for (const c of charts) c.update('none');
                times.push(performance.now() - start);
            }}
            return times;""")
    driver.quit()

    def line(name, times):
        ordered = sorted(times)
        return (f"{name}: one redraw p50 {statistics.median(times):.2f} ms, "
                f"p95 {ordered[int(0.95 * len(ordered))]:.2f} ms ({len(times)} redraws, {POINTS} points a series)")

    print(line("page's own canvas plotter (4 plots with envelopes, state band)", own))
    print(line("Chart.js 3.9 (4 line charts, no envelopes, no band)", chart))


if __name__ == "__main__":
    sys.exit(main())

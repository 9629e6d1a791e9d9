#!/usr/bin/python3
"""The live page of logdump --serve in a real browser (Debian's chromium,
headless, through chromedriver): a replay of a known run drawn as the run
is, the banner of a stopped stream, bad datagrams counted and never drawn,
a restart seen, and the limit on live views. Runs inside a network namespace
of its own (scripts/run-in-netns.sh); nothing leaves loopback.

LOGGER_TOOLS_DIR names the build's tools directory, LOGGER_ARTIFACTS_DIR
where the screenshots go."""

import csv
import datetime
import io
import os
import re
import socket
import subprocess
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

TOOLS = os.environ.get("LOGGER_TOOLS_DIR", "build/release/tools")
LOGDUMP = os.path.join(TOOLS, "logdump")
ARTIFACTS = os.environ.get("LOGGER_ARTIFACTS_DIR", "build/release/browser-artifacts")
RECORD = 280


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"not within {timeout} s: {what}")


class Logdump:
    """logdump with a live view; the page's address from its standard error."""

    def __init__(self, *args):
        self.process = subprocess.Popen([LOGDUMP, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self.url = None
        self.udp_port = None
        deadline = time.monotonic() + 30
        while self.url is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            self.lines.append(line)
            found = re.search(r"receiving on [\d.]+:(\d+)", line)
            if found:
                self.udp_port = int(found.group(1))
            found = re.search(r"live view on (http://\S+)", line)
            if found:
                self.url = found.group(1)
        assert self.url, f"logdump did not serve: {self.lines}"

    def stop(self):
        self.process.terminate()
        out, err = self.process.communicate(timeout=30)
        return self.process.returncode, out, err


@pytest.fixture(scope="module")
def known_run(tmp_path_factory):
    """20 s of records at 100/s, every 10th without a PTO box reply, and the
    run's own figures: rate, PTO share, controller, the last record."""
    data = tmp_path_factory.mktemp("live") / "data"
    subprocess.run([os.path.join(TOOLS, "sample_run"), "--records", "2000", "--no-reply-every", "10", str(data)],
                   check=True, timeout=120)
    table = subprocess.run([LOGDUMP, "--columns", "time,sequence_number,piston_in,controller", str(data)],
                           capture_output=True, text=True, check=True, timeout=120).stdout
    rows = list(csv.reader(io.StringIO(table)))[1:]
    summary = subprocess.run([LOGDUMP, "--summary", str(data)], capture_output=True, text=True, check=True,
                             timeout=120).stdout
    rate = float(re.search(r"sample rate: ([\d.]+) per second", summary).group(1))
    controller = re.search(r"controller (\S+):", summary).group(1).lower().replace("_", " ")

    def seconds(text):
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
            tzinfo=datetime.timezone.utc).timestamp()

    return {
        "data": data,
        "rate": rate,
        "pto_share": sum(1 for r in rows if r[2] != "") / len(rows),
        "controller": controller,
        "last_sequence": int(rows[-1][1]),
        "last_time": seconds(rows[-1][0]),
        "records": [bytes(chunk) for chunk in iter_records(data)],
    }


def iter_records(data):
    for run in sorted(data.glob("R*")):
        for name in sorted(run.glob("D*")):
            content = name.read_bytes()
            for k in range(0, len(content) - RECORD + 1, RECORD):
                yield content[k:k + RECORD]


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1280,800", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--disable-extensions", "--no-first-run",
                 "--metrics-recording-only", "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"):
        options.add_argument(flag)
    options.binary_location = "/usr/bin/chromium"
    # The Debian driver, named, so selenium looks nothing up on the network.
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(60)
    # The page's own area is 1280x800, whatever the window around it takes.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    yield driver
    driver.quit()


def page_value(driver, element):
    return driver.execute_script(f"return document.getElementById('{element}').dataset.value;")


def latest_drawn(driver):
    return driver.execute_script("return [document.body.dataset.latestSequence, document.body.dataset.latestTime];")


def banner(driver):
    return driver.execute_script("const b = document.getElementById('banner'); return b.hidden ? '' : b.textContent;")


def painted(driver, canvas, color):
    """Pixels of the canvas within a small distance of the colour."""
    return driver.execute_script("""
        const c = document.getElementById(arguments[0]);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const want = arguments[1];
        let n = 0;
        for (let k = 0; k < d.length; k += 4)
            if (Math.abs(d[k] - want[0]) + Math.abs(d[k + 1] - want[1]) + Math.abs(d[k + 2] - want[2]) < 60) n++;
        return n;""", canvas, color)


def test_replay_drawn_as_the_run_is(known_run, browser):
    server = Logdump("--replay", str(known_run["data"]), "--serve", "127.0.0.1:0")
    try:
        browser.get(server.url)
        # One screen at 1280x800, no scrolling.
        assert browser.execute_script(
            "return document.documentElement.scrollHeight <= window.innerHeight"
            " && document.documentElement.scrollWidth <= window.innerWidth;")
        # While it plays: the run's own rate and controller, within one refresh.
        time.sleep(6)
        rate = float(wait_for(lambda: page_value(browser, "h-rate"), 10, "a records/s figure"))
        assert rate == pytest.approx(known_run["rate"], rel=0.05)
        assert page_value(browser, "h-controller") == known_run["controller"]
        assert banner(browser) == ""

        # Its end: the latest point drawn is the run's latest record.
        browser.execute_script("""
            window.bannerShown = null;
            const b = document.getElementById('banner');
            new MutationObserver(() => {
                if (!b.hidden && /stopped/.test(b.textContent) && window.bannerShown === null)
                    window.bannerShown = performance.timeOrigin + performance.now();
            }).observe(b, {attributes: true, childList: true, characterData: true, subtree: true});""")
        wait_for(lambda: latest_drawn(browser)[0] == str(known_run["last_sequence"]), 60,
                 "the last record drawn")
        sequence, stamp = latest_drawn(browser)
        assert float(stamp) == pytest.approx(known_run["last_time"], abs=1e-5)
        drawn_at = browser.execute_script(
            "const d = window.liveStats.drawn; return d[d.length - 1][1];")

        # The health figures of the whole run.
        wait_for(lambda: page_value(browser, "h-records") == "2000", 5, "all records counted")
        assert float(page_value(browser, "h-pto")) == pytest.approx(known_run["pto_share"], abs=1e-6)
        assert page_value(browser, "h-gaps") == "0"

        # A stopped replay shows the banner within 2 s of its last record.
        shown = wait_for(lambda: browser.execute_script("return window.bannerShown;"), 10, "the stopped banner")
        assert shown - drawn_at < 2000, f"banner {shown - drawn_at:.0f} ms after the last record"
        assert "stopped" in banner(browser)

        os.makedirs(ARTIFACTS, exist_ok=True)
        browser.save_screenshot(os.path.join(ARTIFACTS, "live-page.png"))
        # Not blank: the piston's line and the controller band are painted.
        assert painted(browser, "plot-piston", (0x0b, 0x5c, 0xad)) > 200
        assert painted(browser, "plot-state", (0x4c, 0x8b, 0xd6)) > 1000
        # Nothing came from anywhere but logdump.
        origins = browser.execute_script(
            "return performance.getEntriesByType('resource').map(e => new URL(e.name).origin);")
        assert set(origins) <= {server.url.rstrip("/")}
    finally:
        server.stop()


def test_bad_datagrams_counted_never_drawn_and_a_restart_seen(known_run, browser):
    server = Logdump("--udp", "0", "--bind", "127.0.0.1", "--serve", "127.0.0.1:0")
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    to = ("127.0.0.1", server.udp_port)
    try:
        browser.get(server.url)
        records = known_run["records"]
        for record in records[:50]:
            sender.sendto(record, to)
            time.sleep(0.01)
        wait_for(lambda: latest_drawn(browser)[0] == "49", 15, "record 49 drawn")
        # Not a record: a short datagram and a record with a byte too many.
        sender.sendto(b"not a record", to)
        sender.sendto(records[50] + b"x", to)
        wait_for(lambda: page_value(browser, "h-bad") == "2", 15, "two bad datagrams counted")
        assert latest_drawn(browser)[0] == "49"
        # The logger's end datagram and a new run from sequence 0.
        sender.sendto(b"", to)
        for record in records[:30]:
            sender.sendto(record, to)
            time.sleep(0.01)
        wait_for(lambda: "restarted" in banner(browser), 15, "the restart banner")
        assert page_value(browser, "h-runs") == "2"
        assert latest_drawn(browser)[0] == "29"
        # The sender goes quiet: the stream is stopped.
        wait_for(lambda: "stopped" in banner(browser), 15, "the stopped banner")
    finally:
        sender.close()
        status, out, err = server.stop()
    # Its own verification still names the bad datagrams (a fault: status 1).
    assert status == 1, err
    assert re.search(r"datagram \d+", out + err), out + err


def test_viewers_beyond_the_limit_are_told(known_run):
    server = Logdump("--replay", str(known_run["data"]), "--serve", "127.0.0.1:0")
    host, port = re.match(r"http://([\d.]+):(\d+)/", server.url).groups()
    streams = []
    try:
        def open_stream():
            s = socket.create_connection((host, int(port)), timeout=10)
            s.sendall(b"GET /events?window=30&points=100 HTTP/1.1\r\nHost: x\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head:
                head += s.recv(4096)
            return s, head

        for _ in range(16):
            s, head = open_stream()
            assert b"200 OK" in head
            streams.append(s)
        s, head = open_stream()
        streams.append(s)
        body = head
        while b"event: full" not in body and len(body) < 10000:
            chunk = s.recv(4096)
            if not chunk:
                break
            body += chunk
        assert b"event: full" in body
        # The page itself is still served, and nothing but the page.
        page = subprocess.run(["python3", "-c", f"""
import urllib.request, urllib.error
print(urllib.request.urlopen('{server.url}', timeout=10).status)
for path in ('etc/passwd', '../', 'live.js/..'):
    try:
        urllib.request.urlopen('{server.url}' + path, timeout=10)
        print('served', path)
    except urllib.error.HTTPError as e:
        print(e.code)
"""], capture_output=True, text=True, timeout=60, env={"no_proxy": "*"}).stdout.split()
        assert page[0] == "200" and "served" not in page, page
    finally:
        for s in streams:
            s.close()
        server.stop()


class Tmux:
    """A tmux server of the test's own, one window of the given size."""

    def __init__(self, directory, command, width=100, height=20):
        self.socket = str(directory / "tmux.sock")
        self.tmux("new-session", "-d", "-s", "live", "-x", str(width), "-y", str(height), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True, timeout=30)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "live").stdout

    def alive(self):
        return self.tmux("has-session", "-t", "live").returncode == 0

    def close(self):
        self.tmux("kill-server")


def test_terminal_view_under_tmux(known_run, browser, tmp_path):
    """--monitor, as an operator on ssh sees it: curses in a tmux pane."""
    term = Tmux(tmp_path, f"{LOGDUMP} --replay {known_run['data']} --monitor 2>{tmp_path}/err")
    try:
        wait_for(lambda: "Controller     resistive" in term.screen(), 30, "the controller on the screen")
        screen = term.screen()
        assert "Records/s" in screen and "PTO replies" in screen and "Bad datagrams  0" in screen
        # The run's own rate, once a few seconds have arrived.
        wait_for(lambda: float(re.search(r"Records/s\s+([\d.]+)", term.screen()).group(1)) == pytest.approx(
            known_run["rate"], rel=0.05), 10, "the run's rate on the screen")
        wait_for(lambda: "REPLAY FINISHED" in term.screen(), 60, "the end of the replay on the screen")
        screen = term.screen()
        assert f"Sequence       {known_run['last_sequence']}" in screen
        assert f"PTO replies    {100 * known_run['pto_share']:.1f} %" in screen
        # A picture of the terminal for the documentation.
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "live-monitor.txt"), "w") as out:
            out.write(screen)
        html = ("<body style='margin:0;background:#111;color:#ddd'><pre style='margin:8px;font:14px monospace'>" +
                screen.replace("&", "&amp;").replace("<", "&lt;") + "</pre></body>")
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 820, "height": 250, "deviceScaleFactor": 1, "mobile": False})
        browser.get("data:text/html;charset=utf-8," + html.replace("%", "%25").replace("#", "%23"))
        browser.save_screenshot(os.path.join(ARTIFACTS, "live-monitor.png"))
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        # q leaves it, and the terminal is given back.
        term.tmux("send-keys", "-t", "live", "q")
        wait_for(lambda: not term.alive(), 15, "logdump to end on q")
    finally:
        term.close()


def test_terminal_view_counts_bad_datagrams(known_run, tmp_path):
    term = Tmux(tmp_path, f"{LOGDUMP} --udp 0 --bind 127.0.0.1 --monitor 2>{tmp_path}/err")
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        err = tmp_path / "err"  # made by the shell in tmux, which may not have started yet
        port = int(wait_for(lambda: err.exists() and re.search(r"receiving on [\d.]+:(\d+)", err.read_text()), 30,
                            "the UDP port").group(1))
        wait_for(lambda: "waiting for the first record" in term.screen(), 30, "the empty view")
        for record in known_run["records"][:20]:
            sender.sendto(record, ("127.0.0.1", port))
        sender.sendto(b"\x00" * 100, ("127.0.0.1", port))
        wait_for(lambda: "Bad datagrams  1 (last 100 bytes)" in term.screen(), 15, "the bad datagram counted")
        assert "Sequence       19 " in term.screen()
        wait_for(lambda: "STOPPED" in term.screen(), 15, "the stopped stream")
        term.tmux("send-keys", "-t", "live", "q")
        wait_for(lambda: not term.alive(), 15, "logdump to end on q")
    finally:
        sender.close()
        term.close()

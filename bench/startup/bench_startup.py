#!/usr/bin/env python3
"""Start-up time and memory of Tarvik beside bare Qt WebEngine views of the same page.

Both programs load the same plain page from a small HTTP server of this bench; the page's
load event sends a request back, and the time runs from the process start to that request's
arrival, measured here from outside, so both programs are timed alike. Each program is run
at a first start (empty HOME) and at a normal one (a HOME that an earlier run of the same
program has filled), the runs alternating between the programs. After the load, the summed
PSS of the program and its engine processes (shared pages counted once) is taken, also per
process kind, and the private dirty memory (what each process wrote itself: the client's heap
beside the engine's). Two references: the "placed view" gives its window the computed
size at (0, 0) before it shows it maximised (its surface is made at both sizes), the "plain
view" shows it maximised at once, as a user's plain program would, and as Tarvik does. Beside them, when Debian's Chromium is installed, its app window
(`chromium --app=URL`, maximised, its profile in the same HOME): what a user would run instead.
Prints medians and their spread, the ratios Tarvik / each reference (of the
medians, and the median of the ratios within each round) and the memory differences.
Both programs get the same environment: a disk profile each (Qt's default one for the bare
view, Tarvik's own below its data folder), created in the empty HOME at a first start, the
caller's environment (and session bus, if any), the same window manager and tray host, a
maximised window; Tarvik without keyring, so its key lives in a file.
Needs a DISPLAY with a tray host (scripts/common.sh start_desktop). Run it in a network
namespace of its own (unshare -n, ip link set lo up) when another Tarvik may hold its ports.

usage: bench_startup.py BUILD_DIR [RUNS]
"""
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from process_memory import mapped_libraries, memory_by_kind  # noqa: E402
QT_REFERENCES = ("placed view", "plain view")
CHROMIUM = "Chromium app"
SETTLE_S = 2.0
PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>start-up bench</title></head>
<body><h1>start-up bench</h1><p>A plain page.</p>
<script>addEventListener("load", () => fetch("/loaded", {cache: "no-store"}));</script>
</body></html>
"""


class PageServer:
    """Serves the page at every path but /loaded, whose arrival times it queues."""

    def __init__(self):
        arrivals = self.arrivals = queue.Queue()

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/loaded"):
                    arrivals.put(time.monotonic())
                    body, kind = b"", "text/plain"
                elif self.path in ("/", "/index.html"):
                    body, kind = PAGE, "text/html; charset=utf-8"
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def drain(self):
        while not self.arrivals.empty():
            self.arrivals.get_nowait()

    def stop(self):
        self.server.shutdown()


def pss_by_kind(root):
    """{kind: (PSS, private dirty)} in KiB."""
    return memory_by_kind(root, "program")


def spread(seconds):
    ms = sorted(v * 1000 for v in seconds)
    quartiles = statistics.quantiles(ms, n=4) if len(ms) > 1 else [ms[0]] * 3
    return f"{ms[0]:5.0f} / {quartiles[0]:5.0f} / {quartiles[2]:5.0f} / {ms[-1]:5.0f}"


def run_once(cmd, env, server):
    server.drain()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        try:
            loaded = server.arrivals.get(timeout=60)
        except queue.Empty:
            raise SystemExit(f"{cmd[0]}: the page's load event did not arrive")
        time.sleep(SETTLE_S)
        memory = pss_by_kind(proc.pid)
        libraries = mapped_libraries(proc.pid)
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        time.sleep(0.3)  # the engine's helpers leave with it
    return loaded - start, memory, libraries


def home_env(home, url):
    os.makedirs(f"{home}/run", mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run", TARVIK_SERVICE_URL=url,
               TARVIK_KEYRING="off")
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    server = PageServer()
    programs = {
        "Tarvik": [os.path.join(build, "bin/Tarvik")],
        "placed view": [os.path.join(build, "bench/startup/bench_bare_view"), server.url],
        "plain view": [os.path.join(build, "bench/startup/bench_bare_view"), server.url, "--plain"],
    }
    chromium = shutil.which("chromium")
    if chromium:
        programs[CHROMIUM] = [chromium, f"--app={server.url}", "--start-maximized", "--no-first-run",
                              "--no-default-browser-check", "--password-store=basic"]
        # Chromium refuses to run as root with its sandbox; Qt WebEngine's is off there as well.
        if os.geteuid() == 0:
            programs[CHROMIUM].append("--no-sandbox")
    references = [name for name in programs if name != "Tarvik"]
    cases = ("first start", "normal start")
    times = {(p, c): [] for p in programs for c in cases}
    memory = {(p, c): [] for p in programs for c in cases}
    libraries = {}
    workdir = tempfile.mkdtemp(prefix="tarvik-startup-")
    try:
        homes = {}
        for name, cmd in programs.items():  # a HOME each for the normal starts, filled once
            homes[name] = os.path.join(workdir, name.replace(" ", "-"))
            run_once(cmd, home_env(homes[name], server.url), server)
        for _ in range(runs):
            for case in cases:
                for name, cmd in programs.items():
                    if case == "first start":
                        home = tempfile.mkdtemp(dir=workdir)
                    else:
                        home = homes[name]
                    t, m, libraries[name] = run_once(cmd, home_env(home, server.url), server)
                    if case == "first start":
                        shutil.rmtree(home, ignore_errors=True)
                    times[(name, case)].append(t)
                    memory[(name, case)].append(m)
    finally:
        server.stop()
        shutil.rmtree(workdir, ignore_errors=True)

    def total_mib(sample, part=0):
        return sum(v[part] for v in sample.values()) / 1024

    print(f"process start to the plain page's load event at the server, median of {runs} alternating runs")
    for case in cases:
        t = statistics.median(times[("Tarvik", case)]) * 1000
        for ref in references:
            b = statistics.median(times[(ref, case)]) * 1000
            # Each round runs the programs back to back: the ratio within a round is spared most
            # of the machine's drifting load.
            paired = statistics.median(a / c for a, c in zip(times[("Tarvik", case)], times[(ref, case)]))
            print(f"  {case:12s}  Tarvik {t:6.0f} ms   {ref} {b:6.0f} ms   ratio {t / b:.2f}x, "
                  f"within rounds {paired:.2f}x" + ("  (goal: at most 1.05x)" if ref in QT_REFERENCES else ""))
    print("  spread (ms): min / lower quartile / upper quartile / max")
    for case in cases:
        for name in programs:
            print(f"    {case:12s}  {name:12s} " + spread(times[(name, case)]))
    for part, title, goal in ((0, "PSS", "at most +15 MiB"), (1, "private dirty memory", "")):
        print(f"{title} of the program and its engine processes, 2 s after the load (median)")
        for case in cases:
            t = statistics.median(total_mib(m, part) for m in memory[("Tarvik", case)])
            for ref in references:
                b = statistics.median(total_mib(m, part) for m in memory[(ref, case)])
                print(f"  {case:12s}  Tarvik {t:6.1f} MiB   {ref} {b:6.1f} MiB   {t - b:+5.1f} MiB, "
                      f"ratio {t / b:.2f}x" + (f"  (goal: {goal})" if goal and ref in QT_REFERENCES else ""))
        print(f"  {title} per process kind, normal start (median MiB):")
        kinds = sorted({k for key in memory for m in memory[key] for k in m})
        for name in programs:
            parts = []
            for kind in kinds:
                values = [m.get(kind, (0, 0))[part] / 1024 for m in memory[(name, "normal start")]]
                if any(values):
                    parts.append(f"{kind} {statistics.median(values):.1f}")
            print(f"    {name:12s} " + ", ".join(parts))
    print("libraries mapped by the program's own process after the load (last normal start)")
    for name in programs:
        print(f"  {name:12s} {len(libraries[name])}")
    extra = sorted(libraries["Tarvik"] - libraries["plain view"])
    print(f"  Tarvik's beyond the plain view ({len(extra)}): " + " ".join(extra))


if __name__ == "__main__":
    main()

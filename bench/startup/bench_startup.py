#!/usr/bin/env python3
"""Start-up time and memory of Tarvik beside a bare Qt WebEngine view.

Measures, over several runs each, the time from process start to the first load end of the
demo service's main page, and the memory of the program with all its engine processes
after that load (summed PSS, which counts shared pages once). Prints medians and the ratios
Tarvik / bare view. Needs a DISPLAY (scripts/common.sh start_desktop, or a desktop).

usage: bench_startup.py BUILD_DIR [RUNS]
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTLE_S = 2.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_demo():
    port = free_port()
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/demo-service/demo_service.py"),
                             "--port", str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=0.2)
            return proc, f"http://127.0.0.1:{port}/"
        except OSError:
            time.sleep(0.05)
    proc.kill()
    raise SystemExit("demo service did not start")


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_once(cmd, env):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True, text=True)
    elapsed = None
    try:
        deadline = start + 60
        while time.monotonic() < deadline:
            line = proc.stderr.readline()
            if not line:
                break
            if "tarvik-trace: loadEnd" in line:
                elapsed = time.monotonic() - start
                break
        if elapsed is None:
            raise SystemExit(f"{cmd[0]} reported no load end")
        time.sleep(SETTLE_S)
        memory = pss_kib(process_tree(proc.pid))
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    return elapsed, memory


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    demo, url = start_demo()
    results = {}
    try:
        programs = {
            "Tarvik": [os.path.join(build, "bin/Tarvik")],
            "bare view": [os.path.join(build, "bench/startup/bench_bare_view"), url],
        }
        for name in programs:
            results[name] = ([], [])
        for _ in range(runs):  # interleaved, so drift of the machine hits both alike
            for name, cmd in programs.items():
                with tempfile.TemporaryDirectory() as home:
                    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                               XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                               XDG_RUNTIME_DIR=f"{home}/run", TARVIK_SERVICE_URL=url,
                               TARVIK_KEYRING="off", TARVIK_TRACE_LOAD="1")
                    os.makedirs(f"{home}/run", mode=0o700)
                    t, m = run_once(cmd, env)
                    results[name][0].append(t)
                    results[name][1].append(m)
    finally:
        demo.terminate()
        demo.wait()

    print(f"start-up to first load end and memory after it, median of {runs} runs")
    for name, (times, mems) in results.items():
        print(f"  {name:10s} {statistics.median(times) * 1000:8.0f} ms   {statistics.median(mems) / 1024:8.1f} MiB PSS")
    (tt, tm), (bt, bm) = results["Tarvik"], results["bare view"]
    print(f"  ratio Tarvik / bare view: time {statistics.median(tt) / statistics.median(bt):.2f}x, "
          f"memory {statistics.median(tm) / statistics.median(bm):.2f}x  (goal: within 1.15x)")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A long run of Tarvik against the demo service: does its memory stay flat?

For MINUTES (default 20) the main page sends one notice a second (pop-ups, and now and then
a tray balloon), is reloaded every 10 minutes, and saves a login (one of ten names, in turn)
and asks for the saved logins every minute. Every 5 minutes it prints the PSS and the private dirty memory of the client and of
each of its engine processes (the median of a sample every 10 s over the minute before; the
reloads fall between these minutes). The private dirty figure is the one to read for growth:
PSS and clean private pages also move when other programs map the same libraries;
at the end the growth per hour (first sample against the last, and the least-squares slope)
beside the figure at the start, and the live pop-ups, web-channel transports and sockets
beside their number at the start (from the client's "tarvik.live" log and /proc).
Needs a DISPLAY with a tray host (scripts/common.sh start_desktop). Run it in a network
namespace of its own (unshare -n) when another client may hold the fixed ports.

usage: bench_soak.py BUILD_DIR [MINUTES [SAMPLE_MINUTES [RELOAD_MINUTES]]]
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from process_memory import memory_by_kind  # noqa: E402
NOTICE_EVERY_S = 1
LOGIN_EVERY_S = 60
LOGIN_NAMES = [f"1380000{n:04d}" for n in range(10)]
LIVE_LINE = re.compile(r"live: pop-ups (\d+), transports (\d+), websockets (\d+)")


def log(text):
    print(text, flush=True)


class Service:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/demo-service/demo_service.py"),
                                      "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"(http://[\d.]+:\d+/)", line)
        if not match:
            self.proc.kill()
            raise SystemExit("demo service did not start: " + line)
        self.url = match.group(1)

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path.lstrip("/"), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as reply:
            return json.loads(reply.read() or b"null")

    def command(self, body):
        return self.request("POST", "/api/commands", dict(body, page="/"))["id"]

    def events(self, since=0):
        return self.request("GET", f"/api/events?since={since}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def memory_sample(root):
    """{kind: (PSS, private dirty)} in KiB: the client, then the engine's process kinds."""
    return memory_by_kind(root, "client")


def median_sample(samples):
    """Per kind, the median PSS and the median private dirty size of several samples."""
    kinds = {k for s in samples for k in s}
    def median(values):
        values = sorted(values)
        return values[len(values) // 2]
    return {k: (median([s.get(k, (0, 0))[0] for s in samples]), median([s.get(k, (0, 0))[1] for s in samples]))
            for k in kinds}


def total(sample, index):
    return sum(v[index] for v in sample.values())


def socket_fds(pid):
    count = 0
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
            except OSError:
                pass
    except OSError:
        pass
    return count


def mib(kib):
    return kib / 1024.0


def slope_per_hour(points):
    """Least-squares slope of (seconds, KiB) points, in MiB per hour."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((t - mx) ** 2 for t, _ in points)
    sxy = sum((t - mx) * (v - my) for t, v in points)
    return mib(sxy / sxx) * 3600 if sxx else 0.0


class Client:
    def __init__(self, build, service, home):
        self.log_path = os.path.join(home, "tarvik.log")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run",
                   TARVIK_SERVICE_URL=service.url, TARVIK_KEYRING="off",
                   QT_LOGGING_RULES="tarvik.live.info=true", QT_MESSAGE_PATTERN="%{category}: %{message}")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        os.makedirs(f"{home}/run", mode=0o700)
        self.log_file = open(self.log_path, "wb")
        self.proc = subprocess.Popen([os.path.join(build, "bin/Tarvik")], env=env, stdout=self.log_file,
                                     stderr=subprocess.STDOUT, start_new_session=True)

    def live_counts(self):
        """The last "tarvik.live" line: (pop-ups, transports, websockets), or None."""
        with open(self.log_path, "rb") as f:
            text = f.read().decode(errors="replace")
        found = LIVE_LINE.findall(text)
        return tuple(int(x) for x in found[-1]) if found else None

    def wait_for_fresh_live_counts(self, timeout=25):
        with open(self.log_path, "rb") as f:
            before = len(LIVE_LINE.findall(f.read().decode(errors="replace")))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.log_path, "rb") as f:
                if len(LIVE_LINE.findall(f.read().decode(errors="replace"))) > before:
                    return self.live_counts()
            time.sleep(0.5)
        return self.live_counts()

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.log_file.close()


def wait_for_event(service, predicate, since, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for event in service.events(since):
            if predicate(event):
                return event
        time.sleep(0.1)
    return None


def bridge_connected(service, since, timeout=30):
    return wait_for_event(service, lambda e: e.get("name") == "bridge:connected" and e.get("page") == "/",
                          since, timeout)


def notice(i):
    """Pop-ups of both kinds in turn, as the demo service's notice policy has them; every tenth
    notice matches no pop-up rule and becomes a tray balloon."""
    if i % 10 == 0:
        kind = {"title": f"消息 {i}", "content": "有新的动态", "format": "news#feed", "extras": {"busicType": 3}}
    elif i % 2:
        kind = {"title": f"任务 {i}", "content": "任务将于今天 17:00 截止", "format": "task#remind",
                "extras": {"busicType": 2, "endTime": "今天 17:00"}}
    else:
        kind = {"title": f"日程 {i}", "content": "会议室 A302", "format": "schedule#remind",
                "extras": {"busicType": 6, "startTime": "10分钟", "endTime": "14:00 – 15:30"}}
    kind["extras"].update(busicId=f"b{i}", notifyId=f"n{i}")
    return json.dumps(kind, ensure_ascii=False)


def tick_ranges(ticks):
    """"3-7, 12" for the ticks 3, 4, 5, 6, 7 and 12."""
    ranges = []
    for t in ticks:
        if ranges and t == ranges[-1][1] + 1:
            ranges[-1][1] = t
        else:
            ranges.append([t, t])
    return ", ".join(f"{a}" if a == b else f"{a}-{b}" for a, b in ranges)


def print_sample(minute, sample):
    engine = {k: v for k, v in sample.items() if k != "client"}
    parts = ", ".join(f"{k} {mib(v[0]):.1f}" for k, v in sorted(engine.items()))
    client = sample.get("client", (0, 0))
    log(f"  {minute:6.1f} min  PSS client {mib(client[0]):6.1f}  engine {mib(sum(v[0] for v in engine.values())):6.1f} "
        f"({parts})  total {mib(total(sample, 0)):6.1f} MiB   private dirty: client {mib(client[1]):6.1f}, "
        f"total {mib(total(sample, 1)):6.1f} MiB")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    sample_every_s = int(float(sys.argv[3]) * 60) if len(sys.argv) > 3 else 300
    reload_every_s = int(float(sys.argv[4]) * 60) if len(sys.argv) > 4 else 600
    # Half a sample interval after a sample, on a half minute: away from the minute each sample
    # covers and from the login at the full minute.
    reload_offset_s = ((sample_every_s // 120) * 60 + 30) % reload_every_s
    service = Service()
    home = tempfile.mkdtemp(prefix="tarvik-soak-")
    client = Client(build, service, home)
    samples = []  # (seconds since start, {kind: KiB})
    counts = {"notices sent": 0, "notices answered": 0, "notices failed": 0, "logins saved": 0,
              "listings with the saved login": 0, "listings missing": 0, "reloads": 0, "reconnects": 0}
    try:
        if not bridge_connected(service, 0, 60):
            raise SystemExit("the main page's bridge did not connect")
        time.sleep(5)
        start_live = client.wait_for_fresh_live_counts()
        start_sockets = socket_fds(client.proc.pid)
        log(f"soak of {minutes:g} min against {service.url}, client pid {client.proc.pid}, log {client.log_path}")
        log("PSS (summed per process kind):")
        start = time.monotonic()
        # Memory swings by tens of MiB within seconds (the engine's allocations come and go), so
        # each printed figure is the median of a sample every 10 s over the minute before it.
        recent = [memory_sample(client.proc.pid)]
        samples.append((0.0, recent[0]))
        print_sample(0, samples[-1][1])

        last_event = 0
        pending_notices = {}
        missing_listings = []  # minutes
        pending_listing = None  # (name, command id of the request)

        def read_events():
            """Counts what the page reported since the last call."""
            nonlocal last_event, pending_listing
            for event in service.events(last_event):
                last_event = event["id"]
                name, args = event.get("name"), event.get("args") or []
                if name == "command:done" and args and args[0] in pending_notices:
                    del pending_notices[args[0]]
                    counts["notices answered" if args[1] else "notices failed"] += 1
                elif name == "recvLoginInfoInHtml" and pending_listing and args:
                    try:
                        listed = [login.get("telephone") for login in json.loads(args[0])]
                    except (ValueError, AttributeError, TypeError):
                        listed = []
                    if pending_listing[0] in listed:
                        counts["listings with the saved login"] += 1
                        pending_listing = None
                elif name == "bridge:connected" and event.get("page") == "/":
                    counts["reconnects"] += 1
        tick = 0
        end = start + minutes * 60
        while True:
            tick += 1
            next_tick = start + tick * NOTICE_EVERY_S
            if next_tick > end:
                break
            elapsed = tick * NOTICE_EVERY_S
            pending_notices[service.command({"method": "sendMsgFromHtml(QString)", "args": [notice(tick)]})] = tick
            counts["notices sent"] += 1
            if elapsed % LOGIN_EVERY_S == 0:
                name = LOGIN_NAMES[(elapsed // LOGIN_EVERY_S) % len(LOGIN_NAMES)]
                service.command({"method": "saveLoginInfoFromHtml", "args": [name, f"pw-{name}"]})
                counts["logins saved"] += 1
                pending_listing = (name, service.command({"method": "requestLoginInfoFromHtml", "args": []}))
            if elapsed % reload_every_s == reload_offset_s:
                service.command({"action": "reload"})
                counts["reloads"] += 1

            read_events()
            if elapsed % LOGIN_EVERY_S == LOGIN_EVERY_S - 1 and pending_listing:
                counts["listings missing"] += 1
                missing_listings.append(elapsed // 60)
                pending_listing = None
            if elapsed % 60 == 30:  # keeps the service's log short
                service.request("DELETE", f"/api/events?upTo={last_event}")

            if elapsed % 10 == 0:
                recent = (recent + [memory_sample(client.proc.pid)])[-6:]
            if elapsed % sample_every_s == 0:
                samples.append((float(elapsed), median_sample(recent)))
                print_sample(elapsed / 60, samples[-1][1])
            if client.proc.poll() is not None:
                raise SystemExit(f"Tarvik ended with {client.proc.returncode} after {elapsed} s")
            time.sleep(max(0.0, next_tick - time.monotonic()))

        time.sleep(15)  # the last pop-ups fade out
        read_events()
        if pending_listing:
            counts["listings missing"] += 1
            missing_listings.append(minutes)
        end_live = client.wait_for_fresh_live_counts()
        end_sockets = socket_fds(client.proc.pid)
        for _ in range(5):
            time.sleep(2)
            recent = (recent + [memory_sample(client.proc.pid)])[-6:]
        final = median_sample(recent)
        samples.append((time.monotonic() - start, final))
        print_sample(samples[-1][0] / 60, final)

        # The first interval is warm-up (caches, the engine's lazy start); the growth counts from
        # the sample after it when there are enough.
        base = 1 if len(samples) >= 3 else 0
        span_h = (samples[-1][0] - samples[base][0]) / 3600
        log(f"growth from {samples[base][0] / 60:.0f} min (reference) to {samples[-1][0] / 60:.0f} min:")
        kinds = ["client"] + sorted({k for _, s in samples for k in s if k != "client"}) + ["total"]
        for index, measure in ((0, "PSS"), (1, "dirty")):
            for kind in kinds:
                def value(s):
                    return total(s, index) if kind == "total" else s.get(kind, (0, 0))[index]
                first, last = value(samples[base][1]), value(samples[-1][1])
                points = [(t, value(s)) for t, s in samples[base:]]
                log(f"  {measure:7s} {kind:10s} {mib(first):7.1f} -> {mib(last):7.1f} MiB  {mib(last - first):+6.1f} MiB, "
                    f"{mib(last - first) / span_h if span_h else 0:+7.1f} MiB/h (slope {slope_per_hour(points):+7.1f} MiB/h)")
            growth = mib(total(samples[-1][1], index) - total(samples[base][1], index))
            log(f"  {measure} total growth per 2 h at this rate: {growth / span_h * 2 if span_h else 0:+.1f} MiB "
                f"(goal: at most 10 MiB)")

        def live_text(live):
            return "pop-ups %d, transports %d, websockets %d" % live if live else "no tarvik.live line"
        log("alive (start -> end):")
        log(f"  {live_text(start_live)}  ->  {live_text(end_live)}")
        log(f"  client socket descriptors: {start_sockets} -> {end_sockets}")
        log("page traffic: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
        if pending_notices:
            log("  notices never answered, by second: " + tick_ranges(sorted(pending_notices.values())))
        if missing_listings:
            log("  listings missing at minute: " + ", ".join(str(m) for m in missing_listings))
    finally:
        client.stop()
        service.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Round trip of a page call on "webobj" beside a raw WebSocket echo, inside Tarvik.

Tarvik loads a page from this script's HTTP server (TARVIK_SERVICE_URL). The page makes
sequential calls webobj.setNoReadMsgCount(i, callback) over the web channel, and sends
text messages of the same size to a tiny WebSocket echo server of this script, both on
loopback, in alternating blocks after a warm-up. It posts its performance.now() deltas
back; the script prints medians, 99th percentiles, means and the ratios webobj / echo.

Starts Xvfb itself when DISPLAY is unset. Tarvik runs with a throw-away HOME.

usage: bench_bridge.py BUILD_DIR [CALLS]      (CALLS per side, default 3000)
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import socket
import socketserver
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

QWEBCHANNEL_JS = "/usr/lib/x86_64-linux-gnu/qt5/examples/webchannel/shared/qwebchannel.js"
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CHANNEL_PORTS = (34667, 34767, 34867)
WARMUP = 300
BLOCK = 250
MAX_CALLS = 100000


# --- echo server (RFC 6455, text frames only) -----------------------------------------

def read_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise ConnectionError("peer closed")
        buf += chunk
    return buf


def ws_frame(opcode, payload):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def ws_accept_key(key):
    return base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()


class EchoHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.settimeout(300)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = sock.recv(4096)
            if not chunk or len(request) > 16384:
                return
            request += chunk
        headers = {}
        for line in request.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        key = headers.get("sec-websocket-key")
        if not key or "websocket" not in headers.get("upgrade", "").lower():
            sock.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                      f"{ws_accept_key(key)}\r\n\r\n").encode())
        message, message_op = b"", 0
        try:
            while True:
                b0, b1 = read_exact(sock, 2)
                fin, opcode = b0 & 0x80, b0 & 0x0F
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", read_exact(sock, 2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", read_exact(sock, 8))[0]
                if not b1 & 0x80:  # clients must mask
                    sock.sendall(ws_frame(8, struct.pack("!H", 1002)))
                    return
                mask = read_exact(sock, 4)
                data = read_exact(sock, n)
                payload = (int.from_bytes(data, "big") ^ int.from_bytes((mask * (n // 4 + 1))[:n], "big")
                           ).to_bytes(n, "big")
                if opcode == 8:
                    sock.sendall(ws_frame(8, payload[:2]))
                    return
                if opcode == 9:
                    sock.sendall(ws_frame(10, payload))
                    continue
                if opcode == 10:
                    continue
                if opcode in (1, 2):
                    message, message_op = payload, opcode
                elif opcode == 0:
                    message += payload
                if fin and message_op:
                    sock.sendall(ws_frame(message_op, message))
                    message, message_op = b"", 0
        except (ConnectionError, OSError):
            return


class EchoServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


# --- page and HTTP server --------------------------------------------------------------

PAGE = r"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bridge bench</title>
<script src="/qwebchannel.js"></script></head>
<body><pre id="out">running</pre>
<script>
"use strict";
const CALLS = %(calls)d, WARMUP = %(warmup)d, BLOCK = %(block)d;
const ECHO_URL = "ws://127.0.0.1:%(echo_port)d/";
const CHANNEL_PORTS = %(channel_ports)s;
const out = document.getElementById("out");

function post(path, body) {
  return fetch(path, {method: "POST", headers: {"Content-Type": "application/json"},
                      body: JSON.stringify(body)});
}
function fail(what) { out.textContent = "failed: " + what; post("/error", {error: String(what)}); }

function openSocket(url) {
  return new Promise((resolve, reject) => {
    const s = new WebSocket(url);
    s.onopen = () => { s.onerror = null; s.onclose = null; resolve(s); };
    s.onerror = () => reject(new Error("cannot connect " + url));
    s.onclose = () => reject(new Error("closed " + url));
  });
}

async function openChannel() {
  for (const port of CHANNEL_PORTS) {
    let socket;
    try { socket = await openSocket("ws://127.0.0.1:" + port); } catch (e) { continue; }
    const webobj = await new Promise(resolve => {
      const timer = setTimeout(() => resolve(null), 5000);
      new QWebChannel(socket, ch => { clearTimeout(timer); resolve(ch.objects.webobj || null); });
    });
    if (webobj) return {webobj, port};
    socket.close();
  }
  throw new Error("no web channel on " + CHANNEL_PORTS.join(", "));
}

// Sequential calls: the next one starts in the previous one's answer.
function runWebobj(webobj, n, base, samples) {
  return new Promise(resolve => {
    let i = 0, t0 = 0;
    const next = () => {
      if (i === n) { resolve(); return; }
      t0 = performance.now();
      webobj.setNoReadMsgCount(base + i, done);
    };
    const done = () => { const t = performance.now(); if (samples) samples.push(t - t0); i++; next(); };
    next();
  });
}

// Same size and shape as the channel's invokeMethod message; the answer is parsed as well.
function runEcho(socket, n, base, samples) {
  return new Promise(resolve => {
    let i = 0, t0 = 0;
    const next = () => {
      if (i === n) { resolve(); return; }
      t0 = performance.now();
      socket.send(JSON.stringify({type: 6, object: "webobj", method: 28, args: [base + i], id: base + i}));
    };
    socket.onmessage = ev => {
      const t = performance.now();
      JSON.parse(ev.data);
      if (samples) samples.push(t - t0);
      i++; next();
    };
    next();
  });
}

function timerStep() {
  let step = Infinity, last = performance.now();
  const end = last + 50;
  for (let t = last; t < end; t = performance.now()) {
    if (t > last) { step = Math.min(step, t - last); last = t; }
  }
  return step;
}

async function main() {
  await new Promise(r => setTimeout(r, 800));  // let the load-end handshake pass
  const {webobj, port} = await openChannel();
  const echo = await openSocket(ECHO_URL);
  await runWebobj(webobj, WARMUP, 0, null);
  await runEcho(echo, WARMUP, 0, null);
  const w = [], e = [], totals = {webobj: 0, echo: 0};
  for (let done = 0; done < CALLS; done += BLOCK) {
    const n = Math.min(BLOCK, CALLS - done);
    let t = performance.now();
    await runWebobj(webobj, n, done, w);
    totals.webobj += performance.now() - t;
    t = performance.now();
    await runEcho(echo, n, done, e);
    totals.echo += performance.now() - t;
  }
  echo.close();
  await post("/samples", {webobj: w, echo: e, totals, port, timerStep: timerStep(),
                          isolated: !!self.crossOriginIsolated, userAgent: navigator.userAgent});
  out.textContent = "done";
}
main().catch(fail);
</script></body></html>
"""


class Results:
    def __init__(self):
        self.event = threading.Event()
        self.data = None
        self.error = None


def make_http_handler(page, results):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def send(self, code, body, ctype):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            # Cross-origin isolation gives the page a finer performance.now().
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/":
                self.send(200, page, "text/html; charset=utf-8")
            elif path == "/qwebchannel.js":
                with open(QWEBCHANNEL_JS, "rb") as f:
                    self.send(200, f.read(), "application/javascript")
            else:
                self.send(404, b"", "text/plain")

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(min(n, 64 << 20))
            self.send(204, b"", "text/plain")
            if results.event.is_set():
                return
            try:
                payload = json.loads(body)
            except ValueError:
                payload = {"error": "unreadable post"}
            if self.path == "/samples":
                results.data = payload
            else:
                results.error = payload.get("error", "unknown")
            results.event.set()

    return Handler


# --- processes -------------------------------------------------------------------------

def start_xvfb():
    for n in range(90, 190):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return proc, f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        stop_group(proc)
    raise SystemExit("could not start Xvfb")


def stop_group(proc):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def percentile(values, p):
    s = sorted(values)
    k = (len(s) - 1) * p / 100
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def serve(server):
    t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    t.start()
    return t


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        raise SystemExit(__doc__.strip())
    build = os.path.abspath(sys.argv[1])
    calls = max(1, min(MAX_CALLS, int(sys.argv[2]) if len(sys.argv) > 2 else 3000))
    exe = os.path.join(build, "bin/Tarvik")
    if not os.access(exe, os.X_OK):
        raise SystemExit(f"no Tarvik at {exe}")
    if not os.path.exists(QWEBCHANNEL_JS):
        raise SystemExit(f"missing {QWEBCHANNEL_JS} (Debian qtwebchannel5-examples)")

    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))
    echo = EchoServer(("127.0.0.1", 0), EchoHandler)
    results = Results()
    page = (PAGE % {"calls": calls, "warmup": WARMUP, "block": BLOCK,
                    "echo_port": echo.server_address[1],
                    "channel_ports": json.dumps(list(CHANNEL_PORTS))}).encode()
    http = ThreadingHTTPServer(("127.0.0.1", 0), make_http_handler(page, results))
    http.daemon_threads = True
    url = f"http://127.0.0.1:{http.server_address[1]}/"

    xvfb = tarvik = None
    home = tempfile.mkdtemp(prefix="bench-bridge-")
    log_path = os.path.join(home, "tarvik.log")
    try:
        serve(echo)
        serve(http)
        display = os.environ.get("DISPLAY")
        if not display:
            xvfb, display = start_xvfb()
        run = os.path.join(home, "run")
        os.makedirs(run, mode=0o700)
        os.chmod(run, 0o700)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                   XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_RUNTIME_DIR=run, TARVIK_SERVICE_URL=url, TARVIK_KEYRING="off")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        with open(log_path, "wb") as log:
            tarvik = subprocess.Popen([exe], env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                      start_new_session=True)
        deadline = 90 + calls * 0.05
        start = time.monotonic()
        while not results.event.wait(0.5):
            if tarvik.poll() is not None:
                raise RuntimeError(f"Tarvik exited with code {tarvik.returncode}")
            if time.monotonic() - start > deadline:
                raise RuntimeError(f"no samples from the page within {deadline:.0f} s")
        if results.error:
            raise RuntimeError(f"page: {results.error}")
        data = results.data
    except (RuntimeError, KeyboardInterrupt) as exc:
        print(f"bench_bridge: {exc}", file=sys.stderr)
        try:
            with open(log_path, errors="replace") as f:
                tail = f.read()[-3000:]
            if tail:
                print("--- Tarvik output (tail) ---\n" + tail, file=sys.stderr)
        except OSError:
            pass
        raise SystemExit(1)
    finally:
        stop_group(tarvik)
        stop_group(xvfb)
        http.shutdown()
        echo.shutdown()
        http.server_close()
        echo.server_close()
        shutil.rmtree(home, ignore_errors=True)

    report(data)


def report(data):
    w, e = data["webobj"], data["echo"]
    print(f"page round trips on loopback, {len(w)} sequential calls each after {WARMUP} warm-up, "
          f"blocks of {BLOCK} alternating")
    print(f"  web channel on port {data['port']}; timer step {data['timerStep'] * 1000:.2f} us"
          f"{' (cross-origin isolated)' if data.get('isolated') else ''}")
    print(f"  {'':24s} {'median':>10s} {'p99':>10s} {'mean':>10s}")
    rows = {}
    for name, samples, total in (("webobj.setNoReadMsgCount", w, data["totals"]["webobj"]),
                                 ("WebSocket echo", e, data["totals"]["echo"])):
        rows[name] = (statistics.median(samples), percentile(samples, 99), total / len(samples))
        med, p99, mean = rows[name]
        print(f"  {name:24s} {med * 1000:7.0f} us {p99 * 1000:7.0f} us {mean * 1000:7.0f} us")
    (wm, wp, wa), (em, ep, ea) = rows.values()
    ratio = lambda a, b: f"{a / b:.2f}x" if b > 0 else "n/a"
    print(f"  ratio webobj / echo: median {ratio(wm, em)}, p99 {ratio(wp, ep)}, mean {ratio(wa, ea)}"
          "  (goal: median within 1.5x)")


if __name__ == "__main__":
    main()

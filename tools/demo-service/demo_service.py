#!/usr/bin/env python3
"""Demo stand-in for the hosted team-work service, on the loopback address only.

Serves the demo pages (static/) with Qt's qwebchannel.js, and a small control API for
end-to-end tests: the pages' event log and a command queue (see README.md).
"""

import argparse
import ipaddress
import json
import os
import socket
import sys
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from control import CommandQueue, EventLog
import manifest
import installers
import attachments

STATIC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
QWEBCHANNEL_JS = "/usr/lib/x86_64-linux-gnu/qt5/examples/webchannel/shared/qwebchannel.js"
# "/login/" is the login page under a second address, which the client does not take for it.
PAGES = {"/": "index.html", "/login": "login.html", "/login/": "login.html", "/page2": "page2.html",
         "/frame": "frame.html", attachments.PAGE: "attachments.html", "/long": "long.html", "/help": "help.html",
         "/partner": "partner.html", "/partner-frame": "partner-frame.html"}
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}
MAX_BODY = 64 * 1024
BRIDGE_WAIT_SECONDS = 5.0
# A transparent 1x1 GIF: the answer of /api/bridge-wait.
PIXEL = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c"
                      "00000000010001000002024401003b")


class Handler(BaseHTTPRequestHandler):
    server_version = "TarvikDemo/1.0"
    protocol_version = "HTTP/1.1"
    # The headers and the body go out in two writes: without this the body of a kept-alive
    # connection waits for the client's delayed acknowledgement, 40 ms an answer.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.server.verbose:
            super().log_message(fmt, *args)

    # --- plumbing

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_json(self, value, status=HTTPStatus.OK):
        self._send(status, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8")

    def _send_error(self, status, text):
        self._send(status, (text + "\n").encode("utf-8"))

    def _send_file(self, path):
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            self._send_error(HTTPStatus.NOT_FOUND, "not found: " + self.path)
            return
        self._send(HTTPStatus.OK, body, CONTENT_TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

    def _read_json_object(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length <= 0 or length > MAX_BODY:
            return None
        # A client that sent the headers alone holds back a small body until they are
        # acknowledged (Nagle's algorithm): acknowledge them now, not 40 ms later.
        if hasattr(socket, "TCP_QUICKACK"):
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        try:
            value = json.loads(self.rfile.read(length).decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def _query(self):
        return {k: v[-1] for k, v in parse_qs(urlsplit(self.path).query).items()}

    # --- routes

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = urlsplit(self.path).path
        query = self._query()
        if manifest.handle_get(self, path, urlsplit(self.path).query):
            pass
        elif path in PAGES:
            self._send_file(os.path.join(STATIC_DIR, PAGES[path]))
        elif path.startswith("/static/") and "/" not in path[len("/static/"):] and ".." not in path:
            self._send_file(os.path.join(STATIC_DIR, path[len("/static/"):]))
        elif path == "/qwebchannel.js":
            if os.path.isfile(QWEBCHANNEL_JS):
                self._send_file(QWEBCHANNEL_JS)
            else:
                self._send_error(HTTPStatus.NOT_FOUND, "qwebchannel.js is missing: install the Debian package "
                                 "qtwebchannel5-examples (" + QWEBCHANNEL_JS + ")")
        elif path == "/api/events":
            try:
                since = int(query.get("since", "0"))
            except ValueError:
                self._send_error(HTTPStatus.BAD_REQUEST, "since must be a number")
                return
            self._send_json(self.server.events.since(since))
        elif path == "/api/commands":
            self._send_json(self.server.commands.take(query.get("page"), query.get("clientId")))
        elif path == "/api/bridge-wait":
            self._bridge_wait(query.get("clientId"))
        elif path == "/attachments/image":
            self._send(HTTPStatus.OK, PIXEL, "image/gif")
        elif path.startswith(attachments.PREFIX) and attachments.serve(self, path):
            pass
        elif path.startswith(installers.PREFIX):
            self.server.installers.serve(self, path)
        else:
            self._send_error(HTTPStatus.NOT_FOUND, "not found: " + path)

    def do_POST(self):
        path = urlsplit(self.path).path
        if path not in ("/api/events", "/api/commands", manifest.CONTROL_PATH, attachments.CONTROL_PATH):
            self._send_error(HTTPStatus.NOT_FOUND, "not found: " + path)
            return
        body = self._read_json_object()
        if body is None:
            self._send_error(HTTPStatus.BAD_REQUEST, "expected a JSON object")
            return
        if manifest.handle_post(self, path, body):
            pass
        elif path == attachments.CONTROL_PATH:
            if not attachments.handle_post(body):
                self._send_error(HTTPStatus.BAD_REQUEST, "mend names a flaky file")
                return
            self._send_json({})
        elif path == "/api/events":
            if not isinstance(body.get("name"), str):
                self._send_error(HTTPStatus.BAD_REQUEST, "an event needs a name")
                return
            body["peer"] = self.client_address[0]
            body["acceptLanguage"] = self.headers.get("Accept-Language", "")
            self._send_json({"id": self.server.events.add(body)})
        else:
            if not isinstance(body.get("action", "call"), str):
                self._send_error(HTTPStatus.BAD_REQUEST, "action must be a text")
                return
            self._send_json({"id": self.server.commands.add(body)})

    def do_DELETE(self):
        path = urlsplit(self.path).path
        if path == "/api/events":
            up_to = self._query().get("upTo")
            if up_to is not None and not up_to.isdigit():
                self._send_error(HTTPStatus.BAD_REQUEST, "upTo must be a number")
                return
            self.server.events.clear(int(up_to) if up_to is not None else None)
        elif path == "/api/commands":
            self.server.commands.clear()
        else:
            self._send_error(HTTPStatus.NOT_FOUND, "not found: " + path)
            return
        self._send_json({})

    def _bridge_wait(self, client_id):
        # Holds the page's load open until its bridge is connected and subscribed (or gave up),
        # so that whatever the client sends at load end finds the page listening.
        def settled(event):
            return event.get("clientId") == client_id and event.get("name") in ("bridge:connected", "bridge:failed")

        if client_id:
            self.server.events.wait_for(settled, BRIDGE_WAIT_SECONDS)
        self._send(HTTPStatus.OK, PIXEL, "image/gif")


def loopback_host(text):
    if text == "localhost":
        return "127.0.0.1"
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not an IP address: " + text)
    if address.version != 4 or not address.is_loopback:
        raise argparse.ArgumentTypeError("the demo service listens on IPv4 loopback addresses only, not " + text)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description="Tarvik demo service (loopback only)")
    parser.add_argument("--port", type=int, required=True, help="TCP port; 0 picks a free one")
    parser.add_argument("--host", type=loopback_host, default="127.0.0.1", help="IPv4 loopback address")
    parser.add_argument("--verbose", action="store_true", help="log every request on stderr")
    manifest.add_arguments(parser)
    args = parser.parse_args(argv)

    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.verbose = args.verbose
    server.events = EventLog()
    server.commands = CommandQueue()
    manifest.attach(server, args)
    server.installers = installers.Installers()
    host, port = server.server_address[:2]
    print("demo service listening on http://%s:%d/" % (host, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

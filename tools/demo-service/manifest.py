"""The version manifest of the demo service and the update-log page.

GET /brv-client/updates/version.json?v=VERSION&t=PLATFORM answers with the manifest of the
scenario in force, with an ETag (of the body) and a Last-Modified (when the manifest in force
was set). A request whose If-None-Match names that ETag, or (without If-None-Match) whose
If-Modified-Since is not before that time, gets 304 Not Modified without a body. Each request is
also added to the event log as
{"page": "/brv-client/updates/version.json", "name": "manifest:request",
 "args": [query, status, {"If-None-Match": ..., "If-Modified-Since": ...}]},
so a test sees when the client asked and what it answered; "peer" is the address the request
came from.

The scenario is chosen with --manifest NAME on the command line (default "demo") or at run
time:
  GET  /api/manifest                      -> {"scenario": NAME or null}
  POST /api/manifest {"scenario": NAME}   -> one of SCENARIOS below
  POST /api/manifest {"manifest": {...}}  -> that JSON object, served as it is
  POST /api/manifest {"body": "text"}     -> that text, served as application/json
In every served text "{base}" stands for the service's own base URL (as the client reached
it), so a manifest can name the service's installers and pages.

GET /updates_new is the update-log page.
"""

import email.utils
import hashlib
import json
import os
import threading
import time
from http import HTTPStatus

MANIFEST_PATH = "/brv-client/updates/version.json"
CONTROL_PATH = "/api/manifest"
UPDATE_LOG_PATH = "/updates_new"
UPDATE_LOG_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static", "updates_new.html")
HANG_SECONDS = 600

# Task reminders (business type 2) and schedule reminders and invitations (business type 6)
# of the demo page pop up; everything else is a tray balloon.
DEMO_NOTICE_POLICY = {
    "status": 1,
    "stayTime": 15,
    "busicTypes": [2, 6],
    "noticeInfo": [
        {"targetType": 0, "busicType": 2, "key": ["remind"]},
        {"targetType": 1, "busicType": 6, "key": ["remind"]},
        {"targetType": 2, "busicType": 6, "key": ["invite"]},
    ],
}


def _platform(**members):
    return {"version": {"linux": members}}


SCENARIOS = {
    # What a person running the demo gets: pop-ups for the demo page's reminders, no update.
    "demo": {
        "global": {"forceNotice": DEMO_NOTICE_POLICY,
                   "systemInfo": {"noticeStayTime": 5, "checkUpdateInterval": 86400}},
        "version": {"cache": {"clear": "false", "ver": ""},
                    "linux": {"latest-version": "1.9.4", "updateflag": "",
                              "update-url": "{base}installers/tarvik-setup-1.9.4.sh"}},
    },
    # The client is up to date and nothing else is switched.
    "current": _platform(**{"latest-version": "1.9.4"}),
    "newer": _platform(**{"latest-version": "1.9.5", "update-url": "{base}installers/tarvik-setup-1.9.5.sh"}),
    "newer-minor": _platform(**{"latest-version": "1.10.0",
                                 "update-url": "{base}installers/tarvik-setup-1.10.0.sh"}),
    "forced": _platform(**{"latest-version": "1.9.5", "updateflag": "force",
                           "update-url": "{base}installers/tarvik-setup-1.9.5.sh"}),
    "malformed-version": _platform(**{"latest-version": "1.9"}),
    # Answers that are not a manifest.
    "not-json": "<html><body>Service maintenance</body></html>",
    # Valid JSON, but far larger than any manifest; and one still below the client's 1 MiB cap.
    "oversized": {"version": {"linux": {"latest-version": "1.9.5"}}, "padding": "x" * (2 * 1024 * 1024)},
    "large": {"version": {"linux": {"latest-version": "1.9.5"}}, "padding": "x" * (1000 * 1024)},
    "server-error": HTTPStatus.INTERNAL_SERVER_ERROR,
    "hang": "hang",
    # The service asks for rest: 429 with Retry-After in seconds, 503 with Retry-After as a date
    # (two minutes after the request).
    "busy": (HTTPStatus.TOO_MANY_REQUESTS, "120"),
    "unavailable": (HTTPStatus.SERVICE_UNAVAILABLE, "date+120"),
    # A staged update: 1.9.5 for a quarter of the installations.
    "staged": _platform(**{"latest-version": "1.9.5", "rollout": 0.25,
                           "update-url": "{base}installers/tarvik-setup-1.9.5.sh"}),
}


def _substitute(value, base):
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [_substitute(v, base) for v in value]
    if isinstance(value, dict):
        return {k: _substitute(v, base) for k, v in value.items()}
    return value


class ManifestState:
    """The manifest in force; set from the command line and over HTTP."""

    def __init__(self, scenario):
        self._lock = threading.Lock()
        self._scenario = None
        self._content = None
        self._changed = 0
        self.choose(scenario)

    def choose(self, scenario):
        if scenario not in SCENARIOS:
            raise ValueError("unknown manifest scenario: %s (known: %s)" % (scenario, ", ".join(sorted(SCENARIOS))))
        with self._lock:
            self._scenario = scenario
            self._content = SCENARIOS[scenario]
            self._changed = int(time.time())

    def set_content(self, content):
        with self._lock:
            self._scenario = None
            self._content = content
            self._changed = int(time.time())

    def current(self):
        with self._lock:
            return self._scenario, self._content

    def changed(self):
        """When the manifest in force was set, in whole seconds since the epoch."""
        with self._lock:
            return self._changed


def add_arguments(parser):
    parser.add_argument("--manifest", default="demo", choices=sorted(SCENARIOS),
                        help="version manifest scenario (default: demo)")


def attach(server, args):
    server.manifest = ManifestState(args.manifest)


def _base_url(handler):
    host = handler.headers.get("Host") or "%s:%d" % handler.server.server_address[:2]
    return "http://%s/" % host


def _not_modified(handler, etag, changed):
    if_none_match = handler.headers.get("If-None-Match")
    if if_none_match is not None:
        return etag in [tag.strip() for tag in if_none_match.split(",")] or if_none_match.strip() == "*"
    since = handler.headers.get("If-Modified-Since")
    if since:
        try:
            return email.utils.parsedate_to_datetime(since).timestamp() >= changed
        except (TypeError, ValueError):
            return False
    return False


def _serve_manifest(handler, query):
    conditions = {name: handler.headers.get(name) for name in ("If-None-Match", "If-Modified-Since")
                  if handler.headers.get(name) is not None}
    event = {"page": MANIFEST_PATH, "clientId": "", "seq": 0, "name": "manifest:request",
             "args": [query, 200, conditions], "peer": handler.client_address[0]}
    _, content = handler.server.manifest.current()
    changed = handler.server.manifest.changed()
    base = _base_url(handler)
    if content == "hang":
        handler.server.events.add(event)
        # Holds the request open without a byte of answer.
        time.sleep(HANG_SECONDS)
        handler.close_connection = True
        return
    if isinstance(content, HTTPStatus):
        event["args"][1] = int(content)
        handler.server.events.add(event)
        handler._send_error(content, "manifest unavailable")
        return
    if isinstance(content, tuple):
        status, retry_after = content
        if retry_after.startswith("date+"):
            retry_after = email.utils.formatdate(time.time() + int(retry_after[5:]), usegmt=True)
        event["args"][1] = int(status)
        handler.server.events.add(event)
        body = b"busy\n"
        handler.send_response(status)
        handler.send_header("Retry-After", retry_after)
        handler.send_header("Content-Type", "text/plain; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return
    if isinstance(content, str):
        body = _substitute(content, base).encode("utf-8")
    else:
        body = json.dumps(_substitute(content, base), ensure_ascii=False).encode("utf-8")
    etag = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
    validators = {"ETag": etag, "Last-Modified": email.utils.formatdate(changed, usegmt=True)}
    if _not_modified(handler, etag, changed):
        event["args"][1] = 304
        handler.server.events.add(event)
        handler.send_response(HTTPStatus.NOT_MODIFIED)
        for name, value in validators.items():
            handler.send_header(name, value)
        handler.end_headers()
        return
    handler.server.events.add(event)
    handler._send(HTTPStatus.OK, body, "application/json; charset=utf-8", validators)


def handle_get(handler, path, query_text):
    """Serves the manifest, its control state and the update-log page; False for other paths."""
    if path == MANIFEST_PATH:
        _serve_manifest(handler, query_text)
    elif path == CONTROL_PATH:
        scenario, _ = handler.server.manifest.current()
        handler._send_json({"scenario": scenario})
    elif path == UPDATE_LOG_PATH:
        handler._send_file(UPDATE_LOG_PAGE)
    else:
        return False
    return True


def handle_post(handler, path, body):
    """Changes the manifest in force; False for other paths."""
    if path != CONTROL_PATH:
        return False
    state = handler.server.manifest
    if isinstance(body.get("scenario"), str):
        try:
            state.choose(body["scenario"])
        except ValueError as error:
            handler._send_error(HTTPStatus.BAD_REQUEST, str(error))
            return True
    elif isinstance(body.get("manifest"), dict):
        state.set_content(body["manifest"])
    elif isinstance(body.get("body"), str):
        state.set_content(body["body"])
    else:
        handler._send_error(HTTPStatus.BAD_REQUEST, "expected scenario, manifest or body")
        return True
    scenario, _ = state.current()
    handler._send_json({"scenario": scenario})
    return True

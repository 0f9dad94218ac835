"""Installers of the demo service, signed with Debian's minisign by a throw-away key.

Each start of the service makes two new key pairs (the publisher's and another one) with
`minisign -G -W`; the keys live in memory only, and a secret key touches the disk only in a
private temporary folder for the moment minisign signs with it. A client built for tests
(TARVIK_TEST_HOOKS) takes the publisher key from TARVIK_UPDATE_PUBLIC_KEY, for example the
text of /installers/publisher.pub.

Paths (GET and HEAD):

  /installers/publisher.pub           the publisher's public key, as `minisign -G` writes it
  /installers/NAME                    an installer of a version V (three numbers, e.g. 1.9.5);
                                      NAME is one of
      tarvik-setup-V.sh               signed by the publisher key
      tarvik-setup-V-unsigned.sh      without a signature (its .minisig is 404)
      tarvik-setup-V-tampered.sh      other bytes under the signature of tarvik-setup-V.sh
      tarvik-setup-V-wrong-key.sh     signed by the other key
      tarvik-setup-V-large.sh         200 MiB, generated while it is sent (its signature is made
                                      on the first request for it, which takes a second)
  /installers/NAME.minisig            the detached signature of NAME
  /installers/redirect/REST           302 to /installers/REST (installers and signatures alike;
                                      REST may start with slow/ or broken/)
  /installers/elsewhere/REST          302 to /installers/REST on the loopback's other name
                                      (localhost for 127.0.0.1, and the other way round)
  /installers/slow/NAME               the installer at 8 KiB every 0.25 s after the first 8 KiB
                                      (about 8 s for 256 KiB)
  /installers/broken/NAME             announces the full length, sends half and drops the connection;
                                      without an ETag or Last-Modified, and ranges are not served
  /installers/resumable/NAME          as broken, but with an ETag: a request with
                                      "Range: bytes=N-" (and an If-Range that names the ETag) gets
                                      206 with the rest, whole
  /installers/norange/NAME            as resumable, but a request with a Range gets 200 and the
                                      whole installer: a server that ignores ranges
  /installers/slow/NAME.minisig,
  /installers/broken/NAME.minisig, …  the signature of NAME, sent at once

Installers (but for broken/ and norange/) are served with an ETag, Accept-Ranges: bytes and
single ranges "bytes=N-" (206, or 416 past the end); an If-Range that is not the ETag gets the
whole. Each installer request is added to the event log as
{"page": "/installers/", "name": "installer:request",
 "args": [path, status, {"Range": ..., "If-Range": ...}]}.

An installer is a POSIX shell script followed by an inert payload (256 KiB in all, the large
one 200 MiB). When it runs it installs nothing; it appends one line to the file named by the
environment variable TARVIK_DEMO_INSTALLER_MARKER, or else to "<its own path>.ran":

  variant=signed<TAB>path=<$0><TAB>cwd=<working folder><TAB>args=<number of arguments>

(variant is signed, unsigned, tampered, wrong-key or large). Each signature's trusted comment
names the file it was made for (timestamp:N<TAB>file:NAME<TAB>hashed), as minisign writes it,
and the client takes an installer only under that name and with the offered version in it.
"""

import os
import re
import socket
import subprocess
import tempfile
import threading
import time
from http import HTTPStatus

PREFIX = "/installers/"
SIGNATURE_SUFFIX = ".minisig"
SMALL_SIZE = 256 * 1024
LARGE_SIZE = 200 * 1024 * 1024
SLOW_CHUNK = 8 * 1024
SLOW_PAUSE = 0.25
SEND_CHUNK = 1024 * 1024
MODES = ("redirect", "elsewhere", "slow", "broken", "resumable", "norange")
# Modes that drop the connection halfway through a request without a range.
BREAKING = ("broken", "resumable", "norange")
RANGE = re.compile(r"bytes=(\d+)-\Z")

# variant: (size, key that signs it or None, variant whose signature it carries)
VARIANTS = {
    "signed": (SMALL_SIZE, "publisher", None),
    "unsigned": (SMALL_SIZE, None, None),
    "tampered": (SMALL_SIZE, None, "signed"),
    "wrong-key": (SMALL_SIZE, "other", None),
    "large": (LARGE_SIZE, "publisher", None),
}
NAME = re.compile(r"tarvik-setup-(\d{1,4}\.\d{1,4}\.\d{1,4})(?:-(unsigned|tampered|wrong-key|large))?\.sh\Z")


def installer_name(version, variant="signed"):
    return "tarvik-setup-%s%s.sh" % (version, "" if variant == "signed" else "-" + variant)


def parse_name(name):
    """(version, variant) of an installer's name, or None for other names."""
    match = NAME.match(name)
    if not match:
        return None
    return match.group(1), match.group(2) or "signed"


SCRIPT = """#!/bin/sh
# Tarvik demo installer: records that it ran and installs nothing.
marker=${TARVIK_DEMO_INSTALLER_MARKER:-$0.ran}
printf 'variant=%s\\tpath=%s\\tcwd=%s\\targs=%s\\n' '@VARIANT@' "$0" "$(pwd)" "$#" >> "$marker"
exit 0
# The payload below is never read by the shell.
"""
PAYLOAD_LINE = b"#" + b"tarvik demo installer payload ".ljust(62, b".") + b"\n"
PAYLOAD_BLOCK = PAYLOAD_LINE * (SEND_CHUNK // len(PAYLOAD_LINE))


def installer_chunks(variant, size):
    """The bytes of an installer, in pieces of at most SEND_CHUNK; always the same for a variant."""
    head = SCRIPT.replace("@VARIANT@", variant).encode("ascii")
    yield head
    left = size - len(head)
    while left > 0:
        piece = PAYLOAD_BLOCK[:left]
        left -= len(piece)
        yield piece


def installer_bytes(variant, size):
    return b"".join(installer_chunks(variant, size))


class MinisignMissing(Exception):
    pass


class Installers:
    """The signing keys and the signatures, made on first use and kept for the service's life."""

    def __init__(self):
        self._lock = threading.Lock()
        self._keys = None  # key name -> (public key file text, secret key file text)
        self._signatures = {}  # installer name -> .minisig text

    # --- keys and signatures

    def _run_minisign(self, args):
        try:
            subprocess.run(["minisign"] + args, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        except FileNotFoundError:
            raise MinisignMissing()

    def _ensure_keys(self):
        if self._keys is not None:
            return
        keys = {}
        with tempfile.TemporaryDirectory(prefix="tarvik-demo-keys-") as folder:
            for name in ("publisher", "other"):
                pub, sec = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
                self._run_minisign(["-G", "-W", "-p", pub, "-s", sec])
                with open(pub, "rb") as p, open(sec, "rb") as s:
                    keys[name] = (p.read(), s.read())
        self._keys = keys

    def _sign(self, name, key):
        """Signs the installer as it is sent, through a pipe: even the large one never sits
        whole on disk or in memory."""
        variant = parse_name(name)[1]
        size = VARIANTS[variant][0]
        with tempfile.TemporaryDirectory(prefix="tarvik-demo-sign-") as folder:
            secret = os.path.join(folder, "key")
            with open(os.open(secret, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
                f.write(self._keys[key][1])
            fifo = os.path.join(folder, name)
            os.mkfifo(fifo, 0o600)
            signature = os.path.join(folder, "signature")

            def feed():
                try:
                    with open(fifo, "wb") as pipe:
                        for chunk in installer_chunks(variant, size):
                            pipe.write(chunk)
                except BrokenPipeError:
                    pass

            feeder = threading.Thread(target=feed, daemon=True)
            feeder.start()
            try:
                comment = "timestamp:%d\tfile:%s\thashed" % (int(time.time()), name)
                self._run_minisign(["-S", "-s", secret, "-m", fifo, "-x", signature, "-t", comment])
            finally:
                # When minisign stopped before opening the pipe, the writer still waits for a
                # reader: give it one that does not wait for a writer in turn. (The writer may
                # also be done, its thread just not ended yet: a blocking open would then wait
                # for ever.)
                os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                feeder.join()
            with open(signature, "rb") as f:
                return f.read()

    def public_key(self):
        with self._lock:
            self._ensure_keys()
            return self._keys["publisher"][0]

    def signature(self, name):
        """The .minisig text of an installer, or None when it has none."""
        version, variant = parse_name(name)
        key, signed_as = VARIANTS[variant][1:]
        if key is None and signed_as is None:
            return None
        with self._lock:
            self._ensure_keys()
            source = installer_name(version, signed_as) if signed_as else name
            if source not in self._signatures:
                self._signatures[source] = self._sign(source, VARIANTS[parse_name(source)[1]][1])
            return self._signatures[source]

    # --- HTTP

    def serve(self, handler, path):
        """Answers a request for a path below PREFIX (handler: the demo service's Handler)."""
        rest = path[len(PREFIX):]
        mode, _, name = rest.partition("/")
        if mode not in MODES:
            mode, name = None, rest
        if mode == "redirect":
            self._redirect(handler, PREFIX + name)
            return
        if mode == "elsewhere":
            host, port = handler.server.server_address[:2]
            other = "localhost" if handler.headers.get("Host", "").split(":")[0] != "localhost" else host
            self._redirect(handler, "http://%s:%d%s%s" % (other, port, PREFIX, name))
            return
        try:
            if name == "publisher.pub" and mode is None:
                handler._send(HTTPStatus.OK, self.public_key(), "text/plain; charset=utf-8")
            elif name.endswith(SIGNATURE_SUFFIX) and parse_name(name[:-len(SIGNATURE_SUFFIX)]):
                signature = self.signature(name[:-len(SIGNATURE_SUFFIX)])
                if signature is None:
                    handler._send_error(HTTPStatus.NOT_FOUND, "no signature: " + path)
                else:
                    handler._send(HTTPStatus.OK, signature, "text/plain; charset=utf-8")
            elif parse_name(name):
                self._send_installer(handler, path, name, mode)
            else:
                handler._send_error(HTTPStatus.NOT_FOUND, "not found: " + path)
        except MinisignMissing:
            handler._send_error(HTTPStatus.SERVICE_UNAVAILABLE,
                                "minisign is missing: install the Debian package minisign")
        except subprocess.CalledProcessError as e:
            handler._send_error(HTTPStatus.INTERNAL_SERVER_ERROR,
                                "minisign failed: " + e.stderr.decode("utf-8", "replace"))

    def _redirect(self, handler, location):
        handler.send_response(HTTPStatus.FOUND)
        handler.send_header("Location", location)
        handler.send_header("Content-Length", "0")
        handler.end_headers()

    def _send_installer(self, handler, path, name, mode):
        variant = parse_name(name)[1]
        size = VARIANTS[variant][0]
        etag = '"%s-%d"' % (name, size)
        asked = handler.headers.get("Range")
        if_range = handler.headers.get("If-Range")
        start, status = 0, HTTPStatus.OK
        if asked is not None and mode not in ("broken", "norange") and if_range in (None, etag):
            match = RANGE.match(asked.strip())
            if match:
                start, status = int(match.group(1)), HTTPStatus.PARTIAL_CONTENT
        conditions = {key: value for key, value in (("Range", asked), ("If-Range", if_range)) if value is not None}
        handler.server.events.add({"page": PREFIX, "clientId": "", "seq": 0, "name": "installer:request",
                                   "args": [path, int(status) if start < size else 416, conditions],
                                   "peer": handler.client_address[0]})
        if start >= size:
            handler.send_response(HTTPStatus.REQUESTED_RANGE_NOT_SATISFIABLE)
            handler.send_header("Content-Range", "bytes */%d" % size)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        handler.send_response(status)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(size - start))
        handler.send_header("Cache-Control", "no-store")
        if mode != "broken":
            handler.send_header("ETag", etag)
        if mode not in ("broken", "norange"):
            handler.send_header("Accept-Ranges", "bytes")
        if status == HTTPStatus.PARTIAL_CONTENT:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        handler.end_headers()
        if handler.command == "HEAD":
            return
        breaks = mode == "broken" or (mode in BREAKING and asked is None)
        limit = size // 2 if breaks else size
        skip = start
        sent = 0
        try:
            for chunk in installer_chunks(variant, size):
                if skip >= len(chunk):
                    skip -= len(chunk)
                    continue
                chunk, skip = chunk[skip:], 0
                chunk = chunk[:limit - sent]
                pieces = [chunk[i:i + SLOW_CHUNK] for i in range(0, len(chunk), SLOW_CHUNK)] if mode == "slow" else [chunk]
                for piece in pieces:
                    if mode == "slow" and sent >= SLOW_CHUNK:
                        time.sleep(SLOW_PAUSE)
                    handler.wfile.write(piece)
                    handler.wfile.flush()
                    sent += len(piece)
                if sent >= limit:
                    break
            if breaks:
                handler.close_connection = True
                handler.connection.shutdown(socket.SHUT_RDWR)
        except (BrokenPipeError, ConnectionResetError):
            # The client went away (a cancelled download).
            handler.close_connection = True

"""Serves files of a folder and signature answers that never end, on a loopback port.

  python3 hostile_server.py ROOT

The first line on standard output is "port N". GET /MODE/NAME answers with the file
ROOT/NAME (NAME may name a subfolder), except that NAME.minisig under another mode is hostile:
  chunked   a chunked body that never ends
  close     no length: a body delimited by the connection's end that never ends
  huge      Content-Length 1000000000, and bytes for as long as the client reads
When a hostile answer ends (the client closed the connection) one JSON line follows:
{"path": PATH, "sent": body bytes written, "seconds": from the headers to the close}.
"""

import json
import os
import socket
import sys
import threading
import time

BLOCK = b"x" * (64 * 1024)


def answer(conn, root):
    request = b""
    while b"\r\n\r\n" not in request:
        data = conn.recv(4096)
        if not data:
            return
        request += data
    path = request.split(b" ", 2)[1].decode("ascii", "replace")
    mode, _, name = path.lstrip("/").partition("/")
    if name.endswith(".minisig") and mode in ("chunked", "close", "huge"):
        headers = {"chunked": "Transfer-Encoding: chunked\r\n",
                   "close": "Connection: close\r\n",
                   "huge": "Content-Length: 1000000000\r\n"}[mode]
        conn.sendall(("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "\r\n").encode("ascii"))
        start, sent = time.monotonic(), 0
        chunk = (b"%x\r\n" % len(BLOCK)) + BLOCK + b"\r\n" if mode == "chunked" else BLOCK
        try:
            while True:
                conn.sendall(chunk)
                sent += len(BLOCK)
        except OSError:
            pass
        print(json.dumps({"path": path, "sent": sent, "seconds": time.monotonic() - start}), flush=True)
        return
    file = os.path.normpath(os.path.join(root, name))
    if not file.startswith(os.path.join(root, "")) or not os.path.isfile(file):
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        return
    with open(file, "rb") as f:
        body = f.read()
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)


def serve(conn, root):
    try:
        answer(conn, root)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    root = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, root), daemon=True).start()


if __name__ == "__main__":
    main()

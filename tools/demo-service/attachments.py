"""The attachments of the demo workspace (/attachments): files a page offers for download.

Every file's content is fixed, so a test can fetch it again and compare. See README.md.
"""

import socket
import time
from http import HTTPStatus
from urllib.parse import quote

PAGE = "/attachments"
PREFIX = "/attachments/files/"
LARGE_SIZE = 50 * 1024 * 1024
# The large file comes at about 8 MiB/s, so its progress and speed can be watched.
LARGE_CHUNK = 256 * 1024
LARGE_PAUSE = LARGE_CHUNK / (8 * 1024 * 1024)


def _report():
    line = "第三季度项目周报：进度正常，风险可控。\n".encode("utf-8")
    return line * 200


def _minutes():
    return "日期,议题,负责人\n2020-12-21,产品评审,王芳\n2020-12-22,合同审核,张伟\n".encode("utf-8")


def _pattern(size):
    block = bytes(range(256)) * 4096  # 1 MiB
    return (block * (size // len(block) + 1))[:size]


# name -> (Content-Disposition or None, content type, content size, how it is sent)
def _files():
    return {
        # RFC 6266 with an RFC 5987 UTF-8 name, and a plain fallback for old browsers.
        "report": ("attachment; filename=\"report.txt\"; filename*=UTF-8''" + quote("第三季度项目周报.txt"),
                   "text/plain; charset=utf-8", _report(), "whole"),
        # Offered by <a download="…">: the server gives no name.
        "minutes": (None, "text/csv; charset=utf-8", _minutes(), "whole"),
        "large": ("attachment; filename*=UTF-8''" + quote("项目资料合集.bin"), "application/octet-stream",
                  None, "large"),
        "broken": ("attachment; filename*=UTF-8''" + quote("中断的附件.bin"), "application/octet-stream",
                   _pattern(2 * 1024 * 1024), "broken"),
        # Breaks off like "broken" until a POST to CONTROL_PATH mends it, then comes whole.
        "flaky": ("attachment; filename*=UTF-8''" + quote("时断时续的附件.bin"), "application/octet-stream",
                  _pattern(2 * 1024 * 1024), "flaky"),
        # A name that tries to climb out of the download folder.
        "tricky": ("attachment; filename*=UTF-8''" + quote("../../逃逸.txt", safe=""), "text/plain; charset=utf-8",
                   "想要离开下载文件夹的文件\n".encode("utf-8"), "whole"),
    }


FILES = _files()
CONTROL_PATH = "/api/attachments"
_mended = set()


def handle_post(body):
    """{"mend": NAME} makes a flaky file come whole from now on; False for anything else."""
    name = body.get("mend")
    if name not in FILES or FILES[name][3] != "flaky":
        return False
    _mended.add(name)
    return True


def serve(handler, path):
    """Answers a request for a path below PREFIX; False when it is not one of the files."""
    name = path[len(PREFIX):]
    if name not in FILES:
        return False
    disposition, content_type, body, how = FILES[name]
    if how == "flaky":
        how = "whole" if name in _mended else "broken"
    size = LARGE_SIZE if how == "large" else len(body)
    handler.send_response(HTTPStatus.OK)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(size))
    handler.send_header("Cache-Control", "no-store")
    if disposition:
        handler.send_header("Content-Disposition", disposition)
    handler.end_headers()
    if handler.command == "HEAD":
        return True
    try:
        if how == "large":
            block = _pattern(LARGE_CHUNK)
            for _ in range(size // LARGE_CHUNK):
                handler.wfile.write(block)
                handler.wfile.flush()
                time.sleep(LARGE_PAUSE)
        elif how == "broken":
            # Half of what Content-Length promised, then the connection ends.
            handler.wfile.write(body[:size // 2])
            handler.wfile.flush()
            time.sleep(0.5)
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
        else:
            handler.wfile.write(body)
    except (BrokenPipeError, ConnectionResetError):
        handler.close_connection = True  # a cancelled download
    return True

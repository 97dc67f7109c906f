"""A minimal DevTools client for tests: one command to a page or the browser.

Connects straight to the page's (or the browser's) own WebSocket endpoint on
127.0.0.1, sends one command and returns its result. Independent of the
module."""
import base64
import json
import os
import socket
import struct


def _recv_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise ConnectionError("closed")
        buf += chunk
    return buf


def _read_frame(sock):
    b0, b1 = _recv_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", _recv_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", _recv_exact(sock, 8))[0]
    return b0 & 0x0F, _recv_exact(sock, n)


def _send_text(sock, text):
    data = text.encode("utf-8")
    mask = os.urandom(4)
    head = bytes([0x81])
    if len(data) < 126:
        head += bytes([0x80 | len(data)])
    elif len(data) < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def connect(port, path, timeout=10):
    """A WebSocket connection to the DevTools endpoint at `path`."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                      f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += _recv_exact(sock, 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode("latin-1"))
    except BaseException:
        sock.close()
        raise
    return sock


def call(port, path, method, params, timeout=10):
    """The result of one DevTools command sent to the endpoint at `path`
    (/devtools/page/ID for a page, /devtools/browser/ID for the browser)."""
    sock = connect(port, path, timeout)
    try:
        _send_text(sock, json.dumps({"id": 1, "method": method, "params": params}))
        while True:
            op, payload = _read_frame(sock)
            if op != 1:
                continue
            msg = json.loads(payload)
            if msg.get("id") == 1:
                if "error" in msg:
                    raise RuntimeError(msg["error"])
                return msg["result"]
    finally:
        sock.close()


def evaluate(port, target_id, expression, timeout=10):
    """The by-value result of `expression` in the page `target_id`."""
    result = call(port, f"/devtools/page/{target_id}", "Runtime.evaluate",
                  {"expression": expression, "returnByValue": True}, timeout)
    return result["result"].get("value")

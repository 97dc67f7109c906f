#!/usr/bin/env python3
"""Records the DevTools replies a scan reads, for a small test page.

Starts Debian's headless Chromium on a free port with a fresh profile, loads
the page, and writes the replies of Page.getLayoutMetrics, Page.getFrameTree,
DOMSnapshot.captureSnapshot and Accessibility.getFullAXTree as compact JSON
files into the output directory. Ends the browser it started, by its pid.

    python3 scripts/record_scan_fixture.py tests/cpp/data/scan
"""
import base64
import json
import os
import pathlib
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SNAPSHOT_PARAMS = {
    "computedStyles": ["cursor", "pointer-events", "visibility", "opacity",
                       "border-left-width", "border-top-width", "overflow-x", "overflow-y"],
    "includePaintOrder": True,
    "includeDOMRects": False,
}

# A small form page: a disabled button, a paragraph with an inline child, a
# scrolled same-process iframe with a 10 px border, a clipped scroll box.
FORM_PAGE = """<!doctype html>
<html><head><title>Form</title>
<style>
body { margin: 0; font: 16px sans-serif; }
#frame { position: absolute; left: 40px; top: 300px; width: 300px; height: 120px; border: 10px solid #333; }
#box { position: absolute; left: 400px; top: 300px; width: 200px; height: 40px; overflow: hidden; line-height: 20px; }
#box p { display: contents; }
</style></head>
<body>
<nav><a href="/home?from=nav">Home</a></nav>
<form>
<label for="user">User</label> <input id="user" type="Text" value="alice">
<input id="keep" type="checkbox" checked>
<button type="submit">Sign in</button>
<button id="save" disabled>Save</button>
<a id="off" href="/off" style="pointer-events: none">Not a target</a>
<div id="pointer" style="cursor: pointer; display: inline-block">Pointer text</div>
</form>
<p id="para">Read the <b>bold words</b> here</p>
Loose body text
<div id="box"><p>first line<br>second line<br>hidden line</p></div>
<iframe id="frame" srcdoc="<body style='margin:0;height:600px'><div style='height:50px'></div><button id=top>Top</button><div style='height:30px'></div><button id=inner>Inner</button></body>"></iframe>
</body></html>
"""


class DevTools:
    """A minimal blocking DevTools WebSocket client (RFC 6455, client side)."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("handshake failed")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("handshake refused: " + head.split(b"\r\n", 1)[0].decode())
        self.buf = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("connection closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def _send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(head + mask + body)

    def _recv_message(self):
        parts = []
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            payload = self._read(n)
            opcode = b0 & 0x0F
            if opcode == 0x9:  # ping
                continue
            parts.append(payload)
            if b0 & 0x80:
                return b"".join(parts).decode()

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        self._send_text(json.dumps(msg))
        while True:
            reply = json.loads(self._recv_message())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})


def start_chromium(profile):
    args = ["/usr/bin/chromium", "--headless=new", "--remote-debugging-port=0",
            f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--hide-scrollbars", "--window-size=1280,800", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = pathlib.Path(profile) / "DevToolsActivePort"
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if port_file.exists():
            lines = port_file.read_text().split("\n")
            if len(lines) >= 2 and lines[1]:
                return proc, int(lines[0]), lines[1]
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("Chromium did not open its DevTools port")


def record(out_dir):
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="qv-record-")
    page = pathlib.Path(profile) / "form.html"
    page.write_text(FORM_PAGE)
    proc, port, path = start_chromium(profile)
    try:
        dt = DevTools(port, path)
        target = dt.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = dt.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        dt.call("Page.enable", session=session)
        dt.call("Emulation.setDeviceMetricsOverride",
                {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}, session)
        dt.call("Page.navigate", {"url": page.as_uri()}, session)
        time.sleep(1.0)
        dt.call("Runtime.evaluate", {"expression":
                "document.getElementById('frame').contentWindow.scrollTo(0, 60); true"}, session)
        time.sleep(0.3)
        replies = {
            "form_metrics.json": dt.call("Page.getLayoutMetrics", session=session),
            "form_frame_tree.json": dt.call("Page.getFrameTree", session=session),
            "form_snapshot.json": dt.call("DOMSnapshot.captureSnapshot", SNAPSHOT_PARAMS, session),
            "form_ax.json": dt.call("Accessibility.getFullAXTree", session=session),
        }
        for name, value in replies.items():
            text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
            # The profile's temporary path is not part of the fixture.
            text = text.replace(page.as_uri(), "http://127.0.0.1:8000/form.html")
            (out / name).write_text(text + "\n")
            print(f"{name}: {len(text)} bytes")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    record(sys.argv[1] if len(sys.argv) > 1 else "tests/cpp/data/scan")

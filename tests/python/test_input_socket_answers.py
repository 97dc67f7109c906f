"""The input action waits for answers that come over a WebSocket, against a
real headless Chromium and a local WebSocket server: a frame the page sends
after a change is a request, and the frames the server sends back are
waited for until they rest (at most 2 s) before the field is read and
judged. A select the server sets back 300 ms after the change is not a
success, and the server's words are quoted; one it keeps quotes them too;
a text the server clears is refused; a socket that never rests costs the
bound once; a change that sends no frame waits for nothing. A frame back
that the page did nothing with (an acknowledgement) is no answer: the
frame after it is waited for, within the same bound."""
import base64
import hashlib
import json
import socketserver
import struct
import threading
import time

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

# What the server answers to a frame {"field", "value"}, after its delay.
ANSWERS = {
    ("delivery", "Express"): {"field": "delivery", "set": "Standard", "say": "Express is sold out"},
    ("wrap", "Yes"): {"say": "Gift wrap added"},
    ("coupon", "SPRING"): {"field": "coupon", "set": "", "say": "Coupon SPRING has expired"},
    ("size", "XL"): {"field": "size", "set": "M", "say": "XL is sold out"},
    ("color", "Red"): {"field": "color", "set": "Blue"},
}
DELAY = 0.3
# Changes the server acknowledges at once, with a frame the page does
# nothing with, before it answers them: how long after the acknowledgement
# the answer comes (None: never).
ACKED = {("size", "XL"): 0.6, ("color", "Red"): 0.7, ("gift", "Card"): None}


class _Socket(socketserver.BaseRequestHandler):
    """A WebSocket endpoint of a few lines: the handshake, then text frames
    answered after DELAY; "live" starts a tick every 100 ms for 6 s."""

    def frame(self):
        head = self._read(2)
        if head is None or head[0] & 0x0F == 8:
            return None
        size = head[1] & 0x7F
        if size == 126:
            size = struct.unpack(">H", self._read(2))[0]
        elif size == 127:
            size = struct.unpack(">Q", self._read(8))[0]
        mask = self._read(4)
        data = self._read(size) or b""
        return bytes(b ^ mask[i % 4] for i, b in enumerate(data)).decode()

    def _read(self, n):
        out = b""
        while len(out) < n:
            got = self.request.recv(n - len(out))
            if not got:
                return None
            out += got
        return out

    def send(self, obj):
        data = json.dumps(obj).encode()
        head = bytes([0x81, len(data)]) if len(data) < 126 else bytes([0x81, 126]) + struct.pack(">H", len(data))
        with self.lock:
            self.request.sendall(head + data)

    def handle(self):
        self.lock = threading.Lock()
        data = b""
        while b"\r\n\r\n" not in data:
            got = self.request.recv(4096)
            if not got:
                return
            data += got
        key = [ln.split(b":", 1)[1].strip() for ln in data.split(b"\r\n") if ln.lower().startswith(b"sec-websocket-key:")][0]
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        self.request.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        while True:
            msg = self.frame()
            if msg is None:
                return
            ask = json.loads(msg)
            if ask["field"] == "live":
                threading.Thread(target=self.ticks, daemon=True).start()
                continue
            answer = ANSWERS.get((ask["field"], ask["value"]))
            acked = (ask["field"], ask["value"]) in ACKED
            if acked:
                self.send({"ack": ask["field"]})
                if answer is None:
                    continue
            if answer is None:
                continue
            time.sleep(ACKED[(ask["field"], ask["value"])] if acked else DELAY)
            try:
                self.send(answer)
            except OSError:
                return

    def ticks(self):
        for i in range(60):
            try:
                self.send({"tick": i})
            except OSError:
                return
            time.sleep(0.1)


@pytest.fixture
def socket_server():
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), _Socket)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"ws://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def opened(socket_server):
    """The checkout page, its socket open and scanned, and `who`, indented
    as a scenario's lines."""
    return f"""
        from test_input_select_menus import set_back
        open_page(PAGES + "/socket_answers.html?ws={socket_server}")
        ev("ready")
        s.set_cursor(False)
        s.scan_elements()
        who = lambda label: f"[{{element(label)}}] ({{label}})"
"""


def test_answers_over_a_websocket_are_waited_for(run, frame_origins, socket_server):
    scenario(run, frame_origins, opened(socket_server) + f"""
        # Set back by the server 300 ms after the change.
        r = act({{"type": "input", "id": element("Delivery"), "value": "Express"}})
        assert r == {{"status": "error", "tool": "input", "message": set_back(
            who("Delivery"), "Express", "Standard", 'the page now shows "Express is sold out"')}}, r
        assert value("delivery") == "Standard"
        # Kept, with the server's words.
        n = element("Gift wrap")
        r = act({{"type": "input", "id": n, "value": "Yes"}})
        assert r == {{"status": "success", "tool": "input", "id": n, "value": "Yes", "enter": False,
                     "message": f'typed into {{who("Gift wrap")}} - the page now shows "Gift wrap added" and no '
                                'longer shows "Express is sold out"'}}, r
        # A text the server clears once it answered.
        r = act({{"type": "input", "id": element("Coupon"), "value": "SPRING"}})
        assert r["status"] == "error" and "SPRING" in r["message"], r
        # A change that sends no frame: nothing to wait for.
        n = element("Notes")
        t0 = time.monotonic()
        r = act({{"type": "input", "id": n, "value": "Short"}})
        quiet = time.monotonic() - t0
        assert r["status"] == "success" and quiet < 1.0, (r, quiet)
        # A socket that never rests costs the bound once.
        n = element("Live prices")
        t0 = time.monotonic()
        r = act({{"type": "input", "id": n, "value": "On"}})
        busy = time.monotonic() - t0
        assert r["status"] == "success" and 1.9 < busy < 4.0, (r, busy)
        print("ok")
    """)


def test_an_answer_after_an_acknowledgement_is_waited_for(run, frame_origins, socket_server):
    # The server acknowledges the change at once and answers 600-700 ms later,
    # past the frames' rest: the page did nothing with the first frame, so
    # its answer is still to come. A set-back with words and a bare one are
    # told; a change only ever acknowledged costs the bound, once; an
    # answer the page draws at once is not waited for beyond it.
    scenario(run, frame_origins, opened(socket_server) + f"""
        cases = [  # label, option, error (None: success), select id, value after, at most seconds
            ("Size", "XL", set_back(who("Size"), "XL", "M", 'the page now shows "XL is sold out"'), "size", "M", 2.5),
            ("Colour", "Red", set_back(who("Colour"), "Red", "Blue"), "color", "Blue", 2.5),
            ("Gift card", "Card", None, "gift", "Card", 3.0),
            ("Gift wrap", "Yes", None, "wrap", "Yes", 1.5),
        ]
        for label, option, error, id, after, most in cases:
            t0 = time.monotonic()
            r = act({{"type": "input", "id": element(label), "value": option}})
            took = time.monotonic() - t0
            if error is None:
                assert r["status"] == "success", (label, r)
            else:
                assert r == {{"status": "error", "tool": "input", "message": error}}, (label, r)
            assert value(id) == after, label
            assert took < most, (label, took)
        print("ok")
    """)

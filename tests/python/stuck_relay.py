"""A DevTools relay for tests: stands between the module and a browser and
makes the page stuck at a chosen command.

The module is given the relay's port. Its HTTP requests are passed on (the
browser's WebSocket address in the answers is rewritten to the relay's), its
WebSocket frames are passed on unchanged both ways. Once armed with a method
(an HTTP GET of /arm/METHOD or /arm/METHOD/SKIP on the relay's port), the
next command of that method (after SKIP of them) sent on a page's session is
held until the page runs an endless run of alerts, started from a connection
of the relay's own (the module is told of the first alert): the renderer
meets the command in that loop, however loaded the machine. Armed with
/arm/METHOD?hold=SECONDS instead, the relay holds that command and every
later one of the module for that long, as a renderer busy with the command
answers nothing before it is done (an HTTP GET of /release on the relay's
port ends the hold at once). Every method the module sends is recorded in
order, with its session; the events the browser sends it are counted by
method (an HTTP GET of /events on the relay's port answers the counts)."""
import json
import re
import socket
import struct
import threading
import time
import urllib.request

from cdp_peek import _recv_exact, _send_text, connect

# Started by a timer, as a page's own script: an evaluation in progress
# would hold up the commands of every session until it ends.
LOOP = "setTimeout(() => { for (;;) alert('again') }, 0); 1"


def _read_frame(sock):
    """(raw bytes of the frame, opcode, unmasked payload)."""
    head = _recv_exact(sock, 2)
    n = head[1] & 0x7F
    ext = b""
    if n == 126:
        ext = _recv_exact(sock, 2)
        n = struct.unpack(">H", ext)[0]
    elif n == 127:
        ext = _recv_exact(sock, 8)
        n = struct.unpack(">Q", ext)[0]
    mask = _recv_exact(sock, 4) if head[1] & 0x80 else b""
    data = _recv_exact(sock, n)
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(data)) if mask and n < 65536 else data
    if mask and n >= 65536:
        payload = None  # a large command is no trigger; no need to read it
    return head + ext + mask + data, head[0] & 0x0F, payload


def _shut(*socks):
    for s in socks:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Relay:
    def __init__(self, browser_port):
        self.browser_port = browser_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.armed = None
        self.skip = 0
        self.hold = None
        self.fired = None  # the method the loop was started at
        self.sent = []  # (method, session id or None, monotonic time), in the order sent
        self.sent_ids = []  # the command id of each of `sent`, in the same order
        self.answered = {}  # command id -> monotonic time its answer reached the module
        self.events = {}  # event method -> how many the browser sent the module
        self.attaching = {}  # command id of an attach -> its target id
        self.targets = {}  # session id -> target id
        self.dialog = threading.Event()  # set when the module is told of an alert
        self.released = threading.Event()  # ends a hold early
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.closed = True
        self.released.set()
        try:
            self.listener.close()
        except OSError:
            pass

    def _accept(self):
        while not self.closed:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                head += chunk
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            verb, path = line.split(" ")[:2]
            if path.startswith("/arm/"):
                path, _, query = path.partition("?hold=")
                method, _, skip = path[len("/arm/"):].partition("/")
                with self.lock:
                    self.armed, self.skip, self.fired = method, int(skip or 0), None
                    self.hold = float(query) if query else None
                    self.released.clear()
                self._answer(conn, b"armed")
            elif path == "/release":
                self.released.set()
                self._answer(conn, b"released")
            elif path == "/events":
                with self.lock:
                    body = json.dumps(self.events).encode()
                self._answer(conn, body)
            elif b"upgrade: websocket" in head.lower():
                self._pipe(conn, head)
                return
            else:
                req = urllib.request.Request(f"http://127.0.0.1:{self.browser_port}{path}", method=verb)
                with urllib.request.urlopen(req, timeout=30) as r:
                    body = r.read()
                body = body.replace(f"127.0.0.1:{self.browser_port}".encode(), f"127.0.0.1:{self.port}".encode())
                self._answer(conn, body)
        except (OSError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _start_loop(self, target):
        """Starts the endless run of alerts in the page `target` from a
        connection of the relay's own, and returns once the module was told
        of its first alert (at most 10 s later)."""
        self.dialog.clear()
        # The connection ends once the timer is set: a second DevTools client
        # on the page would change how its script is stopped.
        sock = connect(self.browser_port, f"/devtools/page/{target}")
        try:
            _send_text(sock, json.dumps({"id": 1, "method": "Runtime.evaluate", "params": {"expression": LOOP}}))
            while json.loads(_read_frame(sock)[2]).get("id") != 1:
                pass
        finally:
            sock.close()
        self.dialog.wait(10)

    @staticmethod
    def _answer(conn, body):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(body) + body)

    def _pipe(self, client, head):
        upstream = socket.create_connection(("127.0.0.1", self.browser_port))
        upstream.sendall(head)
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = upstream.recv(4096)
            if not chunk:
                client.close()
                return
            answer += chunk
        client.sendall(answer)

        def to_browser():
            try:
                while True:
                    raw, op, payload = _read_frame(client)
                    trigger = None
                    if op == 1 and payload is not None:
                        msg = json.loads(payload)
                        method, sid = msg.get("method"), msg.get("sessionId")
                        with self.lock:
                            self.sent.append((method, sid, time.monotonic()))
                            self.sent_ids.append(msg.get("id"))
                            if method == "Target.attachToTarget":
                                self.attaching[msg.get("id")] = msg.get("params", {}).get("targetId")
                            if sid and self.armed == method and self.skip:
                                self.skip -= 1
                            elif sid and self.armed == method:
                                self.armed, self.fired = None, method
                                trigger = self.targets.get(sid)
                    if trigger and self.hold:
                        self.released.wait(self.hold)
                    elif trigger:
                        self._start_loop(trigger)
                    upstream.sendall(raw)
                    if op == 8:
                        return
            except (OSError, ConnectionError, ValueError):
                pass
            finally:
                _shut(upstream, client)

        def to_module():
            try:
                while True:
                    raw, op, payload = _read_frame(upstream)
                    if op == 1 and b'"method":"Page.javascriptDialogOpening"' in payload[:100]:
                        self.dialog.set()
                    if op == 1 and payload.startswith(b'{"method":"'):
                        method = payload[11:payload.find(b'"', 11)].decode("latin-1")
                        with self.lock:
                            self.events[method] = self.events.get(method, 0) + 1
                    if op == 1 and payload.startswith(b'{"id":'):
                        answer_id = re.match(rb'\{"id":(\d+)', payload)
                        if answer_id:
                            with self.lock:
                                self.answered[int(answer_id.group(1))] = time.monotonic()
                    if op == 1 and payload.startswith(b'{"id":') and b'"sessionId"' in payload[:300]:
                        msg = json.loads(payload)
                        with self.lock:
                            target = self.attaching.pop(msg.get("id"), None)
                            if target:
                                self.targets[msg.get("result", {}).get("sessionId")] = target
                    client.sendall(raw)
                    if op == 8:
                        return
            except (OSError, ConnectionError):
                pass
            finally:
                _shut(upstream, client)

        t = threading.Thread(target=to_module, daemon=True)
        t.start()
        to_browser()
        t.join()
        upstream.close()

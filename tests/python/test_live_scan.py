"""BrowserScanner.scan_elements() end to end, against a real headless Chromium
and local pages: statistics line, tree text, element mapping, images,
cross-site frames, occlusion, frontend callback, crash recovery, settle."""
import base64
import json
import os
import re
import socket
import struct
import time
import urllib.parse

import pytest

import quorvel as q

HERE = os.path.dirname(os.path.abspath(__file__))
WEB_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "web")
# The statistics, then what the scan met on the page (a crash, a stopped
# script), when it met anything.
STATS = re.compile(r"^(\d+) interactive, (\d+) ms settle, (\d+) sessions, (\d+) frames skipped, "
                   r"(\d+) occluded, (\d+) noise(?: Note: (.+))?$")


@pytest.fixture(autouse=True)
def web_dir(monkeypatch):
    monkeypatch.setenv("KESTOVA_WEB_DIR", WEB_DIR)


class PageClient:
    """A bare DevTools client on one page target's own WebSocket."""

    def __init__(self, port, target_id):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /devtools/page/{target_id} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert b" 101 " in head.split(b"\r\n")[0]
        self.next_id = 0

    def _recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ConnectionError("closed")
            buf += chunk
        return buf

    def _recv_message(self):
        data = b""
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._recv_exact(8))[0]
            data += self._recv_exact(n)
            if b0 & 0x80:
                return data

    def call(self, method, **params):
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n))
        self.sock.sendall(head + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload)))
        while True:
            msg = json.loads(self._recv_message())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return r["result"].get("value")

    def navigate(self, url):
        self.call("Page.enable")
        self.call("Page.navigate", url=url)
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.evaluate("document.readyState") == "complete" and self.evaluate("location.href") == url:
                return
            time.sleep(0.05)
        raise TimeoutError(url)

    def close(self):
        self.sock.close()


class Live:
    """A scanner bound to the browser's one tab, and a client on that tab."""

    def __init__(self, browser, callback=None):
        self.browser = browser
        self.tab = browser.pages()[0]["id"]
        self.scanner = q.BrowserScanner(port=browser.port, frontend_callback=callback)
        # The first scan binds the browser's one (blank) tab.
        self.scanner.scan_elements()
        assert browser.pages()[0]["id"] == self.tab
        self.page = PageClient(browser.port, self.tab)

    def open(self, url):
        self.page.navigate(url)

    def scan(self):
        stats = self.scanner.scan_elements()
        m = STATS.match(stats)
        assert m, stats
        keys = ("interactive", "settle", "sessions", "skipped", "occluded", "noise")
        out = dict(zip(keys, map(int, m.groups()[:6])))
        out["note"] = m.group(7) or ""
        return out

    def tree(self):
        return self.scanner.get_scan_data()[0]

    def number_of(self, pattern):
        for line in self.tree().split("\n"):
            m = re.match(r"\s*\[(\d+)\] " + pattern, line.strip())
            if m:
                return m.group(1)
        raise AssertionError(f"no line matching {pattern!r} in\n{self.tree()}")


@pytest.fixture
def live_factory(chromium_factory):
    made = []

    def make(flags=(), callback=None):
        lv = Live(chromium_factory(list(flags)), callback)
        made.append(lv)
        return lv

    yield make
    for lv in made:
        lv.page.close()


@pytest.fixture
def live(live_factory):
    return live_factory()


def client_rect(page, selector):
    return page.evaluate(
        f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
        " return [r.x, r.y, r.width, r.height]; })()")


def test_form_page_statistics_tree_and_mapping(live, pages):
    live.open(pages + "/scan_form.html")
    stats = live.scan()
    assert stats["sessions"] == 1 and stats["skipped"] == 0
    tree = live.tree()
    lines = tree.split("\n")
    assert lines[0] == "<element>" and lines[1] == "  [1] <page scrollable>the whole page</page>"
    assert lines[-1] == "</element>"
    n = live.number_of(r'<button type="submit">Sign in</button>')
    assert stats["interactive"] >= int(n)
    mapping = live.scanner.get_elements_mapping()
    assert list(mapping)[0] == "1"
    entry = mapping[n]
    assert list(entry) == ["index", "tag", "role", "name", "line", "rect", "point"]
    assert (entry["index"], entry["tag"], entry["name"]) == (int(n), "button", "Sign in")
    for key, sel in ((n, "#signin"), (live.number_of(r"<a [^>]*href="), "#help")):
        want = client_rect(live.page, sel)
        got = mapping[key]["rect"]
        assert all(abs(a - b) <= 1 for a, b in zip(got, want)), (got, want)
        x, y, w, h = got
        assert mapping[key]["point"] == [x + w / 2, y + h / 2]
    assert live.scanner.current_url == pages + "/scan_form.html"
    assert live.scanner.dpr == 1.0
    assert live.scanner.last_scan_seconds > 0
    tabs = live.scanner.get_scan_data()[2]
    assert "(current) - Sign in form" in tabs


def test_rects_in_css_pixels_at_device_scale_two(live_factory, pages):
    lv = live_factory(["--force-device-scale-factor=2"])
    lv.open(pages + "/scan_form.html")
    lv.scan()
    assert lv.scanner.dpr == 2.0
    n = lv.number_of(r'<button type="submit">Sign in</button>')
    got = lv.scanner.get_elements_mapping()[n]["rect"]
    want = client_rect(lv.page, "#signin")
    assert all(abs(a - b) <= 1 for a, b in zip(got, want)), (got, want)


def jpeg_size(data):
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no frame header")


def test_annotated_image_and_marks_switch(live_factory, pages):
    shots = []
    live = live_factory(callback=shots.append)
    live.open(pages + "/scan_form.html")
    live.scan()
    annotated = base64.b64decode(live.scanner.get_scan_data()[1])
    plain = base64.b64decode(shots[-1])
    assert annotated[:2] == b"\xff\xd8" and annotated != plain
    assert jpeg_size(annotated) == jpeg_size(plain)
    live.scanner.set_marks(False)
    live.scan()
    assert base64.b64decode(live.scanner.get_scan_data()[1]) == base64.b64decode(shots[-1])


def test_frontend_callback_once_per_scan_and_errors_ignored(live_factory, pages):
    calls = []
    live = live_factory(callback=calls.append)
    live.open(pages + "/scan_form.html")
    live.scan()
    live.scan()
    assert len(calls) == 3 and all(type(c) is str for c in calls)

    def boom(image):
        raise ValueError("host failed")

    for cb in (boom, 42):
        scanner = q.BrowserScanner(port=live.browser.port, frontend_callback=cb)
        assert STATS.match(scanner.scan_elements())


def test_modal_overlay_occludes_the_controls_beneath(live, pages):
    live.open(pages + "/scan_modal.html")
    stats = live.scan()
    tree = live.tree()
    assert stats["occluded"] > 0, tree
    assert "Accept</button>" in tree
    assert "Beneath one</button>" not in tree


@pytest.fixture
def other_site_pages(pages):
    """The same pages from "localhost": another site than 127.0.0.1."""
    port = urllib.parse.urlsplit(pages).port
    return f"http://localhost:{port}"


def test_cross_site_frame_is_scanned_in_its_own_session(live_factory, pages, other_site_pages):
    lv = live_factory(["--site-per-process",
                       "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"])
    browser = lv.browser
    child = other_site_pages + "/scan_frame_child.html"
    lv.open(pages + "/scan_frame_host.html?child=" + urllib.parse.quote(child, safe=""))
    deadline = time.time() + 10
    while time.time() < deadline and not any(t.get("type") == "iframe" for t in browser.http("/json/list")):
        time.sleep(0.05)
    stats = lv.scan()
    assert stats["sessions"] >= 2, stats
    lines = lv.tree().split("\n")
    frame_at = lines.index("  <frame>")
    assert re.search(r"\[\d+\] <button>Inner button</button>", "\n".join(lines[frame_at + 1:]))
    inner = lv.number_of(r"<button>Inner button</button>")
    x, y, w, h = lv.scanner.get_elements_mapping()[inner]["rect"]
    # The frame sits at (100, 120) in the host page; its button 8 px in.
    assert abs(x - 108) <= 1 and abs(y - 128) <= 1
    # Scanning again attaches what it needs and finds the same frame.
    assert lv.scan()["sessions"] == stats["sessions"]


def test_frames_of_another_tab_are_neither_attached_nor_counted(live_factory, pages, other_site_pages):
    lv = live_factory(["--site-per-process",
                       "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"])
    browser = lv.browser
    lv.open(pages + "/scan_form.html")
    child = other_site_pages + "/scan_frame_child.html"
    other = browser.new_tab(pages + "/scan_frame_host.html?child=" + urllib.parse.quote(child, safe=""))
    deadline = time.time() + 10
    while time.time() < deadline and not any(t.get("type") == "iframe" for t in browser.http("/json/list")):
        time.sleep(0.05)
    assert any(t.get("type") == "iframe" for t in browser.http("/json/list"))
    for _ in range(2):
        stats = lv.scan()
        assert (stats["sessions"], stats["skipped"]) == (1, 0), stats
        assert "Inner button" not in lv.tree()
    assert lv.scanner.current_url == pages + "/scan_form.html"
    assert other in [t["id"] for t in browser.pages()]


def test_scan_recovers_on_a_new_tab_after_a_renderer_crash(live, pages):
    live.open(pages + "/scan_form.html")
    live.scan()
    before = live.scanner.get_scan_data()
    try:
        live.page.call("Page.crash")
    except (ConnectionError, RuntimeError, OSError):
        pass
    time.sleep(0.5)
    stats = live.scan()
    assert stats["interactive"] >= 1
    assert stats["note"].startswith("the page crashed - its renderer died"), stats
    tabs = [t["id"] for t in live.browser.pages()]
    assert live.tab not in tabs
    assert live.tree() != before[0]
    assert live.scanner.current_url == "about:blank"


def test_requests_that_never_finish_end_the_settle_wait_at_about_three_seconds(live, pages, hanging_server):
    live.open(pages + "/scan_hanging.html?hang=" + urllib.parse.quote(hanging_server, safe=""))
    live.scan()  # enables the network domain on the page session
    t = time.monotonic()
    stats = live.scan()
    took = time.monotonic() - t
    assert 2900 <= stats["settle"] <= 3300, stats
    assert took < 10


def test_quiet_page_settles_in_one_pass(live, pages):
    live.open(pages + "/scan_form.html")
    live.scan()
    assert live.scan()["settle"] < 400


def test_failed_scan_raises_and_keeps_the_scanner_usable(free_port):
    s = q.BrowserScanner(port=free_port)
    for _ in range(2):
        with pytest.raises(q.ScannerError) as e:
            s.scan_elements()
        assert "Connection refused" in str(e.value)
    # Not poisoned: the state still answers, with nothing stored.
    assert s.get_scan_data() == ("", None, "")
    assert s.get_elements_mapping() == {}
    assert s.last_scan_seconds == 0.0


def test_failed_scan_keeps_the_previous_outputs(chromium, pages):
    lv = Live(chromium)
    try:
        lv.open(pages + "/scan_form.html")
        lv.scan()
        before = (lv.scanner.get_scan_data(), lv.scanner.get_elements_mapping(), lv.scanner.last_scan_seconds)
        chromium.stop()
        with pytest.raises(q.ScannerError):
            lv.scanner.scan_elements()
        after = (lv.scanner.get_scan_data(), lv.scanner.get_elements_mapping(), lv.scanner.last_scan_seconds)
        assert after == before
    finally:
        lv.page.close()


def test_bound_tab_is_captured_while_other_tabs_are_in_front(live, pages):
    live.open(pages + "/scan_form.html")
    live.scanner.set_marks(False)
    live.scan()
    for _ in range(3):
        live.browser.new_tab(pages + "/simple.html")
    slowest = 0.0
    images = []
    for i in range(12):
        live.page.evaluate(f"document.body.style.background = {json.dumps('#fdd' if i % 2 else '#dfd')}")
        t = time.monotonic()
        stats = live.scan()
        slowest = max(slowest, time.monotonic() - t)
        assert stats["interactive"] >= 1
        images.append(live.scanner.get_scan_data()[1])
    assert slowest < 5
    assert live.scanner.current_url == pages + "/scan_form.html"
    # Each picture shows the page as it is now, not a frame from before.
    assert all(a != b for a, b in zip(images, images[1:]))


def line_of(tree, ending):
    """The one numbered line ending in `ending`, without its indentation and number."""
    found = [re.sub(r"^\[\d+\] ", "", ln.strip()) for ln in tree.split("\n") if ln.endswith(ending)]
    assert len(found) == 1, (ending, tree)
    return found[0]


ENTER = {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13}


def type_into(page, focus, pieces):
    page.evaluate(focus + ".focus()")
    for piece in pieces:
        if piece is ENTER:
            page.call("Input.dispatchKeyEvent", type="keyDown", text="\r", **ENTER)
            page.call("Input.dispatchKeyEvent", type="keyUp", **ENTER)
        else:
            page.call("Input.insertText", text=piece)


EDITOR = "document.getElementById('editor')"
COMMENT = "document.getElementById('comment')"
SHADOW_NOTES = "document.getElementById('host').shadowRoot.firstChild"


@pytest.mark.parametrize("focus, pieces, line", [
    (COMMENT, [], '<textarea role="textbox" value="">Comment</textarea>'),
    (COMMENT, ["Hello there"], '<textarea role="textbox" value="Hello there">Comment</textarea>'),
    (COMMENT, ["first line", ENTER, "second"], '<textarea role="textbox" value="first line second">Comment</textarea>'),
    (COMMENT, ["x" * 50], '<textarea role="textbox" value="' + "x" * 39 + '…">Comment</textarea>'),
    (EDITOR, [], '<div role="textbox" value="">Editor</div>'),
    (EDITOR, ["Typed words"], '<div role="textbox" value="Typed words">Editor</div>'),
    (EDITOR, ["Typed words", ENTER, "second line"], '<div role="textbox" value="Typed words second line">Editor</div>'),
    (EDITOR, ['say "hi" <now>'], '<div role="textbox" value="say &quot;hi&quot; &lt;now&gt;">Editor</div>'),
    (SHADOW_NOTES, ["In the shadow"], '<div role="textbox" value="In the shadow">Shadow notes</div>'),
])
def test_what_was_typed_shows_in_the_next_tree(live, pages, focus, pieces, line):
    live.open(pages + "/act_form.html")
    type_into(live.page, focus, pieces)
    live.scan()
    assert line_of(live.tree(), line[line.rindex(">", 0, -1) + 1:]) == line


@pytest.mark.parametrize("kind", ["same origin", "another origin", "another site"])
def test_fields_in_frames_carry_their_labels(live, pages, frame_origins, kind):
    base = {"same origin": pages, "another origin": frame_origins["origin"],
            "another site": frame_origins["site"]}[kind]
    live.open(pages + "/act_form.html?origin=" + urllib.parse.quote(base, safe=""))
    deadline = time.time() + 10
    while time.time() < deadline and not live.page.evaluate("Object.keys(cards).length"):
        time.sleep(0.05)
    stats = live.scan()
    # A frame of the same renderer is read with the page; another site's has a session of its own.
    assert stats["sessions"] == (2 if kind == "another site" else 1), stats
    tree = live.tree()
    assert ("  <frame>" in tree.split("\n")) == (kind == "another site"), tree
    for want in ['<input role="textbox" value="">Name on card</input>',
                 '<select role="combobox" value="2026" collapsed>Expiry year</select>',
                 '<input type="checkbox" role="checkbox" value="on">Keep card</input>',
                 '<select role="combobox" value="Jan" collapsed>Month</select>',
                 '<div role="textbox" value="">Card note</div>']:
        assert line_of(tree, want[want.rindex(">", 0, -1) + 1:]) == want, tree


@pytest.mark.parametrize("chosen", [[], ["Bravo"], ["Alpha", "Charlie"]])
def test_chosen_options_are_marked_selected(live, pages, chosen):
    live.open(pages + "/act_list.html")
    live.page.evaluate("for (const o of document.getElementById('sports').options) o.selected = "
                       f"{json.dumps(chosen)}.includes(o.text)")
    live.scan()
    tree = live.tree()
    for name in ("Alpha", "Bravo", "Charlie"):
        want = f"<option selected>{name}</option>" if name in chosen else f"<option>{name}</option>"
        assert line_of(tree, f">{name}</option>") == want, tree

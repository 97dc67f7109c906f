"""Navigation as a model meets it, against a real headless Chromium and a
small local site: a form sent and scanned at once, anchor links and history
moves, a server that never answers, a tab closed by the user while an action
runs, and a blank tab on its way to a page. Each scenario runs in a fresh
interpreter."""
import http.server
import json
import os
import textwrap
import threading
import time
import urllib.parse

import pytest

from browser_fixtures import QUIET_FLAGS
from host_fixtures import run_python
from test_controller_browser import PRELUDE as CONTROLLER_PRELUDE

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(os.path.dirname(os.path.dirname(HERE)), "web")

FORM = """<!doctype html><html><head><title>Search {method}</title></head><body>
<form method="{method}" action="{action}"><input name="q" aria-label="Search"><button>Send</button></form>
</body></html>"""
PAGE = """<!doctype html><html><head><title>{title}</title></head><body><h1>{title}</h1>
<p>Top of {title}.</p><p id="end" style="margin-top:3000px">End of {title}.</p></body></html>"""


class SiteHandler(http.server.BaseHTTPRequestHandler):
    """Form pages, the pages they send to (which count every receipt), and
    plain pages the browser may keep in its back-forward cache."""
    counts = None

    def log_message(self, *args):
        pass

    def _send(self, body, ctype="text/html; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _count(self, key):
        with self.server.lock:
            self.counts[key] = self.counts.get(key, 0) + 1

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/counts":
            with self.server.lock:
                self._send(json.dumps(self.counts), "application/json")
        elif url.path == "/form/get":
            self._send(FORM.format(method="get", action="/results"))
        elif url.path == "/form/post":
            self._send(FORM.format(method="post", action="/order"))
        elif url.path == "/slow":
            time.sleep(2)
            self._send(PAGE.format(title="Page slow"))
        elif url.path == "/streamed":
            # The page commits at once; its load waits for the rest of the body.
            data = PAGE.format(title="Page streamed").encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:60])
            self.wfile.flush()
            time.sleep(2)
            self.wfile.write(data[60:])
        elif url.path == "/endless":
            # Commits at once, and its rows keep coming for longer than any
            # navigation waits.
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(b"<!doctype html><html><head><title>Page endless</title></head><body><h1>Rows</h1>")
            for i in range(90):
                self.wfile.write(f"<p>Row {i}</p>".encode() + b" " * 2048)
                self.wfile.flush()
                time.sleep(0.5)
            self.wfile.write(b"</body></html>")
        elif url.path == "/results":
            q = query.get("q", [""])[0]
            self._count("GET " + q)
            self._send(PAGE.format(title="Results for " + q))
        else:
            self._send(PAGE.format(title="Page " + url.path.strip("/")))

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode()
        q = urllib.parse.parse_qs(body).get("q", [""])[0]
        self._count("POST " + q)
        self._send(PAGE.format(title="Results for " + q))


@pytest.fixture
def site():
    """Base url of the local site, and its receipt counts."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), type("H", (SiteHandler,), {"counts": {}}))
    server.lock = threading.Lock()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


# The controller suite's helpers (scanner `s`, `act`, `ev`, `open_page`,
# `element`), and a few of this suite's own.
PRELUDE = CONTROLLER_PRELUDE + """
import threading, urllib.request
from cdp_peek import evaluate

s.set_cursor(False)

def http(path):
    with urllib.request.urlopen(f"http://127.0.0.1:{PORT}" + path, timeout=10) as r:
        return json.loads(r.read())

def timed(action):
    t0 = time.monotonic()
    r = act(action)
    return r, time.monotonic() - t0

def only_tab():
    tabs = [t for t in http("/json/list") if t["type"] == "page"]
    assert len(tabs) == 1, tabs
    return tabs[0]["id"]
"""


@pytest.fixture
def run(chromium, site):
    def go(code, timeout=240):
        full = f"PORT = {chromium.port}\nSITE = {site!r}\n" + PRELUDE + textwrap.dedent(code)
        r = run_python(full, env={"KESTOVA_WEB_DIR": WEB, "PYTHONPATH": HERE}, timeout=timeout)
        assert r.returncode == 0, r.stdout + r.stderr
        return r.stdout

    return go


@pytest.mark.parametrize("method, send", [("get", "enter"), ("post", "enter"), ("post", "click")])
def test_form_sent_shows_its_results_and_is_sent_once(run, site, method, send):
    out = run(f"""
        lost = []
        for i in range(12):
            open_page(SITE + "/form/{method}")
            r = act({{"type": "input", "id": element("Search"), "value": f"w{{i}}", "enter": {send == "enter"}}})
            assert r["status"] == "success", r
            if {send == "click"}:
                r = act({{"type": "click", "id": element("Send")}})
                assert r["status"] == "success", r
            s.scan_elements()
            want = f"Results for w{{i}}"
            shown = want in s.get_scan_data()[0]
            kept = evaluate(PORT, only_tab(), "document.title") == want
            if not (shown and kept):
                lost.append((i, s.current_url, s.get_scan_data()[0][:200]))
        counts = json.loads(urllib.request.urlopen(SITE + "/counts").read())
        print(json.dumps({{"lost": lost, "counts": counts}}))
    """)
    seen = json.loads(out.strip().splitlines()[-1])
    assert seen["lost"] == [], f"{len(seen['lost'])} of 12 results pages lost: {seen['lost']}"
    assert seen["counts"] == {f"{method.upper()} w{i}": 1 for i in range(12)}, seen["counts"]


def test_anchor_links_and_history_moves_finish_at_once(run):
    run("""
        open_page(SITE + "/one")
        open_page(SITE + "/two")
        moves = [
            ({"type": "update_tab", "value": SITE + "/two#end"}, SITE + "/two#end"),
            ({"type": "navigate_tab", "value": "back"}, SITE + "/two"),
            ({"type": "navigate_tab", "value": "back"}, SITE + "/one"),
            ({"type": "navigate_tab", "value": "forward"}, SITE + "/two"),
            ({"type": "navigate_tab", "value": "forward"}, SITE + "/two#end"),
            ({"type": "update_tab", "value": SITE + "/two#end"}, SITE + "/two#end"),
        ]
        for action, url in moves:
            r, took = timed(action)
            assert r["status"] == "success", r
            assert took < 1.0, (action, took)
            assert evaluate(PORT, only_tab(), "location.href") == url, action
            s.scan_elements()
            assert s.current_url == url.split("#")[0], (action, s.current_url)
        # a tab left after a move from the cache is not waited on when it comes back
        r, took = timed({"type": "navigate_tab", "value": "back"})
        assert r["status"] == "success" and took < 1.0, (r, took)
        assert act({"type": "new_tab", "value": SITE + "/three"})["status"] == "success"
        r, took = timed({"type": "switch_tab", "id": 1})
        assert r["status"] == "success" and took < 1.0, (r, took)
    """)


def test_a_server_that_never_answers_leaves_the_tab_usable(run, hanging_server):
    run(f"""
        open_page(SITE + "/one")
        r, took = timed({{"type": "update_tab", "value": {hanging_server!r}}})
        assert r == {{"status": "error", "tool": "update_tab", "message": "the page did not answer in time"}}, r
        t0 = time.monotonic()
        s.scan_elements()
        took = time.monotonic() - t0
        assert took < 8, took
        assert s.current_url == SITE + "/one" and "Page one" in s.get_scan_data()[0], s.current_url
        r, took = timed({{"type": "update_tab", "value": SITE + "/two"}})
        assert r["status"] == "success" and took < 8, (r, took)
    """, timeout=120)


LOADING_NOTE = ("Note: the page is still loading and did not finish in time, so the next scan shows only what it "
                "has loaded so far; wait a moment and scan again")


def test_a_page_still_loading_when_the_wait_ends_is_said_to_be_loading(run):
    # The page committed, and its load wait ended on its time bound: the
    # answer says it is still loading. One that loads within the wait
    # (streamed over 2 s) is told as loaded.
    run(f"""
        open_page(SITE + "/one")
        r, took = timed({{"type": "update_tab", "value": SITE + "/streamed"}})
        assert r == {{"status": "success", "tool": "update_tab", "url": SITE + "/streamed",
                      "message": "navigated the current tab to " + SITE + "/streamed"}}, r
        r, took = timed({{"type": "update_tab", "value": SITE + "/endless"}})
        assert r == {{"status": "success", "tool": "update_tab", "url": SITE + "/endless",
                      "message": "navigated the current tab to " + SITE + "/endless. " + {LOADING_NOTE!r}}}, r
        assert evaluate(PORT, only_tab(), "document.readyState") == "loading"
        r, took = timed({{"type": "navigate_tab", "value": "reload"}})
        assert r["status"] == "success" and r["message"] == "reloaded " + SITE + "/endless. " + {LOADING_NOTE!r}, r
        r, took = timed({{"type": "update_tab", "value": SITE + "/two"}})
        assert r["status"] == "success" and "Note:" not in r["message"], r
    """, timeout=200)


def test_a_tab_closed_during_an_action_is_reported_as_closed(run):
    run("""
        open_page(SITE + "/one")
        closed = only_tab()
        threading.Timer(0.5, lambda: urllib.request.urlopen(f"http://127.0.0.1:{PORT}/json/close/{closed}")).start()
        r = act({"type": "run_script", "id": 1, "value": "await new Promise(r => setTimeout(r, 4000)); 1"})
        assert r == {"status": "error", "tool": "run_script",
                     "message": "the tab was closed while it was being read"}, r
        s.scan_elements()
        bound = only_tab()
        assert bound != closed
        assert s.tabs() == "[1] about:blank (current) - Kestova", s.tabs()
        assert evaluate(PORT, bound, "document.title") == "Kestova"
    """)


def test_a_blank_tab_leaving_for_a_page_keeps_that_page(run):
    run("""
        bound = only_tab()
        assert evaluate(PORT, bound, "document.title") == "Kestova"
        r = act({"type": "run_script", "id": 1, "value": f"location.href = {SITE + '/slow'!r}; 1"})
        assert r["status"] == "success", r
        s.scan_elements()
        deadline = time.monotonic() + 10
        while evaluate(PORT, bound, "document.title") != "Page slow" and time.monotonic() < deadline:
            time.sleep(0.2)
        s.scan_elements()
        assert s.current_url == SITE + "/slow" and "Page slow" in s.get_scan_data()[0], s.get_scan_data()[0]
    """)


def test_a_tab_closed_during_a_scan_is_left_for_another(run, hanging_server):
    run(f"""
        open_page(SITE + "/one")
        closed = only_tab()
        s.scan_elements()  # the page session now tracks requests
        # Requests that never end hold the scan in its settle wait while the tab goes.
        evaluate(PORT, closed, "setInterval(() => fetch({hanging_server!r}).catch(() => 0), 20); 1")
        threading.Timer(1.0, lambda: urllib.request.urlopen(f"http://127.0.0.1:{{PORT}}/json/close/{{closed}}")).start()
        t0 = time.monotonic()
        s.scan_elements()
        assert time.monotonic() - t0 > 1.0
        bound = only_tab()
        assert bound != closed
        assert s.tabs() == "[1] about:blank (current) - Kestova", s.tabs()
        assert s.current_url == "about:blank", s.current_url
    """)


@pytest.mark.parametrize("page", ["slow", "streamed"], ids=["before-commit", "after-commit"])
def test_a_renderer_lost_during_a_navigation_costs_the_tab_not_the_navigation(chromium_factory, site, page):
    # The page's renderer is ended by pid while the slow page is on its way:
    # of the renderers in the session of the browser this test started, the
    # one started last (the browser keeps no spare one, so that is the page's).
    no_spare = next(f for f in QUIET_FLAGS if f.startswith("--disable-features=")) + ",SpareRendererForSitePerProcess"
    chromium = chromium_factory([no_spare])
    code = f"""
        import signal
        def end_renderer():
            found = []
            for p in os.listdir("/proc"):
                if not p.isdigit():
                    continue
                try:
                    with open(f"/proc/{{p}}/cmdline", "rb") as f:
                        args = f.read()
                    with open(f"/proc/{{p}}/stat") as f:
                        stat = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(stat[3]) == {chromium.pid} and b"--type=renderer" in args and b"webui" not in args:
                    found.append((int(stat[19]), int(p)))
            os.kill(max(found)[1], signal.SIGKILL)
        open_page(SITE + "/one")
        url = SITE + "/{page}"
        threading.Timer(0.7, end_renderer).start()
        r = act({{"type": "update_tab", "value": url}})
        assert r["status"] == "success", r
        assert r["message"].startswith(f"navigated the current tab to {{url}} Note: the page crashed"), r
        s.scan_elements()
        assert s.current_url == url and "Page {page}" in s.get_scan_data()[0], s.get_scan_data()[0]
        assert s.tabs().startswith(f"[1] {{url}} (current)"), s.tabs()
    """
    full = f"import os\nPORT = {chromium.port}\nSITE = {site!r}\n" + PRELUDE + textwrap.dedent(code)
    r = run_python(full, env={"KESTOVA_WEB_DIR": WEB, "PYTHONPATH": HERE}, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr

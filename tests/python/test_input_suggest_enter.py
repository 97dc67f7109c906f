"""Enter on fields whose suggestions come from a server, against a real
headless Chromium: jQuery UI's autocomplete (Debian's, with no ARIA link
from the field to its list) and a list of the page's own with no ARIA at
all, each asking the server 250-300 ms after the last key and drawn once it
answered 300 ms later. Enter waits for what the page drew anew after the
keys, until the requests started from the first key to 0.5 s after the
last are answered and the drawing held still; the answer quotes what the
field holds after Enter and says where that is none of the list's options.
A plain field gets Enter at once. django-tomselect's widget, which asks
its server 600 ms after the last key while its list shows open and empty,
gets Enter on the match of a server slower than a second."""
import http.server
import json
import textwrap
import threading
import time
import urllib.parse

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

CITIES = ["Oslo, Norway", "Oslo, Minnesota", "Lisbon Falls", "Lisbon, Portugal", "Paris, France"]


class _Suggest(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(url.query)
        time.sleep(int(q.get("ms", ["0"])[0]) / 1000)
        if url.path == "/cities":
            # A model search as django-tomselect's view answers it: every
            # city for no text, by name, else those holding the text.
            term = q.get("q", [""])[0].lower()
            found = [{"id": str(i + 1), "name": c} for i, c in enumerate(CITIES) if term in c.lower()]
            body = json.dumps({"results": sorted(found, key=lambda c: c["name"]), "page": 1, "has_more": False})
            body = body.encode()
        else:
            term = q.get("term", [""])[0].lower()
            body = json.dumps([c for c in CITIES if term and c.lower().startswith(term)]).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


@pytest.fixture
def suggest_server():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Suggest)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def test_enter_waits_for_suggestions_a_server_sends(run, frame_origins, suggest_server):
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/suggest_enter.html?slow={suggest_server}")
        s.set_cursor(False)
        s.scan_elements()
        none = ", none of the list's options"
        cases = [  # label, text, what the field holds after Enter, one of the list's options
            ("Port", "Lis", "Lisbon Falls", True),
            ("City", "Oslo", "Oslo, Norway", True),
            ("Town", "Oslo", "Oslo", False),
        ]
        for label, text, held, listed in cases:
            n = element(label)
            r = act({{"type": "input", "id": n, "value": text, "enter": True}})
            want = f'typed into [{{n}}] ({{label}}) and pressed Enter - the field holds "{{held}}" now'
            assert r == {{"status": "success", "tool": "input", "id": n, "value": text, "enter": True,
                         "message": want + ("" if listed else none)}}, (label, r)
            assert ev("document.getElementById('" + label.lower() + "').value") == held
        # A plain field: Enter at once, nothing told.
        ev("$('#town').autocomplete('close'), 0")
        n = element("Plain search")
        t0 = time.monotonic()
        r = act({{"type": "input", "id": n, "value": "Oslo", "enter": True}})
        assert r["message"] == f"typed into [{{n}}] (Plain search) and pressed Enter", r
        assert time.monotonic() - t0 < 1.0
        print("ok")
    """)


def test_enter_waits_for_a_throttled_load(run, frame_origins, suggest_server):
    # django-tomselect's widget reads the text 300 ms after the last key and
    # its load throttle asks the server 300 ms after that, while its list
    # shows open with only its spinner: Enter waits for the match of a
    # server slower than a second as for one that answers in 50 ms, on a
    # site that keeps the spinner still and loads nothing on focus too. A
    # list that stays empty (no city holds the text) costs half a second
    # more, not the bound.
    scenario(run, frame_origins, f"""
        cases = [  # page query, label, text, the select's value after Enter, at most seconds
            ("still=1&preload=0", "City", "Oslo", "2", 4.0),
            ("still=1&preload=0", "Origin", "Oslo", "2", 4.0),
            ("", "City", "Oslo", "2", 4.0),
            ("still=1&preload=0", "Origin", "Zzz", "", 1.8),
        ]
        for query, label, text, want, most in cases:
            open_page(PAGES + "/tom_server.html?server={suggest_server}&" + query)
            s.set_cursor(False)
            s.scan_elements()
            n = element(label)
            t0 = time.monotonic()
            r = act({{"type": "input", "id": n, "value": text, "enter": True}})
            took = time.monotonic() - t0
            assert r["status"] == "success", (query, label, r)
            assert ev(label.lower() + ".getValue()") == want, (query, label, r, ev("chosen"))
            assert took < most, (query, label, took)
        print("ok")
    """)

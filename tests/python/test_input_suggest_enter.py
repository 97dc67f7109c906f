"""Enter on fields whose suggestions come from a server, against a real
headless Chromium: jQuery UI's autocomplete (Debian's, with no ARIA link
from the field to its list) and a list of the page's own with no ARIA at
all, each asking the server 250-300 ms after the last key and drawn once it
answered 300 ms later. Enter waits for what the page drew anew after the
keys, until the requests started from the first key to 0.5 s after the
last are answered and the drawing held still; the answer quotes what the
field holds after Enter and says where that is none of the list's options.
A plain field gets Enter at once."""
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
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        time.sleep(int(q.get("ms", ["0"])[0]) / 1000)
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

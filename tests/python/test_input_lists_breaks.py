"""The input action where a list or a select could mislead its answer,
against a real headless Chromium: a list that shows the previous text's
match before the text's own gets Enter once the match shows; a field that
controls a panel with a selected tab but no active option names no option,
and one beside another field's busy list is not held for it; a select set
back on its placeholder while the page only says something that holds the
option's letters (in a word, in a status line) or after the server refused
the change is refused; and a check whose answer begins at once but whose
verdict comes later is read after the verdict."""
import http.server
import json
import textwrap
import threading
import time
import urllib.parse

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


class _SlowBody(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        body = json.dumps({"taken": q.get("taken", ["0"])[0] == "1"}).encode()
        if q.get("drop"):  # the connection closed with no answer
            self.close_connection = True
            return
        try:
            self.send_response(int(q.get("status", ["200"])[0]))
            self.send_header("Content-Type", "application/json")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(int(q.get("body", ["0"])[0]) / 1000)
            self.wfile.write(body)
        except OSError:
            pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.do_GET()


@pytest.fixture
def slow_body_server():
    """A server that sends its answer's headers (with the query's status) at
    once and its body after the query's ms, or closes the connection with no
    answer."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _SlowBody)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def opened(slow):
    return f"""
open_page(PAGES + "/lists_breaks.html?slow={slow}")
s.set_cursor(False)
who = lambda label: f"[{{element(label)}}] ({{label}})"
def picks():
    return ev("picks.slice()")
"""


def test_enter_names_only_the_match_it_was_pressed_on(run, frame_origins, slow_body_server):
    scenario(run, frame_origins, opened(slow_body_server) + textwrap.dedent("""
        # label, text, option named (None: none), what Enter did, what the
        # field holds after it and whether that is one of the list's options
        cases = [
            # The previous text's match shows first: Enter waits for the text's.
            ("Destination", "Oslo", "Oslo", {"picker": "stale", "chosen": "Oslo"}, "Oslo", True),
            ("Destination", "par", "Paris", {"picker": "stale", "chosen": "Paris"}, "par", False),
            # No option holds the text: Enter still comes, on what the list shows.
            ("Destination", "xyz", "Lisbon", {"picker": "stale", "chosen": "Lisbon"}, "xyz", False),
            # Options that become active on arrow keys only: none is named.
            ("Stopover", "Rom", None, {"picker": "arrow", "chosen": "Rom"}, "Rom", False),
            # A selected tab in the panel the field controls is no option.
            ("Search docs", "proxy", None, {"picker": "docs", "searched": "proxy"}, "proxy", False),
        ]
        wrong = []
        for label, text, option, did, held, listed in cases:
            s.scan_elements()
            n = element(label)
            before = len(picks())
            r = act({"type": "input", "id": n, "value": text, "enter": True})
            want = f"typed into [{n}] ({label}) and pressed Enter" + ("" if option is None else f' on the option "{option}"')
            want += f' - the field holds "{held}" now' + ("" if listed else ", none of the list's options")
            if r.get("message") != want or picks()[before:] != [did]:
                wrong.append((label, text, r, picks()[before:]))
        assert not wrong, wrong
        # A field beside another field's busy list is not held for it.
        s.scan_elements()
        n = element("Trip name")
        before = len(picks())
        r = act({"type": "input", "id": n, "value": "Spring", "enter": True})
        assert r["message"] == f"typed into [{n}] (Trip name) and pressed Enter", r
        got = picks()[before:]
        assert len(got) == 1 and got[0]["picker"] == "trip" and got[0]["gap"] < 600, got
        print("ok")
    """))


def test_a_select_set_back_is_told_with_what_the_page_says(run, frame_origins, slow_body_server):
    scenario(run, frame_origins, opened(slow_body_server) + textwrap.dedent("""
        from test_input_select_menus import set_back
        cases = [  # label, option, what it shows now, what the page shows anew, field, value after
            # Back on the placeholder; the page says "stored" (which holds
            # "red"), or names the option only in its status line.
            ("Add label", "Red", "Add label…", "Sorry, nothing was stored.", "label", ""),
            ("Add status", "Open", "Add status", "Open is not allowed here", "status", ""),
            # The server refused to save it, and the page says so in plain text.
            ("Add colour", "Teal", "Add colour…", "Could not save Teal", "colour", ""),
            ("Add tone", "Navy", "Add tone…", "Could not save Navy", "tone", ""),
            # The plan's check answers at once and declines 400 ms later.
            ("Plan", "Pro", "Free", "Declined", "plan", "free"),
        ]
        wrong = []
        for label, option, back, anew, field, after in cases:
            s.scan_elements()
            r = act({"type": "input", "id": element(label), "value": option})
            message = set_back(who(label), option, back, f'the page now shows "{anew}"')
            if r != {"status": "error", "tool": "input", "message": message} or value(field) != after:
                wrong.append((label, r, value(field)))
        assert not wrong, wrong
        print("ok")
    """))


def test_a_check_is_read_once_its_verdict_came(run, frame_origins, slow_body_server):
    scenario(run, frame_origins, opened(slow_body_server) + textwrap.dedent("""
        r = act({"type": "input", "id": element("Username"), "value": "ada"})
        assert r == {"status": "error", "tool": "input",
                     "message": f'{who("Username")} did not take the text "ada" - it holds "" now'}, r
        print("ok")
    """))

"""A press on an element that did not change since the scan goes ahead,
against a real headless Chromium: a text area in an app whose root holds a
widget's styles in a shadow root, a chip named by its remove mark's text, a
pointer that asks for an address the page stays on (mailto:, an answer of no
content, a download). A press still stops where the element reads otherwise
(Follow now Unfollow) or the pointer sends the page to another document."""
import http.server
import textwrap
import threading

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS

GONE = "is gone - the page changed since the scan"
OTHERWISE = "reads otherwise than when last read: "


@pytest.fixture
def stays_server():
    """A local server answering 204 (no content) at /204 and a download at /download."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self):
            if self.path.startswith("/download"):
                body = b"a,b\n1,2\n"
                self.send_response(200)
                self.send_header("Content-Type", "text/csv")
                self.send_header("Content-Disposition", "attachment; filename=t.csv")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.send_response(204)
                self.end_headers()

        def do_GET(self):
            self.answer()

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length") or 0))
            self.answer()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def scenario(run, code):
    return run(HELPERS.replace("FRAME_ORIGINS", "None") + f"GONE = {GONE!r}\nOTHERWISE = {OTHERWISE!r}\n" + textwrap.dedent(code))


def test_unchanged_fields_and_chips_are_pressed(run):
    scenario(run, """
        open_page(PAGES + "/press_unchanged.html")
        s.set_cursor(False)
        notes = element("Notes")
        for _ in range(2):
            pressed({"type": "input", "id": notes, "value": "hi"}, ["notes=h", "notes=hi"])
            pressed({"type": "click", "id": notes}, [])
            s.scan_elements()
            notes = element("Notes")
        # The chips, named by their words, and their remove marks.
        chips = [int(k) for k, v in s.get_elements_mapping().items() if v.get("name") in ("Networks", "Storage")]
        marks = [int(k) for k, v in s.get_elements_mapping().items() if v.get("name") == "Remove"]
        assert len(chips) == 2 and len(marks) == 2, s.get_elements_mapping()
        pressed({"type": "click", "id": chips[0]}, ["chip:Networks"])
        pressed({"type": "hold_click", "id": chips[1], "time": 0.1}, ["chip:Storage"])
        pressed({"type": "click", "id": marks[1]}, ["remove:Storage"])
        # Buttons that read otherwise since the scan: by their text, by their label (both
        # stand in the box that reads "Follow"; each is told what it reads now).
        follow, star = element("Follow"), element("Follow Ann")
        ev("document.getElementById('follow').textContent = 'Unfollow'")
        ev("document.getElementById('star').setAttribute('aria-label', 'Unfollow Ann')")
        for n, name in ((follow, "Follow"), (star, "Follow Ann")):
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert said.startswith(f"[{n}] ({name}) {OTHERWISE}"), said
        print("ok")
    """)


def test_a_pointer_that_asks_for_an_address_the_page_stays_on(run, stays_server):
    scenario(run, f"""
        import cdp_peek, urllib.request
        port = int(s.port) if not callable(s.port) else int(s.port())
        browser = json.load(urllib.request.urlopen(f"http://127.0.0.1:{{port}}/json/version"))
        cdp_peek.call(port, browser["webSocketDebuggerUrl"].split(str(port), 1)[1],
                      "Browser.setDownloadBehavior", {{"behavior": "deny"}})
        cases = [  # the element, what is logged (None: refused)
            ("Mail the desk", ["mail"]),  # mailto: on hover
            ("Ping", ["ping"]),  # a move sends the page to an address answering 204
            ("Vote", ["vote"]),  # a move submits a form to it
            ("Fetch file", ["fetch"]),  # a move asks for a download
            ("Leave", None),  # a move sends the page to another document
        ]
        wrong = []
        for name, want in cases:
            open_page(PAGES + "/press_stays.html?to={stays_server}")
            s.set_cursor(False)
            n = element(name)
            r = act({{"type": "click", "id": n}})
            time.sleep(0.3)
            if want:
                ok = r["status"] == "success" and ev("window.log ? log.slice() : null") == want
            else:
                ok = r["status"] == "error" and r["message"].startswith(f"[{{n}}] ({{name}}) {{GONE}}")
            if not ok:
                wrong.append((name, r))
        assert not wrong, wrong
        print("ok")
    """)

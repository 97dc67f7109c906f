"""Keys that ask for another document a server is slow to give, against a
real headless Chromium: the request the browser reports before the last
character went in is told at once, though the new document commits only
later; one the last character makes is a success, as a press that loads one
is. Harm cases: a request answered with no content, an address change within
the document, a frame of another site that loads itself anew on its own."""
import http.server
import threading
import time
import urllib.parse

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


@pytest.fixture
def slow_server():
    """A local server answering /slow with a page, /204 with no content and
    /download with a file to keep, each after `ms` milliseconds (at most 5 s)."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            path, _, query = self.path.partition("?")
            ms = int(urllib.parse.parse_qs(query).get("ms", ["0"])[0])
            time.sleep(min(ms, 5000) / 1000)
            # The answer ends with the connection (HTTP/1.0).
            self.send_response(204 if path == "/204" else 200)
            if path == "/download":
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="data.bin"')
                self.end_headers()
                self.wfile.write(b"0123456789")
                return
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            if path == "/slow":
                self.wfile.write(b"<!doctype html><title>Landed</title><p id='landed'>landed</p>")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


# For a scenario: `fresh(label)` opens the page PAGE (its address after
# PAGES, asking the slow server TO) anew and answers the number of the field
# named `label` once the scan holds it; `landed(part)` is True once the tab
# shows the slow server's page with `part` in its address (else the address);
# `away` is the answer that tells a document loaded before the last character.
LOADS = """
        TO = {to!r}
        def fresh(label):
            open_page(PAGES + {page} + TO + "&site=" + FR["site"] + "&origin=" + FR["origin"])
            s.set_cursor(False)
            for _ in range(100):
                if named(label):
                    return named(label)[0]
                time.sleep(0.05)
                s.scan_elements()
            raise AssertionError(label)
        def landed(part):
            for _ in range(100):
                if ev("location.href").startswith(TO + "/slow") and part in ev("location.href"):
                    return True
                time.sleep(0.05)
            return ev("location.href")
        away = lambda n, label, text: (f'[{{n}}] ({{label}}) did not take the text "{{text}}" - the page loaded another '
                                       "document while it went in, before its last character")
"""


def test_a_key_that_asks_for_a_slow_document_is_told(run, frame_origins, slow_server):
    page = f'"/nv_slow.html?to={slow_server}&site=" + FR["site"]'
    on_page(run, frame_origins, page, LOADS.format(to=slow_server, page='"/nv_slow.html?to="') + """
        # The page's document, and a frame's, asked for at the second key:
        # the new one comes only 2.5 s later.
        for label, text, part in (("Second key slow", "hello", "from=second"),
                                  ("Frame second key slow", "hello", None),
                                  ("Site frame own slow", "hello", None),
                                  ("Site frame top slow", "hello", "from=top")):
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": text})
            assert r == {"status": "error", "tool": "input", "message": away(n, label, text)}, (label, r)
            if part:
                assert landed(part) is True, label
        # The last character asks for it: a success, as a press that loads one.
        n = fresh("Five slow")
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Five slow)", r
        assert landed("from=full") is True
        # Harm cases: an answer of no content leaves the page; an address
        # change within the document; a frame of another site that loads
        # itself anew on its own while the keys go in.
        for label, text in (("Second key no content", "hello"), ("Hash field", "hello"),
                            ("Plain field", "a longer text to type")):
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({label})", (label, r)
            got = ev(f"document.querySelector('[aria-label=\\\\'{label}\\\\']').value")
            assert got == text, (label, got)
        print("ok")
    """)

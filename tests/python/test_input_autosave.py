"""The input action on pages that save every key, against a real headless
Chromium and a local server: a save whose answer the page never reads (a
fire-and-forget fetch()) leaves the text typed, as one whose answer it reads,
and how long each input went on after the page's last answer is shown side by
side (bench/bench_autosave.cpp gives the ratio); a page that empties the
field when its check answers, the answer's body coming well after its
headers, is read after that answer, Enter or not."""
import http.server
import json
import textwrap
import threading
import time
import urllib.parse

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

# Three fields: one saved with a fetch() whose answer is never read, one
# saved the same way with its answer read, and a name checked with the
# server, emptied when the answer says it is taken. Each logs when its last
# answer came (the headers for the first, the body read for the others).
PAGE = b"""<!doctype html><html><head><title>Autosave</title></head><body>
<label>Note <input id=note></label>
<label>Read note <input id=read></label>
<label>Username <input id=user></label>
<script>
window.answered = {};
const saved = (id, read) => document.getElementById(id).addEventListener('input', (e) => {
  const body = JSON.stringify({v: e.target.value});
  const save = fetch('/save', {method: 'POST', body});
  (read ? save.then((r) => r.json()) : save).then(() => { answered[id] = performance.now(); });
});
saved('note', false);
saved('read', true);
const user = document.getElementById('user');
user.addEventListener('input', () => {
  const name = user.value;
  fetch('/check?late=' + CHECK_MS + '&name=' + encodeURIComponent(name)).then((r) => r.json()).then((d) => {
    answered.user = performance.now();
    if (d.taken && user.value === name) user.value = '';
  });
});
</script></body></html>"""


class _Saves(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _answer(self, body, content_type, late_ms=0):
        try:
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            # The headers at once, the body `late_ms` later.
            time.sleep(late_ms / 1000)
            self.wfile.write(body)
        except OSError:
            pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/check":
            q = urllib.parse.parse_qs(url.query)
            body = json.dumps({"taken": q.get("name", [""])[0] == "ada"}).encode()
            self._answer(body, "application/json", int(q.get("late", ["0"])[0]))
        else:
            check_ms = urllib.parse.parse_qs(url.query).get("check", ["900"])[0]
            self._answer(PAGE.replace(b"CHECK_MS", check_ms.encode()), "text/html")

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self._answer(b'{"saved":true}', "application/json")


@pytest.fixture
def save_server():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Saves)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def test_a_check_whose_body_comes_late_is_read_after_it(run, frame_origins, save_server):
    # The answer's headers come at once and its body 900 ms later: the page
    # empties the field then, with or without Enter to come.
    scenario(run, frame_origins, f"""
        open_page("{save_server}/autosave?check=900")
        s.set_cursor(False)
        who = f"[{{element('Username')}}] (Username)"
        for enter in (False, True):
            r = act({{"type": "input", "id": element("Username"), "value": "ada", "enter": enter}})
            assert r == {{"status": "error", "tool": "input",
                         "message": f'{{who}} did not take the text "ada" - it holds "" now'}}, (enter, r)
        # A name the check leaves alone holds.
        r = act({{"type": "input", "id": element("Username"), "value": "grace", "enter": True}})
        assert r["status"] == "success" and value("user") == "grace", r
        print("ok")
    """)


@pytest.mark.timed
def test_a_save_whose_answer_is_never_read_leaves_the_text_typed(run, frame_origins, save_server):
    # Both saves are success, the text held. How long each input went on
    # after the page's last answer came, from the page's own clock, is shown
    # for the save never read beside the same save read, in the same run;
    # bench/bench_autosave.cpp gives the ratio.
    out = scenario(run, frame_origins, f"""
        open_page("{save_server}/autosave")
        s.set_cursor(False)
        after = {{"note": [], "read": []}}
        for i in range(5):
            for field, label in (("read", "Read note"), ("note", "Note")):
                r = act({{"type": "input", "id": element(label), "value": f"note {{i}} text"}})
                assert r["status"] == "success" and value(field) == f"note {{i}} text", r
                after[field].append(ev(f"performance.now() - answered.{{field}}"))
        print(f"after the last answer: never read {{sorted(after['note'])[2]:.0f}} ms, "
              f"read {{sorted(after['read'])[2]:.0f}} ms (medians of 5)")
    """)
    print(out)

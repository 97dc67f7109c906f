"""Pages tried against a tab the module is bound to, by someone who did not
write the waits: a large form opened after the module read a page in
several ways, saves whose answers come in several shapes, and navigations
that end in several ways. Each scenario runs in a fresh interpreter against
its own headless Chromium and a small local site."""
import http.server
import json
import os
import textwrap
import threading
import time
import urllib.parse

import pytest

from host_fixtures import run_python
from stuck_relay import Relay
from test_controller_browser import PRELUDE as CONTROLLER_PRELUDE

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(os.path.dirname(os.path.dirname(HERE)), "web")


def form(n):
    rows = "".join(f'<label>Field {i} <input name="f{i}"></label>' for i in range(n))
    return f"<!doctype html><title>Form {n}</title><body><button>Top</button>{rows}</body>"


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, body, ctype="text/html; charset=utf-8", status=200, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        page = self.server.pages.get(url.path)
        if url.path == "/form":
            self._send(form(int(q.get("n", "1000"))))
        elif callable(page):
            page(self, q)
        elif page is not None:
            self._send(page)
        else:
            self._send(f"<!doctype html><title>Page {url.path}</title><h1>Page {url.path}</h1>")

    do_POST = do_GET


def serve(pages):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    server.pages = pages
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


@pytest.fixture
def site():
    pages = {}
    server = serve(pages)
    yield f"http://127.0.0.1:{server.server_address[1]}", pages
    server.shutdown()
    server.server_close()


PRELUDE = CONTROLLER_PRELUDE + """
import urllib.request
from cdp_peek import evaluate, call

def arm(what):
    urllib.request.urlopen(f"http://127.0.0.1:{PORT}/arm/" + what, timeout=10).read()

def release():
    urllib.request.urlopen(f"http://127.0.0.1:{PORT}/release", timeout=10).read()
    time.sleep(1)

s.set_cursor(False)

def http(path):
    with urllib.request.urlopen(f"http://127.0.0.1:{BROWSER}" + path, timeout=10) as r:
        return json.loads(r.read())

def bound_tab():
    tabs = [t for t in http("/json/list") if t["type"] == "page"]
    assert len(tabs) == 1, tabs
    return tabs[0]["id"]
"""


@pytest.fixture
def run(chromium, site):
    """A scenario runner: the module reaches the browser through a relay that
    records every command it sends (tests/python/stuck_relay.py) at PORT;
    the scenario's own looks go to the browser at BROWSER."""
    base, _ = site
    relay = Relay(chromium.port)

    def go(code, timeout=240):
        head = f"PORT = {relay.port}\nBROWSER = {chromium.port}\nSITE = {base!r}\n"
        r = run_python(head + PRELUDE + textwrap.dedent(code), env={"KESTOVA_WEB_DIR": WEB, "PYTHONPATH": HERE},
                       timeout=timeout)
        assert r.returncode == 0, r.stdout + r.stderr
        return r.stdout

    go.relay = relay
    yield go
    relay.close()


GROW = """<!doctype html><title>Grow</title><body><button onclick="this.textContent='Pressed'">Top</button>
<input aria-label="Note"><div id="rows"></div><script>
window.grow = async (n) => {
  const t0 = performance.now();
  const rows = document.getElementById('rows');
  rows.textContent = '';
  for (let i = 0; i < n; i++) {
    const l = document.createElement('label');
    l.textContent = 'Field ' + i + ' ';
    l.appendChild(document.createElement('input'));
    rows.appendChild(l);
  }
  for (let k = 0; k < 3; k++) {
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    rows.firstChild.firstChild.data = 'Field 0 ' + k;
  }
  return performance.now() - t0;
};
</script></body>"""

FRAMES = """<!doctype html><title>Frames</title><body><button>Top</button>
<iframe src="/grow" width=400 height=200></iframe>
<iframe src="OTHER/grow" width=400 height=200></iframe>
<div id="host"></div><script>
document.getElementById('host').attachShadow({mode: 'open'}).innerHTML = '<button>In shadow</button>';
</script><div id="rows"></div><script>GROW_SCRIPT</script></body>"""

GROW_CALL = """
from cdp_peek import call
def grown(tab, n=8000):
    r = call(BROWSER, f"/devtools/page/{tab}", "Runtime.evaluate",
             {"expression": f"grow({n})", "awaitPromise": True, "returnByValue": True}, 60)
    assert "value" in r["result"], r
    return r["result"]["value"]

"""


REDRAWN = """<!doctype html><title>Redrawn</title><body><div id="bar"></div>
<div id="rows"></div><script>
const draw = () => { document.getElementById('bar').innerHTML = '<button onclick="this.title=1">Save</button>'; };
draw();
window.redraw = setInterval(draw, 100);
</script><script>GROW_SCRIPT</script></body>"""

# A button named by its drawn words alone: a click asks the browser its name.
DRAWN_NAME = """<!doctype html><title>Drawn name</title><style>.save::before { content: "Archive" }</style><body>
<button class="save" onclick="this.title=1"></button><div id="rows"></div><script>GROW_SCRIPT</script></body>"""


def grow_page(html):
    script = GROW.split("<script>", 1)[1].split("</script>", 1)[0]
    return html.replace("GROW_SCRIPT", script)


AX_CHECK = GROW_CALL + """
from ax_trace import ax_trace_events

def frame_targets():
    found = [t for t in http("/json/list") if t["type"] == "iframe"]
    assert all("/grow" in t["url"] for t in found), found
    return [t["id"] for t in found]

# The browser's accessibility trace events while the page (and each frame
# given by its script's path from the page, and each frame of its own)
# draws 2,000 rows.
def ax_work(tab, frames=()):
    def grow_all():
        grown(tab, 2000)
        for f in frames:
            call(BROWSER, f"/devtools/page/{tab}", "Runtime.evaluate",
                 {"expression": f"{f}.grow(2000)", "awaitPromise": True, "returnByValue": True}, 60)
        for t in frame_targets():
            grown(t, 2000)
    return len(ax_trace_events(BROWSER, grow_all)[1])
"""


def serve_grow_pages(site):
    base, pages = site
    pages["/grow"] = GROW
    pages["/redrawn"] = grow_page(REDRAWN)
    pages["/drawn-name"] = grow_page(DRAWN_NAME)
    pages["/frames"] = grow_page(FRAMES.replace("OTHER", base.replace("127.0.0.1", "localhost")))


# What the module did on the page before it drew its rows, and the page.
STEPS = {
    "scan": ("/grow", ""),
    "click": ("/grow", 'r = act({"type": "click", "id": element("Top")})'),
    "input": ("/grow", 'r = act({"type": "input", "id": element("Note"), "value": "hello", "enter": False})'),
    "click-redrawn": ("/redrawn", 'r = act({"type": "click", "id": element("Save")})'),
    "click-drawn-name": ("/drawn-name", 'r = act({"type": "click", "id": element("Archive")})'),
    "click-drawn-name-then-scan": ("/drawn-name", 'r = act({"type": "click", "id": element("Archive")}); s.scan_elements()'),
    "frames-scan": ("/frames", ""),
    "frames-click-shadow": ("/frames", 'r = act({"type": "click", "id": element("In shadow")})'),
    # The page leaves the scan's accessibility read unanswered past its time.
    "scan-cut": ("/grow", 'arm("Accessibility.getFullAXTree?hold=300"); s.scan_elements(); release()'),
    "new-tab": (None, 'r = act({"type": "new_tab", "value": SITE + "/grow"}); s.scan_elements()'),
}


@pytest.mark.parametrize("step", list(STEPS))
def test_what_the_module_did_leaves_the_browser_no_accessibility_work(run, site, step):
    serve_grow_pages(site)
    path, code = STEPS[step]
    out = run(AX_CHECK + textwrap.dedent(f"""
        r = {{"status": "success"}}
        if {path!r}:
            open_page(SITE + {path!r})
        {code}
        assert r["status"] == "success", r
        tabs = [t["id"] for t in http("/json/list") if t["type"] == "page"]
        tab = tabs[0]
        frames = ["frames[0]"] if {path!r} == "/frames" else []
        if {path!r} == "/redrawn":
            call(BROWSER, f"/devtools/page/{{tab}}", "Runtime.evaluate", {{"expression": "clearInterval(redraw)"}})
        print(json.dumps({{"work": ax_work(tab, frames)}}))
    """))
    work = json.loads(out.strip().splitlines()[-1])["work"]
    assert work == 0, f"{work} accessibility trace events while the page drew its rows"

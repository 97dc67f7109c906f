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

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.do_GET()


def serve(pages):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    server.pages = pages
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


@pytest.fixture
def site():
    """The site's address and its pages by path; on localhost the same pages
    are another site."""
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


# A code editor: typing into it asks the browser how it edits the area.
CODE = """<!doctype html><title>Code</title><body><button>Top</button>
<div contenteditable="plaintext-only" role="textbox" aria-label="Code">let a = 1</div>
<div id="rows"></div><script>GROW_SCRIPT</script></body>"""


def grow_page(html):
    script = GROW.split("<script>", 1)[1].split("</script>", 1)[0]
    return html.replace("GROW_SCRIPT", script)


AX_CHECK = GROW_CALL + """
from ax_trace import ax_trace_events

def frame_targets():
    found = [t for t in http("/json/list") if t["type"] == "iframe"]
    assert all("/grow" in t["url"] or "/mid" in t["url"] for t in found), found
    return [t["id"] for t in found]

def module_events():
    with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/events", timeout=10) as r:
        return json.loads(r.read())

# While the page (and each frame given by its script's path from the page,
# and each frame of its own) draws 2,000 rows: the browser's accessibility
# trace events, and the events it sent the module, by method.
def work_while_drawn(tab, frames=()):
    def grow_all():
        grown(tab, 2000)
        for f in frames:
            call(BROWSER, f"/devtools/page/{tab}", "Runtime.evaluate",
                 {"expression": f"{f}.grow(2000)", "awaitPromise": True, "returnByValue": True}, 60)
        for t in frame_targets():
            grown(t, 2000)
    before = module_events()
    traced = len(ax_trace_events(BROWSER, grow_all)[1])
    after = module_events()
    return traced, {m: n - before.get(m, 0) for m, n in after.items() if n != before.get(m, 0)}
"""


# A frame of another site holding a frame of the page's own site.
NESTED = """<!doctype html><title>Nested</title><body><button>Top</button>
<iframe src="OTHER/mid" width=500 height=300></iframe><div id="rows"></div><script>GROW_SCRIPT</script></body>"""
MID = """<!doctype html><title>Mid</title><body><button>Middle</button>
<iframe src="THIRD/grow" width=400 height=200></iframe><div id="rows"></div><script>GROW_SCRIPT</script></body>"""


def serve_grow_pages(site):
    base, pages = site
    pages["/nested"] = grow_page(NESTED.replace("OTHER", base.replace("127.0.0.1", "localhost")))
    pages["/mid"] = grow_page(MID.replace("THIRD", base))
    pages["/grow"] = GROW
    pages["/redrawn"] = grow_page(REDRAWN)
    pages["/drawn-name"] = grow_page(DRAWN_NAME)
    pages["/code"] = grow_page(CODE)
    pages["/frames"] = grow_page(FRAMES.replace("OTHER", base.replace("127.0.0.1", "localhost")))


# What the module did on the page before it drew its rows, and the page.
STEPS = {
    "scan": ("/grow", ""),
    "click": ("/grow", 'r = act({"type": "click", "id": element("Top")})'),
    "input": ("/grow", 'r = act({"type": "input", "id": element("Note"), "value": "hello", "enter": False})'),
    "input-code-editor": ("/code", 'r = act({"type": "input", "id": element("Code"), "value": "b", "enter": False})'),
    "click-redrawn": ("/redrawn", 'r = act({"type": "click", "id": element("Save")})'),
    "click-drawn-name": ("/drawn-name", 'r = act({"type": "click", "id": element("Archive")})'),
    "click-drawn-name-then-scan": ("/drawn-name", 'r = act({"type": "click", "id": element("Archive")}); s.scan_elements()'),
    "frames-scan": ("/frames", ""),
    "nested-frames-scan": ("/nested", 'assert "Middle" in s.get_scan_data()[0]'),
    "nested-frames-click": ("/nested", 'r = act({"type": "click", "id": element("Middle")})'),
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
        traced, told = work_while_drawn(tab, frames)
        print(json.dumps({{"traced": traced, "told": told}}))
    """))
    seen = json.loads(out.strip().splitlines()[-1])
    assert seen["traced"] == 0, f"{seen['traced']} accessibility trace events while the page drew its rows"
    assert seen["told"] == {}, f"events the module was sent while the page drew its rows: {seen['told']}"


def slow_body(chunked, status=200, split=1.2):
    """A save answer whose last bytes come `split` s after its first ones."""
    def page(h, q):
        data = json.dumps({"msg": "Saved " + q.get("tag", ""), "pad": "x" * 400}).encode()
        h.send_response(status)
        h.send_header("Content-Type", "application/json")
        h.send_header("Cache-Control", "no-store")
        if chunked:
            h.send_header("Transfer-Encoding", "chunked")
        else:
            h.send_header("Content-Length", str(len(data)))
        h.end_headers()
        cut = len(data) - 40
        for part in (data[:cut], data[cut:]):
            if chunked:
                h.wfile.write(f"{len(part):x}\r\n".encode() + part + b"\r\n")
            else:
                h.wfile.write(part)
            h.wfile.flush()
            if part is data[:cut]:
                time.sleep(float(q.get("late", split)))
        if chunked:
            h.wfile.write(b"0\r\n\r\n")
    return page


def redirect(to):
    def page(h, q):
        h.send_response(302)
        h.send_header("Location", to + "?" + urllib.parse.urlencode(q))
        h.send_header("Content-Length", "0")
        h.end_headers()
    return page


SAVER = """<!doctype html><title>Saver</title><body><button id="save">Save</button><p id="out">Nothing saved</p>
<script>
if (decodeURIComponent(location.search).includes('sw=1')) navigator.serviceWorker.register('/worker.js');
const out = document.getElementById('out');
document.getElementById('save').onclick = async () => {
  const how = new URLSearchParams(location.search).get('how');
  const asked = new URLSearchParams(location.search).get('url');
  const url = asked + (asked.includes('?') ? '&' : '?') + 'tag=' + how;
  if (how === 'xhr') {
    const x = new XMLHttpRequest();
    x.onload = () => { out.textContent = JSON.parse(x.responseText).msg; };
    x.open('GET', url); x.send();
    return;
  }
  const r = await fetch(url);
  if (how === 'later') await new Promise(res => setTimeout(res, 600));
  if (how === 'stream') {
    const reader = r.body.getReader(); let text = '';
    for (;;) { const {done, value} = await reader.read(); if (done) break; text += new TextDecoder().decode(value); }
    out.textContent = JSON.parse(text).msg;
    return;
  }
  out.textContent = (await r.json()).msg;
};
</script></body>"""

# How the page reads its save's answer, and where the answer comes from.
SAVES = {
    "length-body-late": ("json", "/answer/length"),
    "chunked-body-late": ("json", "/answer/chunked"),
    "streamed-read": ("stream", "/answer/length"),
    "redirected": ("json", "/answer/moved"),
    "xhr": ("xhr", "/answer/length"),
    # passed on by the page's service worker
    "service-worker": ("json", "/answer/length?sw=1"),
    # a fresh copy asked of the server, whose 304 lets the cached body stand
    "revalidated": ("json", "/answer/cached"),
}

WORKER = """self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(clients.claim()));
self.addEventListener('fetch', (e) => {
  if (e.request.url.includes('/answer/'))
    e.respondWith(new Promise((r) => setTimeout(r, 600)).then(() => fetch(e.request)));
});"""


def cached_answer(h, q):
    """A save answer the browser keeps; asked again, the server says it stands,
    1.2 s later."""
    if h.headers.get("If-None-Match") == '"one"':
        time.sleep(1.2)
        h.send_response(304)
        h.send_header("ETag", '"one"')
        h.send_header("Cache-Control", "no-cache")
        h.end_headers()
        return
    h._send(json.dumps({"msg": "Saved " + q.get("tag", "")}), "application/json",
            headers=[("ETag", '"one"'), ("Cache-Control", "no-cache")])


# Where the saver is: the page itself, or a frame of the same or another site.
PLACES = {"page": None, "frame": "", "other-site-frame": "OTHER"}
FRAMED = """<!doctype html><title>Framed</title><body><h1>Around</h1>
<iframe src="WHERE" width=600 height=200></iframe></body>"""


@pytest.mark.parametrize("place", list(PLACES))
@pytest.mark.parametrize("case", list(SAVES))
def test_a_scan_after_a_save_shows_what_the_page_wrote_with_its_answer(run, site, case, place, request):
    if (case, place) == ("service-worker", "other-site-frame"):
        request.applymarker(pytest.mark.xfail(strict=False, reason=(
            "the scan's wait reads the requests of the page's own session alone: a frame of another site has a "
            "session of its own, whose requests no wait before a scan sees, so an answer that its worker passes "
            "on after the scan's wait is read before the frame writes it")))
    base, pages = site
    pages["/saver"] = SAVER
    pages["/answer/length"] = slow_body(False)
    pages["/answer/chunked"] = slow_body(True)
    pages["/answer/moved"] = redirect("/answer/length")
    pages["/answer/cached"] = cached_answer
    pages["/worker.js"] = lambda h, q: h._send(WORKER, "text/javascript")
    how, url = SAVES[case]
    saver = f"/saver?how={how}&url={urllib.parse.quote(url)}"
    if PLACES[place] is not None:
        pages["/framed"] = FRAMED.replace("WHERE", PLACES[place].replace("OTHER", base.replace("127.0.0.1", "localhost")) + saver)
        saver = "/framed"
    out = run(f"""
        open_page(SITE + {saver!r})
        if {case!r} == "service-worker" and {saver!r} == "/framed":
            time.sleep(2)  # the frame's worker takes it over
        elif {case!r} == "service-worker":
            deadline = time.monotonic() + 10
            while not ev("!!navigator.serviceWorker.controller") and time.monotonic() < deadline:
                time.sleep(0.1)
            assert ev("!!navigator.serviceWorker.controller")
        if {case!r} == "revalidated":
            ev("fetch('/answer/cached?tag=json').then(r => r.text())")
            time.sleep(0.5)
        r = act({{"type": "click", "id": element("Save")}})
        assert r["status"] == "success", r
        s.scan_elements()
        print(json.dumps({{"tree": s.get_scan_data()[0]}}))
    """)
    tree = json.loads(out.strip().splitlines()[-1])["tree"]
    assert "Saved " + how in tree, tree


def held_image(seconds):
    def page(h, q):
        time.sleep(seconds)
        h._send(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;", "image/gif")
    return page


def no_content(h, q):
    h.send_response(204)
    h.send_header("Content-Length", "0")
    h.end_headers()


def download(h, q):
    h._send(b"a,b\n1,2\n", "text/csv", headers=[("Content-Disposition", 'attachment; filename="rows.csv"')])


def slow_page(h, q):
    time.sleep(2)
    # Kept out of the back-forward cache: going back loads it again.
    h._send("<!doctype html><title>Slow</title><h1>Slow page</h1><script>addEventListener('unload', () => 0)</script>",
            headers=[("Cache-Control", "no-store")])


NAV_PAGES = {
    "/image": '<!doctype html><title>Image</title><h1>Held</h1><img src="/held-image" width=10 height=10>',
    "/held-image": held_image(3),
    "/onload-moves": "<!doctype html><title>Moves</title><body onload=\"location.href='/moved'\"><h1>Moves</h1>",
    "/no-content": no_content,
    "/download": download,
    "/slow": slow_page,
}

# What a navigation answers, as (status, whether the note is given, where the
# tab is after it), for pages that end their load in several ways.
NAVIGATIONS = {
    # its load waits 3 s for an image: waited for, and loaded
    "held-image": ('{"type": "update_tab", "value": SITE + "/image"}', "success", False, "/image"),
    "new-tab-held-image": ('{"type": "new_tab", "value": SITE + "/image"}', "success", False, "/image"),
    "onload-moves-on": ('{"type": "update_tab", "value": SITE + "/onload-moves"}', "success", False, None),
    "no-content": ('{"type": "update_tab", "value": SITE + "/no-content"}', None, False, "/one"),
    "download": ('{"type": "update_tab", "value": SITE + "/download"}', None, False, "/one"),
    "back-to-slow": ('{"type": "navigate_tab", "value": "back"}', "success", False, "/slow"),
    "reload-slow": ('{"type": "navigate_tab", "value": "reload"}', "success", False, "/slow"),
}


@pytest.mark.parametrize("case", list(NAVIGATIONS))
def test_a_navigation_says_still_loading_only_of_a_page_still_loading(run, site, case):
    base, pages = site
    pages.update(NAV_PAGES)
    action, status, noted, where = NAVIGATIONS[case]
    before = {"back-to-slow": ["/slow", "/one"], "reload-slow": ["/slow"]}.get(case, ["/one"])
    out = run(f"""
        for path in {before!r}:
            open_page(SITE + path)
        t0 = time.monotonic()
        r = act({action})
        took = time.monotonic() - t0
        tabs = [t for t in http("/json/list") if t["type"] == "page"]
        tab = ([t for t in tabs if t["url"].endswith({where!r} or "-")] or tabs)[0]["id"]
        print(json.dumps({{"r": r, "took": took, "url": evaluate(BROWSER, tab, "location.pathname"),
                          "state": evaluate(BROWSER, tab, "document.readyState")}}))
    """)
    seen = json.loads(out.strip().splitlines()[-1])
    print(case, seen)
    r = seen["r"]
    if status is not None:
        assert r["status"] == status, seen
    assert ("Note: the page is still loading" in r.get("message", "")) == noted, seen
    if where is not None:
        assert seen["url"] == where, seen


def canonical(h, q):
    """The name as the server writes it, its body `late` s after its headers."""
    rows = [{"row": i, "text": "x" * 40} for i in range(int(q.get("rows", "0")))]
    data = json.dumps({"name": q.get("v", "").upper() + " (checked)", "rows": rows}).encode()
    h.send_response(200)
    h.send_header("Content-Type", "application/json")
    h.send_header("Cache-Control", "no-store")
    if q.get("length") != "none":
        h.send_header("Content-Length", str(len(data)))
    else:
        h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    h.wfile.flush()
    time.sleep(float(q.get("late", "0")))
    h.wfile.write(data if q.get("length") != "none" else f"{len(data):x}\r\n".encode() + data + b"\r\n0\r\n\r\n")
    h.wfile.flush()


# Saves every key and, once its server's answer came, writes the field as the
# server has it.
REWRITER = """<!doctype html><title>Rewriter</title><body><label>Name <input id="name"></label>
<label>Notes <input id="notes"></label><script>
const name = document.getElementById('name');
let timer = null, asked = 0;
name.addEventListener('input', () => {
  if (!location.search.includes('autosave=0')) fetch('/save-key', {method: 'POST', body: name.value});  // answer never read
  clearTimeout(timer);
  const check = async () => {
    const mine = ++asked;
    const r = await fetch('/canonical?' + location.search.slice(1) + '&v=' + encodeURIComponent(name.value));
    const answer = await r.json();
    if (mine === asked) name.value = answer.name;  // the answer to the last key only
  };
  const wait = Number(new URLSearchParams(location.search).get('debounce'));
  if (wait) timer = setTimeout(check, wait); else check();
});
</script></body>"""


# When the page asks for its check (after each key, or once the keys paused
# half a second), how late the check's body comes after its headers and whether its
# length is declared, and whether the page also saves every key.
REWRITES = {
    "check-at-once": (0, 0.2, "yes", 1),
    "check-body-late": (0, 0.8, "yes", 1),
    "check-body-late-chunked": (0, 0.8, "none", 1),
    "check-big-body": (0, 0.2, "yes&rows=80000", 1),
    "check-after-pause": (500, 0.2, "yes", 1),
    "check-after-pause-no-autosave": (500, 0.2, "yes", 0),
}


@pytest.mark.parametrize("case", list(REWRITES))
def test_an_input_whose_field_the_page_writes_with_its_answer_is_read_after_it(run, site, case, request):
    if "after-pause" in case:
        request.applymarker(pytest.mark.xfail(strict=False, reason=(
            "the input waits for the requests the page started by the time its keys were in; a check the page "
            "asks for only once the keys paused starts after that, so the field it writes anew with the check's "
            "answer is read before it")))
    debounce, late, length, autosave = REWRITES[case]
    base, pages = site
    pages["/rewriter"] = REWRITER
    pages["/canonical"] = canonical
    pages["/save-key"] = lambda h, q: h._send("{}", "application/json")
    out = run(f"""
        open_page(SITE + "/rewriter?late={late}&length={length}&debounce={debounce}&autosave={autosave}")
        t0 = time.monotonic()
        r = act({{"type": "input", "id": element("Name"), "value": "alice", "enter": False}})
        took = time.monotonic() - t0
        now = evaluate(BROWSER, bound_tab(), "document.getElementById('name').value")
        time.sleep(2)
        later = evaluate(BROWSER, bound_tab(), "document.getElementById('name').value")
        print(json.dumps({{"r": r, "value": now, "later": later, "took": took}}))
    """)
    seen = json.loads(out.strip().splitlines()[-1])
    print(seen)
    assert seen["value"] == "ALICE (checked)", seen
    assert "ALICE (checked)" in seen["r"]["message"], seen

"""Browser fixtures: a headless Chromium of the test's own and a local page server.

`chromium`: Debian's Chromium, headless, with a fresh profile in a temporary
directory, on a free DevTools port (`--remote-debugging-port=0`, the port read
from the profile's DevToolsActivePort), `--no-sandbox` only when running as
root; ended by its pid. `windowed_chromium`: the same with a window, on an Xvfb
display of the test's own (skipped where Xvfb is missing). `pages`: an HTTP
server on 127.0.0.1 serving tests/python/pages/. `hanging_server`: a loopback
server that never answers.
"""
import functools
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES_DIR = os.path.join(HERE, "pages")
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

# Keep the browser off the network: no background fetches of any kind.
QUIET_FLAGS = [
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
    "--metrics-recording-only",
    "--no-pings",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
]


class Browser:
    def __init__(self, proc, port, profile):
        self.proc = proc
        self.pid = proc.pid
        self.port = port
        self.profile = profile

    def http(self, path, method="GET"):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method)
        with urllib.request.urlopen(req, timeout=10) as r:
            body = r.read().decode("utf-8", "replace")
        try:
            return json.loads(body)
        except ValueError:
            return body

    def pages(self):
        return [t for t in self.http("/json/list") if t.get("type") == "page"]

    def close_all_tabs(self):
        for t in self.pages():
            self.http(f"/json/close/{t['id']}")
        deadline = time.time() + 10
        while self.pages() and time.time() < deadline:
            time.sleep(0.05)

    def new_tab(self, url="about:blank"):
        return self.http("/json/new?" + urllib.request.quote(url, safe=""), method="PUT")["id"]

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.proc.wait(timeout=10)
        # Helper processes of this browser share its process group.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def end_pid(pid):
    """Ends a browser the test started, by its pid, and waits until it has gone."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        for _ in range(200):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def start_chromium(profile, extra=(), display=None):
    """Starts Chromium on a free port with the given fresh profile: headless, or
    with a window on the X display given."""
    mode = ["--headless=new"] if display is None else []
    args = [CHROMIUM, *mode, "--remote-debugging-port=0", f"--user-data-dir={profile}",
            "--window-size=1280,800", *QUIET_FLAGS, *extra]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    args.append("about:blank")
    env = None if display is None else dict(os.environ, DISPLAY=display)
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True, env=env)
    active = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + 30
    port = None
    while time.time() < deadline and proc.poll() is None:
        try:
            with open(active, encoding="utf-8") as f:
                first = f.readline().strip()
            if first.isdigit():
                port = int(first)
                break
        except OSError:
            pass
        time.sleep(0.05)
    b = Browser(proc, port, profile)
    if port is None:
        b.stop()
        raise RuntimeError("Chromium did not publish its DevTools port")
    # Ready when the version endpoint answers and a page is listed.
    while time.time() < deadline:
        try:
            if b.http("/json/version").get("webSocketDebuggerUrl") and b.pages():
                return b
        except OSError:
            pass
        time.sleep(0.05)
    b.stop()
    raise RuntimeError("Chromium's DevTools endpoint never answered")


@pytest.fixture
def chromium_factory():
    """Starts browsers on demand; each ends with the test."""
    started = []
    dirs = []

    def make(extra=(), display=None):
        d = tempfile.mkdtemp(prefix="qv-chromium-")
        dirs.append(d)
        b = start_chromium(d, extra, display)
        started.append(b)
        return b

    yield make
    for b in started:
        b.stop()
    for d in dirs:
        shutil.rmtree(d, ignore_errors=True)


@pytest.fixture
def chromium(chromium_factory):
    """A fresh headless Chromium for one test."""
    return chromium_factory()


@pytest.fixture
def xvfb_display():
    """An X display of the test's own (":N"), served by an Xvfb it ends by its pid."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        pytest.skip("Xvfb is not installed")
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1280x900x24"],
                            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        end_pid(proc.pid)
        proc.wait()
        pytest.skip("Xvfb did not start")
    yield ":" + number.decode().strip()
    end_pid(proc.pid)
    proc.wait()


@pytest.fixture
def windowed_chromium(chromium_factory, xvfb_display):
    """A Chromium with a window on a display of the test's own, whose only tab
    sits in a window opened over DevTools (that window has the focus)."""
    from cdp_peek import call
    b = chromium_factory(display=xvfb_display)
    first = [t["id"] for t in b.pages()]
    browser_path = "/devtools/browser/" + b.http("/json/version")["webSocketDebuggerUrl"].rsplit("/", 1)[1]
    call(b.port, browser_path, "Target.createTarget", {"url": "about:blank", "newWindow": True})
    for t in first:
        b.http(f"/json/close/{t}")
    deadline = time.time() + 10
    while time.time() < deadline and [t["id"] for t in b.pages() if t["id"] in first]:
        time.sleep(0.05)
    return b


# Widget libraries (scripts/setup.sh installs them), served to the pages:
# Debian's under /debian-js/, those PyPI packages bundle as static files
# under a prefix of their own (CodeMirror 6 under /cm6/).
DEBIAN_JS = "/usr/share/javascript"
PYPI_JS = {  # prefix: (package, its static folder)
    "/cm6/": ("django_codemirror6", "static/cm6"),
    "/tom-select/": ("django_tomselect", "static/django_tomselect"),
    "/prose/": ("django_prose_editor", "static/django_prose_editor"),
    "/ckeditor5/": ("django_ckeditor_5", "static/django_ckeditor_5"),
    "/tinymce/": ("tinymce", "static/tinymce"),
    "/editorjs/": ("django_editorjs2", "static/django_editorjs2"),
    "/quill/": ("quillsafe", "static/quillsafe"),
}


def pypi_js_dir(prefix):
    """The folder a PyPI package's static files under `prefix` come from;
    "/nonexistent" when the package is not installed."""
    import importlib.util
    package, folder = PYPI_JS[prefix]
    found = importlib.util.find_spec(package)
    places = list(found.submodule_search_locations or []) if found else []
    return os.path.join(places[0], folder) if places else "/nonexistent"


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def translate_path(self, path):
        for prefix in ("/debian-js/", *PYPI_JS):
            if path.startswith(prefix):
                base = DEBIAN_JS if prefix == "/debian-js/" else pypi_js_dir(prefix)
                rest = urllib.parse.unquote(path.split("?", 1)[0].split("#", 1)[0][len(prefix):])
                full = os.path.normpath(os.path.join(base, rest))
                return full if full.startswith(base + os.sep) else os.path.join(base, "-")
        return super().translate_path(path)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def _serve_pages():
    handler = functools.partial(_QuietHandler, directory=PAGES_DIR)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


@pytest.fixture(scope="session")
def pages():
    """Base url ("http://127.0.0.1:PORT") of a server for tests/python/pages/."""
    server = _serve_pages()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="session")
def frame_origins(pages):
    """Where a page of `pages` finds frames of its own kinds: {"site": the same
    pages on localhost (another site: the frame gets a renderer of its own),
    "origin": the same pages from a second server on 127.0.0.1 (another origin
    of the same site: same renderer, out of the page scripts' reach)}."""
    server = _serve_pages()
    yield {"site": pages.replace("127.0.0.1", "localhost"),
           "origin": f"http://127.0.0.1:{server.server_address[1]}"}
    server.shutdown()
    server.server_close()


@pytest.fixture
def free_port():
    """A loopback port that nothing listens on (bound, then released)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def hanging_server():
    """A loopback HTTP server that accepts requests and never answers them."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(64)
    held = []
    stop = threading.Event()

    def run():
        srv.settimeout(0.2)
        while not stop.is_set():
            try:
                conn, _ = srv.accept()
                held.append(conn)
            except OSError:
                pass

    t = threading.Thread(target=run, daemon=True)
    t.start()
    yield f"http://127.0.0.1:{srv.getsockname()[1]}/poll"
    stop.set()
    t.join()
    for c in held:
        c.close()
    srv.close()

"""BrowserScanner and the browser module functions against a real headless
Chromium. Each scenario runs in a fresh interpreter whose web directory is
the repository's web/ (the web directory is resolved once per process)."""
import json
import shutil
import os
import stat
import textwrap
import time

import pytest

from browser_fixtures import QUIET_FLAGS, end_pid
from host_fixtures import run_python

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(os.path.dirname(os.path.dirname(HERE)), "web")


def run(code, env=None, timeout=120):
    full = {"KESTOVA_WEB_DIR": WEB, "PYTHONPATH": HERE}
    full.update(env or {})
    r = run_python(code, env=full, timeout=timeout)
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


def test_new_scanner_answers_without_a_browser(free_port):
    run(f"""
        import quorvel as q
        s = q.BrowserScanner(port={free_port})
        assert s.get_scan_data() == ("", None, "")
        assert s.dpr == 1.0 and s.application_name == "browser" and s.viewport_rect is None
        assert s.last_scan_seconds == 0.0 and s.get_elements_mapping() == {{}}
        assert s.current_url == "" and s._all_tabs == "" and s.port == {free_port}
        assert s.cursor_to([1, 2, 3]) is False
        assert s.scroll_probe("abc") is None
        try:
            s.set_cursor(1)
        except TypeError:
            pass
        else:
            raise AssertionError("set_cursor(1) accepted")
        s.stop(); s.stop()
    """)


def test_blank_page_functions(tmp_path):
    out = run("""
        import quorvel as q
        assert q.is_blank_page() and q.is_blank_page(None) and q.is_blank_page("")
        assert q.is_blank_page("  about:blank ") and q.is_blank_page("chrome://newtab/")
        assert not q.is_blank_page("about:blank#x") and not q.is_blank_page("https://example.org/")
        print(q.blank_html())
    """)
    with open(os.path.join(WEB, "logo", "logo.html"), encoding="utf-8") as f:
        assert out == " ".join(f.read().split()) + "\n"
    assert "\n" not in out.rstrip("\n")
    out = run("import quorvel as q; print(repr(q.blank_html()))", env={"KESTOVA_WEB_DIR": str(tmp_path)})
    assert out == "''\n"


def test_scanner_session_tabs_cursor_and_bubble(chromium, pages):
    port = chromium.port
    run(f"""
        import time
        import quorvel as q
        from cdp_peek import evaluate
        from browser_fixtures import Browser

        s = q.BrowserScanner(port={port})
        s.start()
        text = s.tabs()
        assert text.startswith("[1] about:blank (current)"), text
        bound = s.bind_tab(1)
        # the blank tab shows the logo page
        assert evaluate({port}, bound, "document.title") == "Kestova"
        assert s.show_blank_page() == ""

        # stable numbers across a close and an open
        import urllib.request, json
        def http(path, method="GET"):
            req = urllib.request.Request(f"http://127.0.0.1:{port}" + path, method=method)
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.read().decode()
        b = json.loads(http("/json/new?{pages}/simple.html%3Fb", "PUT"))["id"]
        time.sleep(0.3)
        assert s.tabs().split("\\n")[1].startswith("[2] {pages}/simple.html?b")
        c = json.loads(http("/json/new?{pages}/simple.html%3Fc", "PUT"))["id"]
        time.sleep(0.3)
        lines = s.tabs().split("\\n")
        assert len(lines) == 3 and lines[1].startswith("[2] {pages}/simple.html?b") and \
            lines[2].startswith("[3] {pages}/simple.html?c"), lines
        http("/json/close/" + b)
        d = json.loads(http("/json/new?{pages}/simple.html%3Fd", "PUT"))["id"]
        time.sleep(0.5)
        lines = s.tabs().split("\\n")
        assert [l[:4] for l in lines] == ["[1] ", "[2] ", "[3] "], lines
        assert "simple.html?c" in lines[1] and "simple.html?d" in lines[2] and "(current)" in lines[0], lines
        try:
            s.bind_tab(0)
        except q.ScannerError as e:
            assert str(e) == "tab numbers start at [1] - there is no tab [0]"
        else:
            raise AssertionError("bind_tab(0) accepted")
        assert s.bind_tab(1) == bound

        # the cursor
        assert s.cursor_to([10, 20, 5, 3]) is True
        assert evaluate({port}, bound, "window.__kestovaCursorAt()") == [12.5, 21.5]
        probe = s.scroll_probe((0, 0, "10", 10))
        assert isinstance(probe, list) and len(probe) == 4, probe
        body_text = evaluate({port}, bound, "document.body.innerText")
        s.cursor_say('say "this" \\n slowly')
        time.sleep(0.6)
        assert evaluate({port}, bound, "document.querySelector('[data-kestova=root]').textContent") == ""
        assert evaluate({port}, bound, "document.body.innerText") == body_text
        assert evaluate({port}, bound, "document.querySelector('[data-kestova=root] canvas').width") > 1
        assert evaluate({port}, bound,
            "getComputedStyle(document.querySelector('[data-kestova=root]')).pointerEvents") == "none"
        s.cursor_press(True); s.cursor_press(False); s.cursor_hide()
        s.set_cursor(False)
        assert s.cursor_to([10, 20, 5, 3]) is False
        s.set_cursor(True)

        # a page tab: the overlay is installed there too, and survives a reconnect
        assert s.bind_tab(2) == c
        assert s.cursor_to([100, 50, 10, 10]) is True
        s.stop()
        assert s.cursor_to([0, 0, 4, 4]) is True
        assert evaluate({port}, c, "window.__kestovaCursorAt()") == [2.0, 2.0]
        assert evaluate({port}, c, "document.querySelectorAll('[data-kestova=root]').length") == 1
    """)


def _wrapper_dir(tmp_path, pidfile):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    extra = " ".join(f"'{f}'" for f in QUIET_FLAGS)
    sandbox = "--no-sandbox" if os.geteuid() == 0 else ""
    script = bindir / "google-chrome"
    script.write_text(f"#!/bin/sh\necho $$ > '{pidfile}'\nexec /usr/bin/chromium {sandbox} {extra} \"$@\"\n")
    script.chmod(0o755)
    return str(bindir)


def test_launch_chrome_launches_then_attaches(tmp_path, free_port):
    pidfile = tmp_path / "pid"
    bindir = _wrapper_dir(tmp_path, pidfile)
    profile = tmp_path / "profiles" / "p1"
    env = {"PATH": bindir + os.pathsep + os.environ.get("PATH", "")}
    try:
        out = run(f"""
            import quorvel as q
            assert q.launch_chrome({free_port}, headless=True, profile_dir={str(profile)!r}) is True
        """, env=env)
        assert out == (f"Created browser profile at {profile}\n"
                       f"Chrome launched on port {free_port} (headless)\n")
        assert stat.S_IMODE(os.stat(profile).st_mode) == 0o700
        with open(profile / "Local State", encoding="utf-8") as f:
            default = json.load(f)["profile"]["info_cache"]["Default"]
        # The browser rewrites the file in its own member order once it runs.
        assert {k: default.get(k) for k in ("name", "is_using_default_name", "avatar_icon",
                                             "is_using_default_avatar")} == {
            "name": "Kestova", "is_using_default_name": False,
            "avatar_icon": "chrome://theme/IDR_PROFILE_AVATAR_31", "is_using_default_avatar": False}
        out = run(f"""
            import quorvel as q
            assert q.launch_chrome(port={free_port}, headless=True, profile_dir={str(profile)!r}) is False
        """, env=env)
        assert out == f"Attached to Chrome already on port {free_port}\n"
    finally:
        if pidfile.exists():
            end_pid(int(pidfile.read_text().strip()))


def test_launch_chrome_refuses_a_profile_in_use(tmp_path, free_port):
    profile = tmp_path / "busy"
    profile.mkdir()
    os.symlink(f"somehost-{os.getpid()}", profile / "SingletonLock")
    r = run_python(f"""
        import quorvel as q
        try:
            q.launch_chrome({free_port}, headless=True, profile_dir={str(profile)!r})
        except q.ScannerError as e:
            print(e)
    """)
    assert r.stdout == (f"another Chrome is already using the profile at {profile} \u2014 close it, "
                        f"or run with a different browser profile\n"), r.stdout + r.stderr


def _stand_in_path(bindir, name, body):
    """PATH with a script called `name` first; the launcher must pick it."""
    script = bindir / name
    script.write_text("#!/bin/sh\n" + body)
    script.chmod(0o755)
    path = str(bindir) + os.pathsep + os.environ.get("PATH", "")
    if name != "google-chrome" and shutil.which("google-chrome", path=path):
        pytest.skip("a google-chrome on PATH comes before the stand-in")
    if any(os.path.exists(p) for p in ("/Applications/Google Chrome.app", "/Applications/Chromium.app",
                                       "/Applications/Brave Browser.app", "/Applications/Microsoft Edge.app")):
        pytest.skip("an installed browser app comes before the stand-in")
    return path


@pytest.mark.skipif(os.geteuid() != 0, reason="the sandbox flag is added only for root")
def test_launch_chrome_as_root_starts_the_browser(tmp_path, free_port):
    # The wrapper passes only quiet flags: the sandbox switch must come from the launcher.
    pidfile = tmp_path / "pid"
    bindir = tmp_path / "bin"
    bindir.mkdir()
    extra = " ".join(f"'{f}'" for f in QUIET_FLAGS)
    path = _stand_in_path(bindir, "chromium",
                          f"echo $$ > '{pidfile}'\nexec /usr/bin/chromium {extra} \"$@\"\n")
    profile = tmp_path / "root-profile"
    try:
        started = time.monotonic()
        out = run(f"""
            import quorvel as q
            assert q.launch_chrome({free_port}, True, {str(profile)!r}) is True
        """, env={"PATH": path})
        assert time.monotonic() - started < 20
        assert out.endswith(f"Chrome launched on port {free_port} (headless)\n"), out
        with open(f"/proc/{int(pidfile.read_text())}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
        assert b"--no-sandbox" in argv, argv
    finally:
        if pidfile.exists():
            end_pid(int(pidfile.read_text().strip()))


@pytest.mark.parametrize("body, expected", [
    ("echo 'stand-in: Missing X server or $DISPLAY' >&2\necho 'stand-in: exiting' >&2\nexit 1\n",
     "\nstand-in: Missing X server or $DISPLAY\nstand-in: exiting"),
    ("exit 3\n", " \u2014 the browser exited without printing anything"),
])
def test_launch_chrome_reports_a_browser_that_exits(tmp_path, free_port, body, expected):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    path = _stand_in_path(bindir, "chromium", "echo stdout-is-not-kept\n" + body)
    profile = tmp_path / "p"
    code = f"""
        import time
        import quorvel as q
        t = time.monotonic()
        try:
            q.launch_chrome({free_port}, True, {str(profile)!r})
        except q.ScannerError as e:
            assert time.monotonic() - t < 10, time.monotonic() - t
            print(repr(str(e)))
        else:
            raise AssertionError("launch_chrome succeeded")
    """
    for _ in range(2):
        out = run(code, env={"PATH": path})
    message = eval(out.strip().split("\n")[-1])
    head = f"Chrome did not open the debug port {free_port}"
    assert message.startswith(head), message
    assert message.endswith(expected), message
    assert "stdout-is-not-kept" not in message
    # Truncated at each launch: the second launch's output only.
    log = (profile / "chrome_stderr.log").read_text()
    assert log.count("stdout") == 0 and log.count("exiting") == (1 if "exiting" in body else 0), log

"""Pages that keep the renderer busy: one that is merely slow is waited for,
and one whose loop starts again after its script was stopped gives way to a
new tab, after which scans and navigations take their usual time. Real
headless Chromium, local pages."""
import os
import subprocess
import sys

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)

STOPPED = "the page stopped responding - a script on it ran without end, so it was stopped"
REPLACED = ("the page stopped responding and stopping its script did not free it, so its tab was closed and "
            "replaced by a new tab - read the fresh <all_tabs> before any other tab action")


@pytest.fixture
def cpu_load():
    """One busy process per CPU for the test's duration (each also ends by itself), ended by pid."""
    busy = "import time\nend = time.monotonic() + 900\nwhile time.monotonic() < end: pass\n"
    procs = [subprocess.Popen([sys.executable, "-c", busy]) for _ in range(os.cpu_count() or 1)]
    yield
    for p in procs:
        p.kill()
        p.wait()


@pytest.mark.parametrize("boot_ms, move", [
    (5000, '{"type": "update_tab", "value": PAGES + "/ctl_other.html"}'),
    (10000, '{"type": "navigate_tab", "value": "back"}'),
], ids=["5s-update_tab", "10s-back"])
def test_a_page_busy_for_seconds_is_waited_for(run, boot_ms, move):
    print(run(f"""
        open_page(PAGES + "/ctl_other.html")
        r = act({{"type": "update_tab", "value": PAGES + "/busy_boot.html?ms={boot_ms}"}})
        assert r["status"] == "success", r
        time.sleep(0.5)  # its boot work is under way
        t0 = time.monotonic()
        r = act({move})
        took = time.monotonic() - t0
        assert r["status"] == "success" and "Note:" not in r["message"], r
        assert took > {boot_ms} / 2000, took
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        assert ev("localStorage.getItem('booted')") == "yes"
        print(f"navigated after {{took:.1f}} s")
    """))


@pytest.mark.parametrize("loop, leave_by", [
    ("setInterval(() => { for (;;) {} }, 10)", "update_tab"),
    ("setInterval(() => { while (true) alert('stuck') }, 10)", "update_tab"),
    ("setInterval(() => { for (;;) {} }, 10)", "scan"),
], ids=["timer-loop-navigate", "alert-loop-navigate", "timer-loop-scan"])
def test_a_loop_that_comes_back_costs_its_tab(run, cpu_load, loop, leave_by):
    print(run(f"""
        STOPPED, REPLACED = {STOPPED!r}, {REPLACED!r}
        open_page(PAGES + "/ctl_actions.html")
        assert act({{"type": "new_tab", "value": PAGES + "/simple.html"}})["status"] == "success"
        assert act({{"type": "switch_tab", "id": 1}})["status"] == "success"
        r = act({{"type": "run_script", "id": 1, "value": {loop!r} + "; 1"}})
        assert r["status"] == "success", r
        time.sleep(0.5)
        t0 = time.monotonic()
        if {leave_by!r} == "update_tab":
            r = act({{"type": "update_tab", "value": PAGES + "/ctl_other.html"}})
            assert r["status"] == "success", r
            left, landed = time.monotonic() - t0, PAGES + "/ctl_other.html"
        else:
            s.scan_elements()
            left, landed = time.monotonic() - t0, "about:blank"
            r = act({{"type": "run_script", "id": 2, "value": "1"}})
        assert REPLACED in r["message"] and STOPPED not in r["message"], r
        t0 = time.monotonic()
        s.scan_elements()
        scan = time.monotonic() - t0
        assert s.current_url == landed
        # The other tab keeps its place; the new one comes after it.
        tabs = s.tabs().split("\\n")
        assert len(tabs) == 2 and tabs[0].startswith("[1] " + PAGES + "/simple.html - "), tabs
        assert tabs[1].startswith(f"[2] {{landed}} (current)"), tabs
        t0 = time.monotonic()
        r = act({{"type": "update_tab", "value": PAGES + "/ctl_actions.html"}})
        nav = time.monotonic() - t0
        assert r["status"] == "success" and "Note:" not in r["message"], r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_actions.html"
        r = act({{"type": "run_script", "id": 2, "value": "Array.isArray(window.log)"}})
        assert r["result"] is True, r
        print(f"left after {{left:.1f}} s, next scan {{scan:.1f}} s, next navigation {{nav:.1f}} s")
        assert scan < 10 and nav < 10, (scan, nav)
    """, timeout=420))

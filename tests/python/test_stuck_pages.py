"""Pages that keep the renderer busy: one that is merely slow is waited for,
one slow to read stays and is scanned without what timed out, and one whose loop starts again after its script was stopped gives way to a
new tab, after which scans and navigations take their usual time; the first
scan of a stuck page ends within about forty seconds, also when the page gets
stuck during the scan, at whichever command; frames of another site stuck in their own loops cost
one slow scan at most, however many they are, and every frame left out is
counted; a browser with a window keeps its window when a stuck tab gives way.
Real Chromium, local pages."""
import os
import subprocess
import sys

import pytest

from types import SimpleNamespace

from stuck_relay import Relay
from test_controller_browser import run, scenario_runner, windowed_run  # noqa: F401  (fixtures)

STOPPED = "the page stopped responding - a script on it ran without end, so it was stopped"
LOST = ("the page lost with that tab was {} - whatever was typed or changed on it is gone, open it again if it is "
        "still needed")
AX_UNREAD = ("the page's accessibility tree could not be read, so the last scan shows its elements without roles, "
             "names or states")
PART_UNREAD = "part of the page could not be read, so the last scan leaves out its elements"
REPLACED = ("the page stopped responding and stopping its script did not free it, so its tab was closed and "
            "replaced by a new tab - read the fresh <all_tabs> before any other tab action")


# Scenario lines: until the ad page has counted n loaded frames, at most 20 s
# (its load event may come first on a loaded machine).
WAIT_FOR_FRAMES = """
        def wait_for_frames(n):
            end = time.monotonic() + 20
            while (ev("window.framesLoaded || 0") or 0) < n:
                assert time.monotonic() < end, "the frames did not load"
                time.sleep(0.1)
"""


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


def test_a_scan_waits_for_a_page_busy_for_ten_seconds(run):
    print(run("""
        open_page(PAGES + "/ctl_other.html")
        r = act({"type": "update_tab", "value": PAGES + "/busy_boot.html?ms=10000"})
        assert r["status"] == "success", r
        time.sleep(0.5)  # its boot work is under way
        t0 = time.monotonic()
        s.scan_elements()
        took = time.monotonic() - t0
        assert s.current_url == PAGES + "/busy_boot.html?ms=10000"
        r = act({"type": "run_script", "id": 1, "value": "localStorage.getItem('booted')"})
        assert r["result"] == "yes" and "Note:" not in r["message"], r
        print(f"scanned after {took:.1f} s")
    """))


@pytest.mark.parametrize("loop, leave_by", [
    ("setInterval(() => { for (;;) {} }, 10)", "update_tab"),
    ("setInterval(() => { while (true) alert('stuck') }, 10)", "update_tab"),
    ("setInterval(() => { for (;;) {} }, 10)", "scan"),
], ids=["timer-loop-navigate", "alert-loop-navigate", "timer-loop-scan"])
def test_a_loop_that_comes_back_costs_its_tab(run, cpu_load, loop, leave_by):
    print(run(f"""
        STOPPED, REPLACED, LOST = {STOPPED!r}, {REPLACED!r}, {LOST!r}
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
        assert LOST.format(PAGES + "/ctl_actions.html") in r["message"], r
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


@pytest.mark.parametrize("host, frames, child_query", [("/scan_frame_host.html", 1, ""),
                                                      ("/silent_ads.html", 4, "?on-message")],
                         ids=["one-frame", "four-ad-frames"])
def test_looping_frames_of_another_site_cost_one_slow_scan_at_most(run, frame_origins, host, frames, child_query):
    # Frames of one other site share a renderer of their own: asked together,
    # any number of them costs one wait of about 10 s, then about 1 s a scan.
    print(run(WAIT_FOR_FRAMES + f"""
        host = PAGES + {host!r} + "?child=" + {frame_origins["site"]!r} + "/loop_frame.html" + {child_query!r}
        open_page(PAGES + "/ctl_other.html")
        r = act({{"type": "update_tab", "value": host}})
        assert r["status"] == "success", r
        if {frames} > 1:
            wait_for_frames({frames})
        time.sleep(0.5)
        took = []
        for _ in range(3):
            t0 = time.monotonic()
            stats = s.scan_elements()
            took.append(time.monotonic() - t0)
            assert ", {frames} frames skipped," in stats, stats
            assert "Outer button" in s.get_scan_data()[0], s.get_scan_data()[0]
            assert s.current_url == host
        r = act({{"type": "run_script", "id": 1, "value": "document.title"}})
        assert r["result"] in ("Frame host", "Ad host") and "Note:" not in r.get("message", ""), r
        t0 = time.monotonic()
        r = act({{"type": "click", "id": element("Outer button")}})
        assert r["status"] == "success", r
        r = act({{"type": "update_tab", "value": PAGES + "/ctl_other.html"}})
        assert r["status"] == "success" and "Note:" not in r["message"], r
        acted = time.monotonic() - t0
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        print("scans took", [round(t, 1) for t in took], f"click and update_tab {{acted:.1f}} s")
        assert took[0] < 18 and took[1] < 3.5 and took[2] < 3.5 and acted < 15, (took, acted)
    """, timeout=600))


@pytest.mark.parametrize("ms", [250, 300, 350])
def test_frames_that_start_looping_after_the_load_are_counted_when_left_out(run, frame_origins, ms):
    # Each of four frames starts its endless loop `ms` after its load: some
    # scans meet it between a frame's questions. Every frame is either in the
    # tree or counted as skipped, and once known to be silent it costs little.
    print(run(WAIT_FOR_FRAMES + f"""
        import urllib.parse
        child = {frame_origins["site"]!r} + "/silent_late_loop.html?ms={ms}"
        host = PAGES + "/silent_ads.html?child=" + urllib.parse.quote(child, safe="")
        r = act({{"type": "update_tab", "value": host}})
        assert r["status"] == "success", r
        wait_for_frames(4)
        took = []
        for _ in range(3):
            t0 = time.monotonic()
            stats = s.scan_elements()
            took.append(time.monotonic() - t0)
            shown = s.get_scan_data()[0].count("Late button")
            skipped = int(stats.split(" frames skipped,")[0].rsplit(" ", 1)[1])
            print(f"{{took[-1]:.1f}} s: {{stats}}; {{shown}} shown")
            assert ", 5 sessions, " in stats and shown + skipped == 4, (stats, shown)
        assert skipped == 4, stats
        assert max(took) < 50 and took[2] < 3.5, took
    """, timeout=600))


@pytest.mark.parametrize("page, loop, notice", [
    ("/ctl_actions.html", "setTimeout(() => { while (true) {} }, 10)", STOPPED),
    ("/ctl_actions.html", "setInterval(() => { for (;;) {} }, 10)", REPLACED),
    ("/ctl_actions.html", "setInterval(() => { while (true) alert('stuck') }, 10)", REPLACED),
    ("/scan_frame_host.html?child=PAGES/loop_frame.html", None, REPLACED),
] + [("/ctl_actions.html", "setTimeout(() => { for (;;) alert('again') }, 10)", STOPPED)] * 3,
    ids=["while-true", "timer-loop", "alert-loop", "same-site-frame-loop", "alert-loop-once-1", "alert-loop-once-2",
         "alert-loop-once-3"])
def test_the_first_scan_of_a_stuck_page_ends_after_one_time_out(run, cpu_load, page, loop, notice):
    first_and_next_scan(run, f"""
        open_page(PAGES + "/ctl_other.html")
        r = act({{"type": "update_tab", "value": PAGES + {page!r}.replace("PAGES", PAGES)}})
        assert r["status"] == "success", r
        if {loop!r}:
            r = act({{"type": "run_script", "id": 1, "value": {loop!r} + "; 1"}})
            assert r["status"] == "success", r
        time.sleep(0.5)
    """, notice)


# The commands a scan sends its page, in order, as "method" or "method/n"
# (the one after n of that method): its question whether the page answers,
# the frame tree, layout metrics, frame attachment and target list, the
# snapshot, the screenshot, the accessibility tree, and the cursor placed
# after the scan (the next scan's question meets that loop).
SCAN_COMMANDS = ["Runtime.evaluate/1", "Page.getFrameTree", "Page.getLayoutMetrics", "Target.setAutoAttach",
                 "Target.getTargets", "DOMSnapshot.captureSnapshot", "Page.captureScreenshot",
                 "Accessibility.getFullAXTree", "Runtime.evaluate/2"]


@pytest.fixture
def relayed_run(chromium, pages, tmp_path):
    """A scenario runner whose module reaches the browser through a relay
    (tests/python/stuck_relay.py); `arm(what)` in the scenario arms it."""
    relay = Relay(chromium.port)
    go = scenario_runner(SimpleNamespace(port=relay.port), pages, tmp_path)

    def run(code, timeout=180):
        return go(f"""
        import urllib.request
        def arm(what):
            urllib.request.urlopen("http://127.0.0.1:{relay.port}/arm/" + what, timeout=10).read()
""" + code, timeout)
    yield run, relay
    relay.close()


@pytest.mark.parametrize("command", SCAN_COMMANDS)
def test_a_page_that_gets_stuck_during_the_scan_is_freed_after_one_time_out(relayed_run, command):
    # The page's alert loop starts just before the command reaches it: the
    # scan ends at that command's time-out, whichever it is. Stopping a run
    # of alerts at times does not free the renderer: its tab gives way.
    run, relay = relayed_run
    first_and_next_scan(run, f"""
        open_page(PAGES + "/ctl_actions.html")
        arm({command!r})
    """, (STOPPED, REPLACED))
    assert relay.fired == command.split("/")[0], relay.fired


# A held command times out after 30 s, and the page is then asked for a
# moment (1 s) whether it answers: held 30.5 s, the page answers that
# question in time; held 31.3 s, it answers it late, while the scan goes on.
@pytest.mark.parametrize("command, hold, left_out, stats", [
    ("Accessibility.getFullAXTree", 30.5, AX_UNREAD, ", 0 frames skipped,"),
    ("Accessibility.getFullAXTree", 31.3, AX_UNREAD, ", 0 frames skipped,"),
    ("DOMSnapshot.captureSnapshot", 30.5, PART_UNREAD, ", 1 frames skipped,"),
], ids=["accessibility-tree", "accessibility-tree-question-answered-late", "snapshot"])
def test_a_page_slow_to_read_stays_and_is_scanned_without_what_timed_out(relayed_run, command, hold, left_out, stats):
    # The renderer of a page of many controls takes longer than a command's
    # time-out to build the answer, and answers everything after it late.
    # Nothing was stopped: the page is not told a script was.
    run, relay = relayed_run
    print(run(f"""
        page = PAGES + "/stuck_big_form.html?n=2000"
        open_page(page)
        r = act({{"type": "input", "id": element("First field"), "value": "typed", "enter": "false"}})
        assert r["status"] == "success", r
        arm({command!r} + "?hold={hold}")
        t0 = time.monotonic()
        first = s.scan_elements()
        took = time.monotonic() - t0
        assert {stats!r} in first, first
        assert s.current_url == page
        r = act({{"type": "run_script", "id": 1, "value": "document.getElementById('first').value"}})
        assert r["result"] == "typed" and {left_out!r} in r["message"], r
        assert "stopped responding" not in r["message"], r
        again = s.scan_elements()
        assert ", 0 frames skipped," in again and "unread" not in again, again
        assert "First field" in s.get_scan_data()[0], s.get_scan_data()[0][:500]
        print(f"slow scan {{took:.1f}} s: {{first}}")
        assert took < 40, took
    """, timeout=300))
    assert relay.fired == command


def first_and_next_scan(run, setup, notice):
    """After the scenario lines `setup` (indented by 8) made the page stuck,
    before or while it is scanned: each of two scans ends after one command
    time-out at most (30 s, and up to 8 s to free the page: under 45 s, where
    two time-outs take 60), the model is told `notice` (or one of a tuple of
    them), and the next scan takes its usual time."""
    notices = notice if isinstance(notice, tuple) else (notice,)
    print(run(setup + f"""
        took = []
        for _ in range(2):
            t0 = time.monotonic()
            s.scan_elements()
            took.append(time.monotonic() - t0)
        r = act({{"type": "run_script", "id": 1, "value": "1"}})
        assert r["status"] == "success" and any(n in r["message"] for n in {notices!r}), r
        t0 = time.monotonic()
        s.scan_elements()
        again = time.monotonic() - t0
        print("scans took", [round(t, 1) for t in took], f"next {{again:.1f}} s")
        assert max(took) < 45 and again < 15, (took, again)
    """, timeout=600))


def test_leaving_a_stuck_tab_of_a_windowed_browser_lands_on_the_address(windowed_run):
    print(windowed_run(f"""
        REPLACED = {REPLACED!r}
        open_page(PAGES + "/ctl_actions.html")
        r = act({{"type": "run_script", "id": 1, "value": "setInterval(() => {{ for (;;) {{}} }}, 10); 1"}})
        assert r["status"] == "success", r
        time.sleep(0.5)
        t0 = time.monotonic()
        r = act({{"type": "update_tab", "value": PAGES + "/ctl_other.html"}})
        took = time.monotonic() - t0
        print(f"update_tab took {{took:.1f}} s: {{r}}")
        assert r["status"] == "success" and REPLACED in r["message"], r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        assert took < 45, took
    """, timeout=600))

"""A late reply to a command that waited out its time-out shows a page that
was busy and is done only when the page answers again: a page that gives one
late reply and then loops again is still freed, within the scan, and told so;
a page that gives it and is done keeps its tab and what was typed on it, and
is told of no stopped script. Real Chromium, local pages, the DevTools relay
of tests/python/stuck_relay.py."""
import json
import time

import pytest

from cdp_peek import _send_text, connect
from stuck_relay import Relay, _read_frame
import test_stuck_pages
from test_stuck_pages import REPLACED, STOPPED, relayed_run  # noqa: F401  (fixtures)


class PausingRelay(Relay):
    """Starts the page's own busyThen(30500, loop) at the armed command
    instead of a run of alerts: the command meets the page busy and is
    answered late, in the page's pause, after which the page loops without
    end (`loop`) or rests."""

    busy_ms = 30500
    loop = True

    def _start_loop(self, target):
        sock = connect(self.browser_port, f"/devtools/page/{target}")
        try:
            expr = f"busyThen({self.busy_ms}, {json.dumps(self.loop)})"
            _send_text(sock, json.dumps({"id": 1, "method": "Runtime.evaluate", "params": {"expression": expr}}))
            while json.loads(_read_frame(sock)[2]).get("id") != 1:
                pass
        finally:
            sock.close()
        time.sleep(0.3)  # its timer has run: the page is busy


@pytest.fixture
def pausing_run(monkeypatch, request):
    """`relayed_run` with a PausingRelay."""
    monkeypatch.setattr(test_stuck_pages, "Relay", PausingRelay)
    return request.getfixturevalue("relayed_run")


# The command meets the page 30.5 s busy: it times out after 30 s and is
# answered in the page's pause, about the time the page is asked whether it
# answers (1 s); then the page loops. Whether that question is answered in
# the pause or not, the page is stuck when the scan judges it.
@pytest.mark.parametrize("command", ["DOMSnapshot.captureSnapshot", "Page.captureScreenshot"])
def test_a_page_that_answers_late_once_and_loops_again_is_freed_in_that_scan(pausing_run, command):
    run, relay = pausing_run
    print(run(f"""
        STOPPED, REPLACED = {STOPPED!r}, {REPLACED!r}
        page = PAGES + "/stuck_pause_then_loop.html"
        open_page(page)
        arm({command!r})
        t0 = time.monotonic()
        try:
            stats = s.scan_elements()
        except Exception as e:
            stats = "failed: " + str(e)
        took = time.monotonic() - t0
        print(f"first scan {{took:.1f}} s: {{stats}}")
        r = act({{"type": "run_script", "id": 1, "value": "1"}})
        assert r["status"] == "success", (r, stats)
        assert STOPPED in r["message"] or REPLACED in r["message"], (r, stats)
        t0 = time.monotonic()
        s.scan_elements()
        again = time.monotonic() - t0
        print(f"next scan {{again:.1f}} s")
        # One command time-out, or two where the page answered the question
        # in its pause, and the freeing: never a third wait.
        assert took < 75 and again < 15, (took, again)
    """, timeout=300))
    assert relay.fired == command


# The same pause, with the page at rest after it: busy, not stuck.
@pytest.mark.parametrize("command", ["DOMSnapshot.captureSnapshot", "Page.captureScreenshot"])
def test_a_page_that_answers_late_once_and_rests_keeps_its_tab(pausing_run, command):
    run, relay = pausing_run
    relay.loop = False
    print(run(f"""
        page = PAGES + "/stuck_pause_then_loop.html"
        open_page(page)
        r = act({{"type": "input", "id": element("Note"), "value": "typed", "enter": "false"}})
        assert r["status"] == "success", r
        arm({command!r})
        t0 = time.monotonic()
        stats = s.scan_elements()
        took = time.monotonic() - t0
        print(f"first scan {{took:.1f}} s: {{stats}}")
        assert s.current_url == page
        r = act({{"type": "run_script", "id": 1, "value": "document.getElementById('note').value"}})
        assert r["result"] == "typed" and "stopped responding" not in r["message"], r
        again = s.scan_elements()
        assert ", 0 frames skipped," in again and "Save note" in s.get_scan_data()[0], again
        assert took < 45, took
    """, timeout=300))
    assert relay.fired == command

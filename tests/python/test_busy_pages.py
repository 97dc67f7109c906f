"""A page that is only busy is waited on, never replaced: a renderer that
stays silent with no dialog opening keeps its tab and what was typed on it,
and the scan answers with what it could read and says the page is still busy;
every call returns within the sum of its waits whichever command the page
leaves unanswered. Real Chromium, local pages, the relay of stuck_relay.py
standing for a renderer that answers nothing."""
import pytest

from test_controller_browser import run, scenario_runner  # noqa: F401  (fixtures)
from test_stuck_pages import relayed_run  # noqa: F401  (fixture)

BUSY = ("the page is still busy and did not answer in time, so the last scan shows only what could be read of it - "
        "the page was left as it is, with whatever was typed on it; wait a moment and scan again")

# Scenario lines: the relay's hold ends.
RELEASE = """
        def release():
            urllib.request.urlopen(RELAY + "/release", timeout=10).read()
"""


def relay_lines(relay):
    return f"""
        RELAY = "http://127.0.0.1:{relay.port}"
        BUSY = {BUSY!r}
""" + RELEASE


# The command the page leaves unanswered, and whether the form's fields are
# still read: the opening question and the commands before the snapshot read
# nothing; a page silent from its accessibility tree on is shown without it.
@pytest.mark.parametrize("command, read", [
    ("Runtime.evaluate/1", False),
    ("Page.getFrameTree", False),
    ("DOMSnapshot.captureSnapshot", False),
    ("Page.captureScreenshot", False),
    ("Accessibility.getFullAXTree", True),
])
def test_a_silent_renderer_with_no_dialog_is_busy_and_keeps_its_tab(relayed_run, command, read):
    run, relay = relayed_run
    print(run(relay_lines(relay) + f"""
        page = PAGES + "/stuck_big_form.html?n=2000"
        open_page(page)
        r = act({{"type": "input", "id": element("First field"), "value": "typed", "enter": "false"}})
        assert r["status"] == "success", r
        arm({command!r} + "?hold=300")
        t0 = time.monotonic()
        stats = s.scan_elements()
        took = time.monotonic() - t0
        release()
        print(f"busy scan {{took:.1f}} s: {{stats}}")
        assert s.current_url == page
        tree = s.get_scan_data()[0]
        assert ("<input" in tree) == {read}, tree[:300]
        assert ("accessibility trees unread" in stats) == {read}, stats
        if not {read}:
            assert stats.startswith("0 interactive,") and ", 1 frames skipped," in stats, stats
        r = act({{"type": "run_script", "id": 1, "value": "document.getElementById('first').value"}})
        assert r["result"] == "typed", r
        assert BUSY in r["message"] and "stopped responding" not in r["message"], r
        assert s.tabs().startswith("[1] " + page + " (current)"), s.tabs()
        again = s.scan_elements()
        assert ", 0 frames skipped," in again and "unread" not in again, again
        assert "First field" in s.get_scan_data()[0], s.get_scan_data()[0][:300]
        assert took < 45, took
    """, timeout=300))
    assert relay.fired == command.split("/")[0], relay.fired


# Every other command kind a scan sends its page (the frame attachment, the
# target list, the layout metrics; the cursor placed after it and the
# screencast are sent without waiting), and those of a click.
SCAN_HELD = ["Page.getLayoutMetrics", "Target.setAutoAttach", "Target.getTargets", "Runtime.evaluate/2"]
CLICK_HELD = ["Runtime.evaluate", "Page.getFrameTree", "Page.createIsolatedWorld", "DOM.resolveNode",
              "Runtime.callFunctionOn", "DOM.getContentQuads", "Page.getLayoutMetrics", "DOM.getNodeForLocation",
              "Input.dispatchMouseEvent", "Runtime.callFunctionOn/1", "Runtime.releaseObjectGroup"]


@pytest.mark.parametrize("call, command", [("scan", c) for c in SCAN_HELD] + [("click", c) for c in CLICK_HELD])
def test_every_call_returns_within_its_bounds_whichever_command_is_held(relayed_run, call, command):
    # The relay holds the command, and every later one, for ten minutes: the
    # call answers within the sum of its own waits (about 40 s), as a value.
    run, relay = relayed_run
    print(run(relay_lines(relay) + f"""
        page = PAGES + "/ctl_actions.html"
        open_page(page)
        target = element("Count clicks")
        arm({command!r} + "?hold=600")
        t0 = time.monotonic()
        if {call!r} == "scan":
            answer = s.scan_elements()
        else:
            answer = act({{"type": "click", "id": target}})
        took = time.monotonic() - t0
        release()
        print(f"{call} held at {command}: {{took:.1f}} s: {{answer}}")
        assert took < 45, took
        if {call!r} == "click":
            assert answer["status"] in ("success", "error"), answer
        # No answer names a DevTools command.
        assert {command.split("/")[0]!r} not in str(answer), answer
        r = act({{"type": "run_script", "id": 1, "value": "location.href"}})
        assert r["result"] == page and "stopped responding" not in r["message"], r
        s.scan_elements()
        assert "Count clicks" in s.get_scan_data()[0]
    """, timeout=300))
    assert relay.fired == command.split("/")[0], relay.fired


STOPPED = "the page stopped responding - a script on it ran without end, so it was stopped"


def test_a_page_silent_for_a_while_with_no_script_running_is_not_told_a_script_was_stopped(relayed_run):
    # The renderer answers nothing for 24 s, as one laying out a form of
    # many thousand controls, then answers everything at once: there was no
    # script to stop, and the page keeps what was typed on it.
    run, relay = relayed_run
    print(run(relay_lines(relay) + """
        STOPPED = %r
        page = PAGES + "/stuck_big_form.html?n=2000"
        open_page(page)
        r = act({"type": "input", "id": element("First field"), "value": "typed", "enter": "false"})
        assert r["status"] == "success", r
        arm("Runtime.evaluate/1?hold=24")
        stats = s.scan_elements()
        release()
        assert STOPPED not in stats and "First field" in s.get_scan_data()[0], stats
        r = act({"type": "run_script", "id": 1, "value": "document.getElementById('first').value"})
        assert r["result"] == "typed" and STOPPED not in r["message"], r
    """ % STOPPED, timeout=300))


def test_the_scan_that_stops_a_script_says_so_and_the_notice_goes_with_its_page(run):
    # A script that runs 35 s is stopped by the scan after its 20 s wait: the
    # scan says so; actions on the other tab are not told, the next one on
    # the page is, once; and notes end their sentences before the next.
    print(run(f"""
        STOPPED = {STOPPED!r}
        open_page(PAGES + "/ctl_actions.html")
        assert act({{"type": "new_tab", "value": PAGES + "/simple.html"}})["status"] == "success"
        assert act({{"type": "switch_tab", "id": 1}})["status"] == "success"
        r = act({{"type": "run_script", "id": 1,
                 "value": "setTimeout(() => {{ const end = Date.now() + 35000; while (Date.now() < end) {{}} }}, 10); 1"}})
        assert r["status"] == "success", r
        time.sleep(0.5)
        stats = s.scan_elements()
        assert stats.endswith(" Note: " + STOPPED), stats
        r = act({{"type": "run_script", "id": 2, "value": "document.title"}})
        assert r["status"] == "success" and "Note:" not in r["message"], r
        r = act({{"type": "run_script", "id": 1, "value": "(alert('hi'), document.title)"}})
        assert r["result"] == "Controller page", r
        assert r["message"] == ("ran in tab [1] Note: " + STOPPED + ". the page opened a JavaScript alert saying "
                                '"hi" and it was accepted'), r
        r = act({{"type": "run_script", "id": 1, "value": "document.title"}})
        assert "Note:" not in r["message"], r
    """, timeout=120))


# A history move or reload whose command the page leaves unanswered says so in
# plain words, naming no DevTools command; the tab stays usable.
@pytest.mark.parametrize("move, command", [("reload", "Page.reload"), ("back", "Page.navigateToHistoryEntry")])
def test_a_history_move_left_unanswered_names_no_command(relayed_run, move, command):
    run, relay = relayed_run
    print(run(relay_lines(relay) + f"""
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ctl_actions.html")
        arm({command!r} + "?hold=12")
        r = act({{"type": "navigate_tab", "value": {move!r}}})
        release()
        assert r == {{"status": "error", "tool": "navigate_tab", "message": "the page did not answer in time"}}, r
        s.scan_elements()
        assert s.get_scan_data()[0], s.get_scan_data()
    """, timeout=120))


# What a page or its script says is its own: words that look like a DevTools
# command in a thrown error or in returned data reach the model unchanged.
@pytest.mark.parametrize("code, field, said", [
    ("throw new Error('Page.reload timed out')", "message", "script error in tab [1]: Error: Page.reload timed out"),
    ("throw new Error('DOM.resolveNode: boom')", "message", "script error in tab [1]: Error: DOM.resolveNode: boom"),
    ("throw 'see Runtime.evaluate -> {\"message\":\"x\"} here'", "message",
     'script error in tab [1]: see Runtime.evaluate -> {"message":"x"} here'),
    ("'Page.navigate timed out'", "result", "Page.navigate timed out"),
])
def test_a_page_s_own_words_that_look_like_a_command_are_kept(run, code, field, said):
    run(f"""
        open_page(PAGES + "/simple.html")
        r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
        assert r[{field!r}] == {said!r}, r
    """)

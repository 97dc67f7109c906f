"""The check before a press, made again once the pointer is there, against a
real headless Chromium: what a page does as the pointer comes over the
element (a cover drawn at once, after a task or in the next frame; the page
or a box scrolled; the element moved, drawn anew or swapped with a sibling;
a child taken out of it or wrapped in a link; a pseudo-element drawn over
it; a label freed from its box) is what the press meets: the page gets the
press, or the answer names what is there now. In the page, in shadow roots,
in frames of every kind, on a pinch-zoomed page and right after the check
scrolled the element in (brk_hover.html, brk_frames.html)."""
import pytest

from browser_fixtures import start_chromium
from test_controller_browser import scenario_runner
from test_press_points import BASE_HELPERS

HELPERS = BASE_HELPERS + """
import cdp_peek, urllib.request
COVERED = " at its click point - close that or scroll it away first"
def page_call(method, params):
    port = int(s.port) if not callable(s.port) else int(s.port())
    page = [p for p in json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
            if p.get("type") == "page" and "/brk_" in p.get("url", "")][0]
    return cdp_peek.call(port, page["webSocketDebuggerUrl"].split(str(port), 1)[1], method, params)
def named(name):
    for k, v in s.get_elements_mapping().items():
        if v.get("name") == name:
            return int(k)
    raise AssertionError(f"no {name!r} in {s.get_elements_mapping()}")
def who(text):
    # "[#Other button]" in an expected text: that element as the answer names it.
    import re
    return re.sub(r"\\[#([^\\]]+)\\]", lambda m: f"[{named(m.group(1))}] ({m.group(1)})", text)
TARGETS = {"field": "Your name", "label": "Accept terms", "strict": "Order details"}
def try_case(url, case, action, want, frame, setup):
    open_page(PAGES + url.replace("ORIGIN", FR["origin"]).replace("SITE", FR["site"]))
    s.set_cursor(False)
    if frame:
        wait_for("window.frames.length === 1 && !!document.querySelector('iframe').contentWindow")
        time.sleep(0.6)
        s.scan_elements()
    if setup == "pinch":
        # The visual viewport zoomed in and moved off the layout viewport's corner.
        page_call("Input.synthesizePinchGesture", {"x": 100, "y": 60, "scaleFactor": 2, "gestureSourceType": "mouse"})
        wait_for("visualViewport.scale > 1.9 && visualViewport.offsetLeft > 10")
        s.scan_elements()
    target = named(next((v for k, v in TARGETS.items() if case.startswith(k)), "Press me"))
    if setup == "away":
        # Out of view: the check scrolls it in first.
        ev("window.scrollTo(0, 1500)")
    # The pointer away, then what it does when it comes over the element.
    page_call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": 2, "y": 2})
    ev("arm()")
    if frame:
        wait_for("armed")
    before = len(log())
    r = act(dict(action, id=target))
    time.sleep(0.25)
    got = log()[before:]
    if isinstance(want, list):
        want = [frame + ":" + w for w in want] if frame else want
        ok = r["status"] == "success" and got == want
    else:
        ok = r["status"] == "error" and who(want) in r["message"] and got == []
    return None if ok else (url, action, want, r.get("status"), r.get("message"), got)
bad = [f for f in (try_case(*c) for c in CASES) if f]
assert not bad, "\\n".join(map(repr, bad))
print("ok")
"""

CLICK = {"type": "click"}
COVERED = " at its click point - close that or scroll it away first"
TIP = '<div> "A tooltip over it"' + COVERED
# case: the action, and what the page logs (a list) or the answer says (a text).
TABLE = {
    "plain": (CLICK, ["press"]),
    "child": ({"type": "click", "times": 2}, ["press", "press"]),
    "restyle": ({"type": "hold_click", "time": 0.1}, ["press"]),
    "cover_now": (CLICK, "is covered by " + TIP),
    "cover_task": ({"type": "hold_click", "time": 0.1}, "is covered by " + TIP),
    "cover_frame": (CLICK, "is covered by " + TIP),
    "scroll_page": (CLICK, "is covered by [#Other button]" + COVERED),
    "scroll_box": (CLICK, "is covered by [#Next item]" + COVERED),
    "move_away": (CLICK, 'is covered by <div> "Press me"' + COVERED),
    "move_under": (CLICK, "is covered by [#Other button]" + COVERED),
    "redraw": (CLICK, ["press"]),
    "redraw_other": (CLICK, 'is gone - the page changed since the scan and <span> "Delete all" is at its place now'),
    "child_out": (CLICK, 'is covered by <span> "Press me"' + COVERED),
    "child_kept": (CLICK, ["press"]),
    "swap_inside": (CLICK, ["press"]),
    "swap_outside": (CLICK, 'is covered by <div> "Sale badge"' + COVERED),
    "pseudo_own": (CLICK, ["press"]),
    "pseudo_cover": (CLICK, "is covered by <div>" + COVERED),
    "strict_plain": (CLICK, ["press"]),
    "strict_wrap": (CLICK, 'is covered by <span> "Order"' + COVERED),
    "field": ({"type": "input", "value": "Ada"}, ["name=A", "name=Ad", "name=Ada"]),
    "field_cover": ({"type": "input", "value": "Ada"}, 'is covered by <div> "Autofill offers"' + COVERED),
    "label_redraw": ({"type": "input", "value": "true"}, ["box=true"]),
    "label_swap": ({"type": "input", "value": "true"}, ["box=true"]),
    "label_freed": ({"type": "input", "value": "true"}, 'is covered by <label> "Accept terms"' + COVERED),
}
IN_FRAMES = ["child", "cover_now", "scroll_page", "scroll_box", "move_under", "redraw", "child_out", "swap_inside",
             "swap_outside", "pseudo_cover", "strict_wrap", "field_cover", "label_freed"]
FEW = ["child", "cover_now", "child_out", "redraw", "strict_wrap", "label_freed"]
# Where: the page's url, the cases tried there, a frame's kind, what is done first.
WHERE = {
    "page": ("/brk_hover.html?case={}", list(TABLE), "", ""),
    "closed shadow root": ("/brk_hover.html?shadow=closed&case={}",
                           [c for c in TABLE if c not in ("redraw", "child_kept")], "", ""),
    "open shadow root": ("/brk_hover.html?shadow=open&case={}", [c for c in FEW if c != "redraw"], "", ""),
    "frame of the page": ("/brk_frames.html?kind=own&case={}", IN_FRAMES, "own", ""),
    "frame of another site": ("/brk_frames.html?kind=site&site=SITE&case={}",
                              [c for c in IN_FRAMES if c != "scroll_page"], "site", ""),
    "frame written in place": ("/brk_frames.html?kind=srcdoc&case={}", FEW, "srcdoc", ""),
    "frame of another origin": ("/brk_frames.html?kind=origin&origin=ORIGIN&case={}", FEW, "origin", ""),
    "pinch-zoomed page": ("/brk_hover.html?case={}", ["plain", "child", "cover_now", "scroll_page", "move_under",
                                                      "child_out", "strict_wrap", "label_freed"], "", "pinch"),
    "page scrolled away": ("/brk_hover.html?case={}", ["child", "cover_now", "scroll_page", "child_out",
                                                       "swap_inside", "label_redraw"], "", "away"),
}


@pytest.fixture(scope="module")
def brk(pages, frame_origins, tmp_path_factory):
    browser = start_chromium(str(tmp_path_factory.mktemp("chromium")))
    go = scenario_runner(browser, pages, tmp_path_factory.mktemp("run"))
    yield lambda cases: go(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)).replace(
        "bad = ", f"CASES = {cases!r}\nbad = "), timeout=300)
    browser.stop()


@pytest.mark.parametrize("where", list(WHERE))
def test_the_press_meets_what_the_pointer_brought(brk, where):
    url, cases, frame, setup = WHERE[where]
    brk([(url.format(c), c, TABLE[c][0], TABLE[c][1], frame, setup) for c in cases])


def test_a_frame_of_another_site_that_scrolls_as_the_pointer_comes_is_not_pressed(brk):
    brk([("/brk_frames.html?kind=site&site=SITE&case=scroll_page", "scroll_page", CLICK, TABLE["scroll_page"][1],
          "site", "")])


def test_a_button_drawn_anew_in_a_shadow_root_is_pressed_as_in_the_page(brk):
    brk([("/brk_hover.html?shadow=closed&case=redraw", "redraw", CLICK, ["press"], "", ""),
         ("/brk_hover.html?shadow=open&case=child_kept", "child_kept", CLICK, ["press"], "", "")])

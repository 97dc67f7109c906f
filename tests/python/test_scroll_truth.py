"""What the scroll action tells the model is what happened, against a real
Chromium: a sideways wheel at the page's edge never takes the tab back
through its history in a browser the module launched, and when a wheel does
take the tab away, the answer says the page left; only the surface that was
scrolled counts as grown; a box scrolled inside a frame of any kind (and on
pages that replace built-ins, or without the web folder's drawing script) is
seen to move; and the wheel turns where the element shows, by three quarters
of the box it scrolls."""
import os
import textwrap
import types

import pytest

from browser_fixtures import CHROMIUM, QUIET_FLAGS
from test_browser_launch_owner import owned  # noqa: F401  (fixture)
from test_browser_scanner import _stand_in_path
from test_controller_browser import run, scenario_runner  # noqa: F401  (fixtures)
from test_press_points import HELPERS as PRESS_HELPERS

HELPERS = PRESS_HELPERS + """
LEFT = ". The tab is on a different page now \\u2014 read the new element_tree before acting."
def form_after_a_sideways_scroll():
    # Two pages in the tab's history, a name typed into the second, then
    # a sideways scroll at its left edge.
    open_page(PAGES + "/simple.html")
    open_page(PAGES + "/scroll_form.html")
    s.set_cursor(False)
    assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
    r = act({"type": "scroll", "id": 1, "direction": "left"})
    time.sleep(0.5)
    return r
"""


def scenario(run, code, frame_origins=None):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + textwrap.dedent(code))


def test_a_browser_the_module_launches_never_swipes_back(tmp_path, free_port, xvfb_display, pages, owned):  # noqa: F811
    # The browser program as users have it, with the test's quiet flags and
    # a window on the test's own display.
    bindir = tmp_path / "bin"
    bindir.mkdir()
    quiet = " ".join(f"'{f}'" for f in QUIET_FLAGS if not f.startswith("--disable-features="))
    path = _stand_in_path(bindir, "chromium", f'exec {CHROMIUM} {quiet} "$@"\n')
    from host_fixtures import run_python
    r = run_python(f"import quorvel as q; assert q.launch_chrome({free_port}, False, {str(owned)!r}) is True",
                   env={"PATH": path, "DISPLAY": xvfb_display}, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    go = scenario_runner(types.SimpleNamespace(port=free_port), pages, tmp_path)
    scenario(go, """
        r = form_after_a_sideways_scroll()
        assert r["moved"] is False and "had NO EFFECT" in r["message"], r
        r = act({"type": "scroll", "id": element("Your name"), "direction": "left"})
        assert r["moved"] is False and "had NO EFFECT" in r["message"], r
        act({"type": "scroll", "id": 1, "direction": "down"})
        time.sleep(0.5)
        assert ev("location.pathname + '|' + document.getElementById('name').value") == "/scroll_form.html|Ada"
        print("ok")
    """)


def test_a_wheel_that_takes_the_tab_away_is_said_to_have_left_the_page(run):
    # The page goes elsewhere on the wheel: the scroll reads no other
    # document as its own. (A sideways wheel at the edge goes to the page
    # with its default action held back: test_scroll_edges.py.)
    scenario(run, """
        open_page(PAGES + "/ps_leave.html")
        s.set_cursor(False)
        r = act({"type": "scroll", "id": 1, "direction": "down"})
        assert ev("location.pathname") == "/simple.html", r
        assert r["status"] == "success" and r["moved"] is None, r
        assert r["message"] == ("scroll down on the page took the tab away from its page, to " + PAGES +
                                "/simple.html" + LEFT), r
        print("ok")
    """)


def test_only_the_scrolled_surface_growing_counts_as_more_content(run):
    scenario(run, """
        open_page(PAGES + "/scroll_ticker.html")
        s.set_cursor(False)
        for target in (1, element("Refresh")) * 3:
            r = act({"type": "scroll", "id": target, "direction": "up"})
            assert r["moved"] is False and "had NO EFFECT" in r["message"], r
        print("ok")
    """)


@pytest.mark.parametrize("variant", ["frames", "hostile frames", "hostile page", "no drawing script"])
def test_a_box_scrolled_in_a_frame_is_seen_to_move(run, frame_origins, variant):
    if variant == "no drawing script":
        os.remove(os.path.join(run.web, "browser", "glow", "glow.js"))
    scenario(run, """
        VARIANT = %r
        if VARIANT == "hostile page":
            open_page(PAGES + "/scroll_panel.html?hostile=1")
            kinds = ["top"]
        else:
            extra = "&hostile=1" if VARIANT == "hostile frames" else ""
            open_page(PAGES + "/scroll_frames.html?site=" + FR["site"] + "&origin=" + FR["origin"] + extra)
            wait_for("document.querySelectorAll('iframe').length === 3")
            time.sleep(1.0)
            s.scan_elements()
            kinds = ["own", "origin", "site"]
        s.set_cursor(False)
        for kind in kinds:
            button = element("Panel button") if kind == "top" else in_frame(kind, "Panel button")
            r = act({"type": "scroll", "id": button, "direction": "down"})
            time.sleep(0.2)
            top = ev(f"tops[{kind!r}] || 0")
            assert top > 0, (kind, r)
            assert r["moved"] is True and "the surface moved" in r["message"], (kind, r)
            # Three quarters of the panel's 120 px, not of the page.
            assert 80 <= top <= 100, (kind, top)
        print("ok")
    """ % variant, frame_origins)


def test_a_list_box_scrolls_by_its_own_size_wherever_its_row_is(run):
    scenario(run, """
        open_page(PAGES + "/scroll_list.html")
        s.set_cursor(False)
        rows = {int(v["name"][4:]): int(k) for k, v in s.get_elements_mapping().items()
                if str(v.get("name", "")).startswith("Row ")}
        assert 30 in rows, rows
        top = lambda: ev("document.getElementById('list').scrollTop")
        # A row below the fold: the wheel turns over the visible part of the box.
        r = act({"type": "scroll", "id": rows[30], "direction": "down"})
        assert r["moved"] is True, r
        first = top()
        assert 100 <= first <= 125, first
        ev("document.getElementById('list').scrollTop = 0")
        # A row in view: the box moves by three quarters of its own 150 px,
        # so the rows it showed at its foot are still in view after it.
        r = act({"type": "scroll", "id": rows[1], "direction": "down"})
        assert r["moved"] is True and 100 <= top() <= 125, (r, top())
        r = act({"type": "scroll", "id": rows[1], "direction": "up"})
        assert r["moved"] is True and top() == 0, (r, top())
        print("ok")
    """)

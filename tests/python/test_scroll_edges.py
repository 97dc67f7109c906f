"""A sideways scroll never arms the browser's swipe back through the tab's
history, against a real Chromium with a window (the test's own, without the
launcher's flags, so the swipe is on): at the edge the wheel is not sent and
the answer says nothing moved; with room left the wheel is cut to that room,
so the surface moves to its edge and no further; and the tab stays on its
page with what was typed."""
import textwrap

from test_controller_browser import run, windowed_run  # noqa: F401  (fixtures)
from test_press_points import HELPERS

EDGES = HELPERS + """
def state():
    return ev("[location.pathname, document.getElementById('name').value, wheels, Math.round(scrollX), "
              "Math.round(document.getElementById('strip').scrollLeft)]")
def scroll(target, direction):
    r = act({"type": "scroll", "id": target, "direction": direction})
    assert r["status"] == "success", r
    time.sleep(0.3)
    return r
NO_EFFECT = "had NO EFFECT"
"""


def scenario(run, code):
    return run(EDGES.replace("FRAME_ORIGINS", "None") + textwrap.dedent(code))


def test_a_sideways_scroll_at_the_edge_sends_no_wheel_and_the_tab_stays(windowed_run):
    scenario(windowed_run, """
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_wide.html")
        s.set_cursor(False)
        strip = element("Strip button")
        assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
        # At the left edge, the page and the strip in it: no wheel, nothing moved.
        for target in (1, strip, 1):
            r = scroll(target, "left")
            assert r["moved"] is False and NO_EFFECT in r["message"], r
            assert state() == ["/ps_wide.html", "Ada", 0, 0, 0], (target, state())
        # The next pointer actions leave the tab where it is.
        r = scroll(1, "up")
        assert r["moved"] is False, r
        assert act({"type": "click", "id": element("Send")})["status"] == "success"
        time.sleep(0.5)
        assert state()[:2] == ["/ps_wide.html", "Ada"], state()
        print("ok")
    """)


def test_a_sideways_scroll_with_room_moves_to_the_edge_and_no_further(windowed_run):
    scenario(windowed_run, """
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_wide.html")
        s.set_cursor(False)
        strip = element("Strip button")
        assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
        ev("scrollTo(100, 0)")
        r = scroll(1, "left")
        assert r["moved"] is True and "the surface moved" in r["message"], r
        assert state()[:2] + state()[3:] == ["/ps_wide.html", "Ada", 0, 0], state()
        # The strip moves on its own, by its room back, and the page stays.
        r = scroll(strip, "right")
        assert r["moved"] is True and state()[4] > 0, (r, state())
        r = scroll(strip, "left")
        assert r["moved"] is True and state()[3:] == [0, 0], (r, state())
        r = scroll(strip, "left")
        assert r["moved"] is False and NO_EFFECT in r["message"], r
        assert act({"type": "click", "id": element("Send")})["status"] == "success"
        scroll(1, "down")
        time.sleep(0.5)
        assert state()[:2] == ["/ps_wide.html", "Ada"], state()
        print("ok")
    """)


def test_a_headless_sideways_scroll_still_sends_its_wheel(run):
    # No swipe there: a page that takes the wheel itself still gets it at the edge.
    scenario(run, """
        open_page(PAGES + "/ps_wide.html")
        s.set_cursor(False)
        r = scroll(1, "left")
        assert r["moved"] is False and NO_EFFECT in r["message"], r
        assert state()[2] == 1, state()
        print("ok")
    """)

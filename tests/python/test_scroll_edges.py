"""A sideways scroll never arms the browser's swipe back through the tab's
history, against a real Chromium, with a window or without (the test's own,
without the launcher's flags, so the swipe is on): at the edge the wheel is
still sent, its default action held back, and the answer says nothing moved
unless something under the wheel did; with room left the wheel is cut to
that room, so the surface moves to its edge and no further; and the tab
stays on its page with what was typed. A page scroll is measured on what
moves under the wheel: an app's own main area, an inner area that hands the
wheel on to the document, the document itself, a frame filling the page
(one of another origin, which the look cannot read, leaves the move
unknown and gets no sideways wheel at the edge)."""
import textwrap

import pytest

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


@pytest.mark.parametrize("browser", ["run", "windowed_run"])
def test_a_sideways_scroll_at_the_edge_sends_its_wheel_and_the_tab_stays(request, browser):
    # Neither browser was started with the swipe switched off: the wheel
    # still reaches the page, and the tab stays where it is.
    scenario(request.getfixturevalue(browser), """
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_wide.html")
        s.set_cursor(False)
        strip = element("Strip button")
        assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
        # At the left edge, the page and the strip in it: the wheel is sent, nothing moved.
        for wheels, target in enumerate((1, strip, 1), start=1):
            r = scroll(target, "left")
            assert r["moved"] is False and NO_EFFECT in r["message"], r
            assert state() == ["/ps_wide.html", "Ada", wheels, 0, 0], (target, state())
        # The next pointer actions leave the tab where it is.
        r = scroll(1, "up")
        assert r["moved"] is False, r
        assert act({"type": "click", "id": element("Send")})["status"] == "success"
        time.sleep(0.5)
        assert state()[:2] == ["/ps_wide.html", "Ada"], state()
        print("ok")
    """)


TIMELINE = """
    def lane():
        return ev("[location.pathname, document.getElementById('name').value, offset]")
    open_page(PAGES + "/simple.html")
    for query in ("", "?prevent=1"):
        open_page(PAGES + "/ps_timeline.html" + query)
        s.set_cursor(False)
        assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
        item, held = element("Timeline"), element("Held")
        cases = [
            # (element, direction, moved, the timeline's offset after; None: further than before)
            (item, "left", False, 0),
            (item, "right", True, 960),
            (item, "right", True, 1920),
            (item, "left", True, 960),
            (item, "down", True, None),
            (held, "left", False, None),
            (held, "right", False, None),
            (held, "down", False, None),
            (1, "left", False, None),
            (1, "right", False, None),
        ]
        before = 0
        for target, direction, moved, offset in cases:
            r = scroll(target, direction)
            assert r["moved"] is moved, (query, target, direction, r)
            assert (NO_EFFECT in r["message"]) is not moved, r
            now = lane()
            assert now[:2] == ["/ps_timeline.html", "Ada"], (query, target, direction, now)
            if offset is not None:
                assert now[2] == offset, (query, target, direction, now)
            else:
                assert (now[2] > before) if moved else (now[2] == before), (query, target, direction, now)
            before = now[2]
        assert act({"type": "click", "id": element("Send")})["status"] == "success"
        scroll(1, "down")
        time.sleep(0.5)
        assert lane()[:2] == ["/ps_timeline.html", "Ada"], lane()
    print("ok")
"""


@pytest.mark.parametrize("browser", ["run", "windowed_run"])
def test_a_timeline_that_moves_by_the_wheel_gets_it_and_is_seen_to_move(request, browser):
    # Its own handler moves it (passively, or preventing the default); a
    # lane that takes the wheel and moves nothing, and the page at its
    # edges, are said not to move; the tab never leaves.
    scenario(request.getfixturevalue(browser), TIMELINE)


PAGE_NO_EFFECT = ("scroll {0} on the page had NO EFFECT - nothing moved. That surface is already at its end going "
                  "{0}. Do NOT repeat this scroll: it will do nothing again. Try the other direction, or scroll an "
                  "[id] inside a different region of the page.")
PAGE_MOVED = ("scrolled {0} on the page - the surface moved. Re-read the element_tree: ids are re-assigned on every "
              "scan and the visible elements have changed.")


def test_a_page_scroll_is_measured_where_the_wheel_turns(run):
    scenario(run, f"""
        NO, MOVED = {PAGE_NO_EFFECT!r}, {PAGE_MOVED!r}
        def at(code):
            return ev(f"Math.round({{code}})")
        # The app's full-height main area scrolls under the wheel; the document never does.
        open_page(PAGES + "/ps_app.html")
        s.set_cursor(False)
        r = scroll(1, "down")
        assert r["moved"] is True and r["message"] == MOVED.format("down"), r
        assert at("document.getElementById('main').scrollTop") > 0
        r = scroll(1, "up")
        assert r["moved"] is True and at("document.getElementById('main').scrollTop") == 0, r
        r = scroll(1, "up")
        assert r["moved"] is False and r["message"] == NO.format("up"), r
        ev("document.getElementById('main').scrollTop = 1e6")
        r = scroll(1, "down")
        assert r["moved"] is False and r["message"] == NO.format("down"), r
        # An inner area at its end under the wheel hands it on to the document.
        open_page(PAGES + "/ps_chain.html")
        s.set_cursor(False)
        ev("document.getElementById('inner').scrollTop = 1e6")
        r = scroll(1, "down")
        assert r["moved"] is True and r["message"] == MOVED.format("down") and at("scrollY") > 0, r
        # The document itself under the wheel, as documents scroll, to its end.
        ev("scrollTo(0, 900)")
        r = scroll(1, "down")
        assert r["moved"] is True and at("scrollY") > 900, r
        ev("scrollTo(0, 1e6)")
        r = scroll(1, "down")
        assert r["moved"] is False and r["message"] == NO.format("down"), r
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


@pytest.mark.parametrize("page", ["ps_still.html", "ps_still.html?big=1", "ps_ticker.html"])
def test_a_page_where_nothing_scrolls_is_still_said_not_to_move(run, page):
    # Under the wheel, a card that lifts on hover, a spinner and a sliding
    # strip; or a strip the page's script moves on every frame.
    scenario(run, f"""
        NO = {PAGE_NO_EFFECT!r}
        open_page(PAGES + "/{page}")
        s.set_cursor(False)
        for direction in ("down", "up", "left", "right"):
            r = scroll(1, direction)
            assert r["moved"] is False and r["message"] == NO.format(direction), r
        r = scroll(element("Card"), "down")
        assert r["moved"] is False and NO_EFFECT in r["message"], r
        print("ok")
    """)


@pytest.mark.parametrize("browser", ["run", "windowed_run"])
def test_a_page_scroll_over_a_full_size_frame_is_measured_in_the_frame(request, browser):
    # The document never scrolls; the frame filling it does, and takes the
    # sideways wheel at its edge without the tab leaving.
    scenario(request.getfixturevalue(browser), f"""
        NO, MOVED = {PAGE_NO_EFFECT!r}, {PAGE_MOVED!r}
        def frame():
            return ev("(() => {{ const w = document.getElementById('f').contentWindow; "
                      "return [location.pathname, Math.round(w.scrollX), Math.round(w.scrollY), w.wheels]; }})()")
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_frame.html")
        s.set_cursor(False)
        time.sleep(0.3)
        cases = [
            # (direction, moved, the frame's scroll position after; None: anywhere past where it was)
            ("up", False, [0, 0]),
            ("left", False, [0, 0]),
            ("down", True, None),
            ("right", True, None),
            ("up", True, None),
            ("left", True, [0, 0]),
            ("left", False, [0, 0]),
        ]
        wheels = 0
        for direction, moved, where in cases:
            r = scroll(1, direction)
            wheels += 1
            assert r["moved"] is moved, (direction, r, frame())
            assert r["message"] == (MOVED if moved else NO).format(direction), r
            now = frame()
            assert now[0] == "/ps_frame.html" and now[3] == wheels, (direction, now)
            if where is not None:
                assert now[1:3] == where, (direction, now)
        ev("(() => {{ const w = document.getElementById('f').contentWindow; w.scrollTo(0, 1e6); }})()")
        r = scroll(1, "down")
        assert r["moved"] is False and r["message"] == NO.format("down"), (r, frame())
        r = scroll(1, "up")
        assert frame()[0] == "/ps_frame.html", frame()
        print("ok")
    """)


@pytest.mark.parametrize("kind", ["site", "origin"])
def test_a_sideways_scroll_over_a_frame_of_another_origin_at_the_edge_is_not_sent(run, frame_origins, kind):
    # The region under the wheel is filled by the frame, where the wheel's
    # default cannot be held back.
    scenario(run, f"""
        NO = "scroll left on [{{0}}] (Embed) had NO EFFECT"
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_embed.html?src=" + {frame_origins[kind]!r} + "/ps_tall.html")
        s.set_cursor(False)
        time.sleep(1.0)
        s.scan_elements()
        embed = element("Embed")
        for _ in range(2):
            r = scroll(embed, "left")
            assert r["moved"] is False and r["message"].startswith(NO.format(embed)), r
            assert ev("location.pathname") == "/ps_embed.html"
        print("ok")
    """)


@pytest.mark.parametrize("kind", ["site", "origin"])
def test_a_page_scroll_over_a_frame_of_another_origin_does_not_claim_what_it_cannot_see(run, frame_origins, kind):
    # The look cannot read into the frame: a wheel sent there leaves the
    # move unknown, and a sideways one at the page's edge, whose default
    # cannot be held back in that frame, is not sent (the tab stays).
    scenario(run, f"""
        UNKNOWN = ("scrolled {{0}} on the page. Re-read the element_tree: ids are re-assigned on every scan and the "
                   "visible elements have changed.")
        NO = {PAGE_NO_EFFECT!r}
        def frame():
            ev("got = null; document.getElementById('f').contentWindow.postMessage(1, '*'); 1")
            wait_for("got !== null")
            return ev("[location.pathname, got]")
        open_page(PAGES + "/simple.html")
        open_page(PAGES + "/ps_xframe.html?src=" + {frame_origins[kind]!r} + "/ps_tall.html")
        s.set_cursor(False)
        ev("window.got = null; addEventListener('message', (e) => {{ window.got = e.data; }}); 1")
        time.sleep(1.0)
        r = scroll(1, "down")
        assert r["moved"] is None and r["message"] == UNKNOWN.format("down"), r
        down = frame()
        assert down[0] == "/ps_xframe.html" and down[1][0] == 0 and down[1][1] > 0 and down[1][2] == 1, down
        for direction in ("left", "right"):
            r = scroll(1, direction)
            assert r["moved"] is False and r["message"] == NO.format(direction), r
            assert frame() == down, frame()
        print("ok")
    """)


@pytest.mark.parametrize("browser", ["run", "windowed_run"])
def test_a_timeline_that_leaves_taken_wheels_still_moves_at_the_page_edge(request, browser):
    # The page's handlers see the wheel as a user's, not yet taken; one that
    # keeps the wheel from the rest of the page still has its default held.
    scenario(request.getfixturevalue(browser), """
        open_page(PAGES + "/simple.html")
        for query in ("", "?stop=1"):
            open_page(PAGES + "/ps_prevented.html" + query)
            s.set_cursor(False)
            assert act({"type": "input", "id": element("Your name"), "value": "Ada"})["status"] == "success"
            for direction, moved, offset in (("left", False, 0), ("right", True, 960), ("left", True, 0)):
                r = scroll(element("Timeline"), direction)
                assert r["moved"] is moved and (NO_EFFECT in r["message"]) is not moved, (query, direction, r)
                now = ev("[location.pathname, document.getElementById('name').value, offset]")
                assert now == ["/ps_prevented.html", "Ada", offset], (query, direction, now)
        print("ok")
    """)

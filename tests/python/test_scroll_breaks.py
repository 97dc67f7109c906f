"""A surface that a page's script moves for the wheel, frame by frame and for
longer than the pause after the wheel (as smooth-scroll libraries do: the
wheel's default prevented, the content eased toward where it asked), is seen
to move, in the page and in a frame; at its ends it is still said not to
move. What moves on its own is never taken for the scroll."""
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS
from test_scroll_edges import PAGE_MOVED, PAGE_NO_EFFECT

SMOOTH = HELPERS + """
def scroll(target, direction):
    r = act({"type": "scroll", "id": target, "direction": direction})
    assert r["status"] == "success", r
    time.sleep(1.2)
    return r
"""


def scenario(run, code):
    return run(SMOOTH.replace("FRAME_ORIGINS", "None") + textwrap.dedent(code))


@pytest.mark.parametrize("page, where", [
    ("ps_smooth.html", "window"),
    ("ps_smooth.html?dur=1000", "window"),
    ("ps_smooth_frame.html?dur=600", "document.getElementById('f').contentWindow"),
])
def test_a_surface_eased_by_a_script_for_the_wheel_is_seen_to_move(run, page, where):
    scenario(run, f"""
        NO, MOVED = {PAGE_NO_EFFECT!r}, {PAGE_MOVED!r}
        def offset():
            return ev("Math.round({where}.offset)")
        open_page(PAGES + "/{page}")
        s.set_cursor(False)
        time.sleep(0.3)
        def check(direction, moved):
            was = offset()
            r = scroll(1, direction)
            now = offset()
            assert r["moved"] is moved, (direction, r, was, now)
            assert r["message"] == (MOVED if moved else NO).format(direction), r
            assert (now != was) is moved, (direction, was, now)
        # At the top, down to the end, then back up: each wheel that moved it
        # is seen to, and each at an end is told truly that nothing moved.
        for direction, end in (("up", 0), ("down", 600), ("up", 0)):
            for _ in range(8):
                if offset() == end:
                    break
                check(direction, True)
            check(direction, False)
        print("ok")
    """)

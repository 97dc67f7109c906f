"""A press that first scrolls its element into view lands on the element
once the browser sends input where the scroll put it, on a page whose frame
of another renderer moves with the scroll: the element comes to where the
frame lay, lies beside it or over it, or lies inside it; also on a page that
keeps every move of the pointer to itself, and in a browser with a window;
and on an option of a virtual list, placed by the list once it scrolled."""
import pytest

from test_controller_browser import run, scenario_runner, windowed_run  # noqa: F401  (fixture)
from test_press_points import scenario

PRESSES = """
    open_page(PAGES + "/ck_scroll_frames.html?site=" + FR["site"] + QUERY)
    s.set_cursor(False)
    time.sleep(1.0)
    top, bottom = "scrollTo(0, 0)", "scrollTo(0, document.body.scrollHeight)"
    def shown(name):
        return (f"[...document.querySelectorAll('button')].find((b) => b.textContent === {name!r})"
                ".scrollIntoView({block: 'center'})")
    cases = [
        # (element, how the scan sees it, the scroll before the press, what the page logs)
        ("Below the frame", shown("Below the frame"), top, ["below"]),
        ("Beside the frame", shown("Beside the frame"), top, ["beside"]),
        ("Over the frame", shown("Over the frame"), top, ["over"]),
        ("Below the frame", shown("Below the frame"), bottom, ["below"]),
        ("Frame button", top, bottom, ["tall:click"]),
    ]
    for name, show, away, want in cases:
        ev(show)
        time.sleep(0.2)
        s.scan_elements()
        id = element(name)
        for round in range(4):
            ev(away)
            time.sleep(0.1)
            pressed({"type": "click", "id": id}, want)
    print("ok")
"""


@pytest.mark.parametrize("query", ["", "&blind=1"])
def test_a_press_scrolled_in_beside_under_or_inside_a_moving_frame_lands_on_its_element(run, frame_origins, query):
    scenario(run, frame_origins, PRESSES.replace("QUERY", repr(query)))


def test_the_same_in_a_browser_with_a_window(windowed_run, frame_origins):
    scenario(windowed_run, frame_origins, PRESSES.replace("QUERY", repr("")))


def test_an_option_a_virtual_list_places_after_the_scroll_is_pressed(run):
    # The list places its options in its own scroll handler: the option is
    # looked at again once the page reacted to the scroll that brought it
    # in. An option clipped in a box that does not scroll is still refused.
    scenario(run, None, """
        open_page(PAGES + "/ps_vselect.html")
        s.set_cursor(False)
        for i in (10, 12, 14, 11):
            ev("document.getElementById('fruit').scrollTop = 0")
            time.sleep(0.2)
            s.scan_elements()
            pressed({"type": "click", "id": element(f"Fruit {i}")}, [f"picked {i}"])
        cut = element("Cut 15")
        ev("document.getElementById('cut').style.height = '48px'")
        refused({"type": "click", "id": cut},
                "lies in a scrolled list or area outside its visible part and could not be scrolled into view")
        print("ok")
    """)

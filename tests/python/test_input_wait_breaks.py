"""Pages that try the waits for a page's answer after a select's change,
against a real headless Chromium: a server that acknowledges a change over
a WebSocket and answers it later, on a page that shows it is busy or runs a
clock of its own; a page that hears the change at its root and answers it by
a debounced check, or runs a clock while it does nothing with the change;
a select in a closed shadow root heard on that root, and in frames of both
kinds heard at the frame's document; a combobox whose listbox shows a
"Searching…" row before it asks its server, and one whose rows have no
role at all."""
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_lists_enter import FRAMED
from test_input_readback import scenario
from test_input_socket_answers import socket_server  # noqa: F401  (fixture)
from test_input_suggest_enter import suggest_server  # noqa: F401  (fixture)


def busy_page(socket_server, mode):
    return f"""
        from test_input_select_menus import set_back
        open_page(PAGES + "/wait_socket_busy.html?mode={mode}&ws={socket_server}")
        ev("ready")
        s.set_cursor(False)
        s.scan_elements()
        who = lambda label: f"[{{element(label)}}] ({{label}})"
"""


SET_BACK_LATER = """
        # The server acknowledges at once and sets the select back 600-700 ms
        # later: the page's own change after the acknowledgement is no answer.
        # What the page shows anew may hold its clock's text.
        cases = [  # label, option, set back to, the server's words, select id
            ("Size", "XL", "M", 'the page now shows "XL is sold out"', "size"),
            ("Colour", "Red", "Blue", "", "color"),
        ]
        for label, option, back, words, id in cases:
            r = act({"type": "input", "id": element(label), "value": option})
            head, tail = set_back(who(label), option, back).split(" - ")
            assert r["status"] == "error" and r["message"].startswith(head) and r["message"].endswith(
                " - " + tail) and words in r["message"], (label, r)
            assert value(id) == back, label
        print("ok")
"""


@pytest.mark.xfail(strict=False, reason=(
    'a page that writes that it is saving when the server acknowledges the change acts on the '
    "acknowledgement as on an answer; the set-back 600 ms later, past the frames' 300 ms rest, comes "
    'after the select was read and the change is told as kept'))
def test_a_page_that_shows_it_is_saving_is_no_answer_yet(run, frame_origins, socket_server):
    scenario(run, frame_origins, busy_page(socket_server, "saving") + SET_BACK_LATER)


def test_a_clock_of_the_page_is_no_answer_over_a_websocket(run, frame_origins, socket_server):
    # An element the page keeps changing on its own is no sign it acted on
    # a frame; a select the server keeps and answers 300 ms after the
    # change, with no acknowledgement, is still answered without the bound.
    scenario(run, frame_origins, busy_page(socket_server, "clock") + SET_BACK_LATER.replace('print("ok")', """
        n = element("Gift wrap")
        t0 = time.monotonic()
        r = act({"type": "input", "id": n, "value": "Yes"})
        took = time.monotonic() - t0
        assert r["status"] == "success" and 'the page now shows "Gift wrap added"' in r["message"], r
        assert value("wrap") == "Yes" and took < 1.5, took
        print("ok")"""))


def timers(clock):
    return f"""
        from test_input_select_menus import set_back
        open_page(PAGES + "/wait_timers.html{'?clock=1' if clock else ''}")
        s.set_cursor(False)
        s.scan_elements()
        who = lambda label: f"[{{element(label)}}] ({{label}})"
"""


@pytest.mark.xfail(strict=False, reason=(
    'the hold after a change the page hears ends once the page held still 300 ms; a check debounced to '
    '500 ms sets the select back after it was read, and the change is told as kept'))
def test_a_select_the_page_checks_after_a_debounce_is_told(run, frame_origins):
    scenario(run, frame_origins, timers(False) + """
        r = act({"type": "input", "id": element("Size"), "value": "XL"})
        assert r == {"status": "error", "tool": "input", "message": set_back(
            who("Size"), "XL", "Choose a size", 'the page now shows "XL is sold out"')}, r
        assert value("size") == ""
        print("ok")
    """)


def test_a_select_in_a_closed_shadow_root_heard_there_is_told(run, frame_origins):
    scenario(run, frame_origins, timers(False) + """
        r = act({"type": "input", "id": element("Colour"), "value": "Red"})
        assert r == {"status": "error", "tool": "input", "message": set_back(who("Colour"), "Red", "Blue")}, r
        assert ev("colourValue()") == "Blue"
        print("ok")
    """)


def test_a_page_at_rest_but_for_a_spinner_costs_no_wait(run, frame_origins):
    # The page hears the change at its root and does nothing with it; a CSS
    # spinner turns. Nothing it shows changes, so the select is read after
    # the short hold.
    scenario(run, frame_origins, timers(False) + """
        n = element("Gift wrap")
        t0 = time.monotonic()
        r = act({"type": "input", "id": n, "value": "Yes"})
        took = time.monotonic() - t0
        assert r["status"] == "success" and value("wrap") == "Yes" and took < 1.2, (r, took)
        print("ok")
    """)


@pytest.mark.xfail(strict=False, reason=(
    'a clock the page ticks every 100 ms never lets it hold still 300 ms, so a select it hears at its '
    "root and ignores costs the 2 s bound, and the clock's text is quoted as what the page shows anew"))
def test_a_page_whose_clock_ticks_costs_the_bound_on_a_select_it_ignores(run, frame_origins):
    scenario(run, frame_origins, timers(True) + """
        n = element("Gift wrap")
        t0 = time.monotonic()
        r = act({"type": "input", "id": n, "value": "Yes"})
        took = time.monotonic() - t0
        assert r["status"] == "success" and value("wrap") == "Yes" and took < 1.2, (r, took)
        print("ok")
    """)


def test_a_select_in_frames_heard_at_their_document_is_told(run, frame_origins):
    # The same size in a frame on another site and on another origin of the
    # same site, heard at the frame's document and set back 150 ms after
    # the change: the listener is looked up in the frame's own session.
    scenario(run, frame_origins, FRAMED + textwrap.dedent("""
        from test_input_select_menus import set_back
        open_framed_page("/wait_timers.html", "wait_timers_frame.html", "Frame size")
        for n in named("Frame size"):
            r = act({"type": "input", "id": n, "value": "XL"})
            assert r == {"status": "error", "tool": "input", "message": set_back(
                f"[{n}] (Frame size)", "XL", "Choose a size", 'the page now shows "XL is sold out"')}, r
        for origin in (FR["site"], FR["origin"]):
            assert (frame_report("size:" + origin) or {}).get("value") == "", origin
        print("ok")
    """))


@pytest.mark.parametrize("delay", [300, pytest.param(700, marks=pytest.mark.xfail(strict=False, reason=(
    "a server asked 700 ms after the last key, past the half second a list open with no option is given "
    "to start its request, gets Enter before its match")))])
def test_enter_waits_for_a_list_that_shows_it_is_searching(run, frame_origins, suggest_server, delay):
    # The list, a listbox, shows a "Searching…" row (no option) at once
    # after each key, and the server is asked 300 or 700 ms after the last
    # key: Enter takes its first match.
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/wait_enter.html?server={suggest_server}&delay={delay}")
        s.set_cursor(False)
        s.scan_elements()
        n = element("City")
        r = act({{"type": "input", "id": n, "value": "Oslo", "enter": True}})
        assert r == {{"status": "success", "tool": "input", "id": n, "value": "Oslo", "enter": True,
                     "message": f'typed into [{{n}}] (City) and pressed Enter on the option "Oslo, Norway" - the field '
                                'holds "Oslo, Norway" now'}}, r
        assert value("city") == "Oslo, Norway"
        print("ok")
    """)


def test_enter_on_a_listbox_whose_rows_have_no_role_waits_no_more_than_half_a_second(
        run, frame_origins, suggest_server):
    # The listbox's rows, the server's matches too, have no role of option:
    # asked 50 ms after the last key, its match is still taken by Enter, at
    # the cost of half a second at most.
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/wait_enter.html?server={suggest_server}&delay=50&roles=0")
        s.set_cursor(False)
        s.scan_elements()
        n = element("City")
        t0 = time.monotonic()
        r = act({{"type": "input", "id": n, "value": "Oslo", "enter": True}})
        took = time.monotonic() - t0
        assert r["status"] == "success" and value("city") == "Oslo, Norway", r
        assert took < 1.5, took
        print("ok")
    """)

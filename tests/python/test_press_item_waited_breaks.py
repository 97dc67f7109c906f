"""Pages that try to make what a scan sees change while it waits pass for a
part of an item changing on its own, against a real headless Chromium: rows
in the page, in an open shadow root, in a frame written in place and in a
frame on another site. The page's own changes are made by a script run over
DevTools beside the module, as a timer or a server push would; a request
the page never gets answered holds the scan's wait while they land."""
import json
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_item_waited import OTHERWISE, WAITED
from test_press_points import HELPERS, PAGE_SCRIPTS

ROWS = """
def rows_page(where, rows, drop=False, spoil=False):
    url = {"page": PAGES + "/pw_rows.html?", "shadow root": PAGES + "/pw_rows.html?in=shadow",
           "frame": PAGES + "/pw_rows.html?src=" + PAGES,
           "frame of another site": PAGES + "/pw_rows.html?src=" + FR["site"]}[where]
    open_page(url + ("&drop=1" if drop else "") + ("&spoil=1" if spoil else ""))
    s.set_cursor(False)
    time.sleep(0.5)
    ev(f"show({json.dumps(rows)})")
    time.sleep(0.2)
    s.scan_elements()
# Requests the page never gets answered, one every 10 ms for 300 ms: one of
# them starts early in the scan's wait however late the page's timers run,
# and holds it.
HOLDING = f"(() => {{ const t = setInterval(() => hold({HANG!r}), 10); setTimeout(() => clearInterval(t), 300); }})()"
def held_rows_scan(rows, ms, was):
    # A scan whose wait such requests hold, the list drawn as `rows` `ms` on.
    # On a machine so loaded that the wait ended before the list was drawn
    # (the scan does not show the first row's new count), the list is drawn
    # as it `was` and read again, and the wait tried anew.
    for _ in range(4):
        ev(f"{HOLDING}; later({json.dumps(rows)}, {ms})")
        s.scan_elements()
        if str(rows[0][1]) in s.get_scan_data()[0]:
            return
        time.sleep(0.5)
        ev(f"show({json.dumps(was)})")
        time.sleep(0.2)
        s.scan_elements()
    raise AssertionError("the scan's wait never held the change")
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + PAGE_SCRIPTS + "ev = page_ev\nimport json\n"
               + f"OTHERWISE = {OTHERWISE!r}\n" + WAITED + ROWS + textwrap.dedent(code))


def test_rows_that_trade_places_while_their_counts_tick_are_no_part_changing(run, frame_origins):
    # A list kept in order of its counts, drawn by place in the same nodes:
    # while the scan waits, Bo Li passes Ann and every count ticks, so no
    # row reads what another read before, whole. The first row's name is no
    # part that changes on its own: once Bo Li's stream ends and Ann's is
    # drawn there, its Join is refused, not pressed on Ann's stream.
    scenario(run, frame_origins, """
        for where in WHERE:
            was = [["Ann", 35], ["Bo Li", 34], ["Cy Ray Sun", 3]]
            rows_page(where, was)
            held_rows_scan([["Bo Li", 37], ["Ann", 36], ["Cy Ray Sun", 4]], 300, was)
            n = named("Join")[0]
            ev('show([["Ann", 38], ["Cy Ray Sun", 5]])')
            time.sleep(0.2)
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"Bo Li 37 watching Join" now reads "Ann 38 watching Join"' in said, (where, said)
        print("ok")
    """)


def test_a_row_whose_stream_left_while_the_scan_waited_is_refused_once_another_is_drawn_there(run, frame_origins):
    # Ann's stream ends while the scan waits and Bo Li's, its count
    # ticking, is drawn in its place; the row it stood in is hidden, no
    # button of it numbered, or taken out. The first row's name is no part
    # that changes on its own: once Bo Li's stream ends too and Eve's is
    # drawn there, the Join the model pressed for Bo Li's stream is refused.
    scenario(run, frame_origins, """
        for where, drop in [(where, drop) for where in WHERE for drop in (False, True)]:
            was = [["Ann", 35], ["Bo Li", 34]]
            rows_page(where, was, drop)
            held_rows_scan([["Bo Li", 36]], 300, was)
            n = named("Join")[0]
            ev('show([["Eve", 5], ["Cy Ray Sun", 4]])')
            time.sleep(0.2)
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"Bo Li 36 watching Join" now reads "Eve 5 watching Join"' in said, (where, drop, said)
        print("ok")
    """)



def test_a_page_that_replaces_what_an_observer_uses_leaves_the_watch_whole(run, frame_origins):
    # The counts tick while the scan waits and again before the press, on a
    # page that replaces MutationObserver, the data of texts, node types and
    # whether a node is in the page, in its own world: the watch runs in a
    # world of the scan's own, so the first row's Join is pressed at the
    # first try there as on a plain page (the module not having acted: a
    # fresh scanner each time).
    scenario(run, frame_origins, """
        port = int(s.port) if not callable(s.port) else int(s.port())
        for where, spoil in [(where, spoil) for where in WHERE for spoil in (False, True)]:
            s = q.BrowserScanner(port=port)
            s.scan_elements()
            was = [["Ann", 35], ["Bo Li", 34], ["Cy Ray Sun", 3]]
            rows_page(where, was, spoil=spoil)
            held_rows_scan([["Ann", 36], ["Bo Li", 35], ["Cy Ray Sun", 4]], 300, was)
            n = named("Join")[0]
            ev('show([["Ann", 37], ["Bo Li", 36], ["Cy Ray Sun", 5]])')
            time.sleep(0.2)
            pressed({"type": "click", "id": n}, ["join:Ann"])
        print("ok")
    """)

NAMES_DRAWN = """
open_page(PAGES + "/pw_drawn_names.html?kind=KIND")
s.set_cursor(False)
time.sleep(0.3)
s.scan_elements()
n = named("Join")[0]
ev('show(["Bo Li", "Ann", "Cy Ray Sun"])')
time.sleep(0.2)
refused({"type": "click", "id": n}, OTHERWISE)
print("ok")
"""


@pytest.mark.xfail(strict=True, reason="an item's text is read from the DOM text of its own tree: a name drawn by CSS "
                   "`content` or put into the row's shadow tree through a slot is no part of it, so rows that trade "
                   "those names read the same; reading them would need the generated and slotted text on both the "
                   "scan's and the page's side")
@pytest.mark.parametrize("kind", ["css", "slot"])
def test_rows_that_trade_names_drawn_outside_their_text_are_refused(run, frame_origins, kind):
    # Names shown by CSS from an attribute, or slotted from the row's
    # host: the list redraws them in another order, and the Join pressed
    # for the first row's stream is refused, not pressed on Bo Li's.
    scenario(run, frame_origins, NAMES_DRAWN.replace("KIND", kind))


@pytest.mark.xfail(strict=True, reason="after the module's own press only a further change in the wait counts as the "
                   "page's own, but a page may answer one press in two steps (a mark of its saving, then the new "
                   "figure): nothing the browser tells sets that second step apart from a figure ticking")
def test_a_press_answered_in_two_steps_while_the_scan_waits_is_not_the_pages_own(run, frame_origins):
    # Add one is pressed; while the next scan waits the row shows its
    # saving, then the new quantity: both the module's doing. Another device
    # then raises the quantity: a further Add one from that scan is refused.
    scenario(run, frame_origins, """
        open_page(PAGES + "/pw_cart.html")
        s.set_cursor(False)
        time.sleep(0.3)
        s.scan_elements()
        n = named("Add one")[0]
        pressed({"type": "click", "id": n}, ["add:1"])
        ev(f"{HOLDING}; saving(150, 350)")
        s.scan_elements()
        assert "qty2" in s.get_scan_data()[0].replace(" ", "")
        ev("bump()")
        time.sleep(0.2)
        said = refused({"type": "click", "id": n}, OTHERWISE)
        assert '"Mug qty 2 Add one" now reads "Mug qty 5 Add one"' in said, said
        print("ok")
    """)

"""What a scan sees change while it waits for the page to settle counts as
what the module saw change between its reads, against a real headless
Chromium: rows in the page, in an open shadow root, in a frame written in
place and in a frame on another site. A viewer count ticking beside its
button is pressed at the first try once the scan saw it tick; a list whose
rows shift while the scan waits, a row drawn anew with another stream, and
a change the module's own press made are no part changing on its own: a
later change is refused. The page's own changes are made by a script run
over DevTools beside the module, as a timer or a server push would; a
request the page never gets answered holds the scan's wait while they land."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS, PAGE_SCRIPTS

OTHERWISE = "reads otherwise than when last read: "
WAITED = """
import socket
hang = socket.socket()
hang.bind(("127.0.0.1", 0))
hang.listen(64)
HANG = f"http://127.0.0.1:{hang.getsockname()[1]}/held"
WHERE = ("page", "shadow root", "frame", "frame of another site")
def rows_page(where):
    url = {"page": PAGES + "/press_item_waited.html", "shadow root": PAGES + "/press_item_waited.html?in=shadow",
           "frame": PAGES + "/press_item_waited.html?src=" + PAGES,
           "frame of another site": PAGES + "/press_item_waited.html?src=" + FR["site"]}[where]
    open_page(url)
    s.set_cursor(False)
    time.sleep(0.5)
def named(name):
    return [k for _, n, k in sorted((v["point"][1], v.get("name"), int(k))
                                    for k, v in s.get_elements_mapping().items()) if n == name]
def held_scan(what=None, ms=0):
    # A scan whose wait requests the page starts every 10 ms for 300 ms and
    # never gets answered hold (one alone, started before the scan's first
    # look, can miss it on a loaded machine); the page does `what` `ms` on.
    ev(f"(() => {{ const t = setInterval(() => hold({HANG!r}), 10); setTimeout(() => clearInterval(t), 300); }})()"
       + (f"; later({what!r}, {ms})" if what else ""))
    s.scan_elements()
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + PAGE_SCRIPTS + "ev = page_ev\n"
               + f"OTHERWISE = {OTHERWISE!r}\n" + WAITED + textwrap.dedent(code))


def test_a_count_the_scan_saw_ticking_is_pressed_at_the_first_try(run, frame_origins):
    # The counts tick from before the scan: the scan sees them tick while it
    # waits, so a press after they ticked again goes ahead. Where the module
    # has not acted (a fresh scanner each time) one tick in the wait is
    # enough; after its own press on the page, the first change may be its
    # doing, and only counts that tick again in the wait go ahead.
    scenario(run, frame_origins, """
        port = int(s.port) if not callable(s.port) else int(s.port())
        for where in WHERE:
            for acted, ms in ((False, 50), (True, 15)):
                s = q.BrowserScanner(port=port)
                s.scan_elements()
                rows_page(where)
                if acted:
                    pressed({"type": "click", "id": named("Add one")[0]}, ["add:1"])
                ev(f"ticking({ms})")
                time.sleep(0.3)
                s.scan_elements()
                n = named("Join")[0]
                time.sleep(0.3)
                pressed({"type": "click", "id": n}, ["join:Ann's stream"])
        print("ok")
    """)


def test_rows_that_shift_or_are_drawn_anew_while_the_scan_waits_are_refused_on_a_later_change(run, frame_origins):
    # Ann's stream leaves while the scan waits, so the first row reads Bo's;
    # then Bo's leaves too. Or the first row is drawn anew, every node but
    # its button, with Dee's stream; then it ticks. Neither is a part of the
    # row that changed: the press is refused.
    scenario(run, frame_origins, """
        for where in WHERE:
            for what, then, was, now in (("shift", "shift()", "Bo's stream 12", "Cy's stream 7"),
                                         ("redraw", "tick()", "Dee's stream 3", "Dee's stream 4")):
                rows_page(where)
                n = named("Join")[0]
                held_scan(what, 300)
                assert named("Join")[0] == n, (where, what)
                ev(then)
                time.sleep(0.2)
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert f'"{was} watching Join" now reads "{now} watching Join"' in said, (where, what, said)
        print("ok")
    """)


def test_a_change_the_modules_own_press_made_while_the_scan_waits_is_not_the_pages_own(run, frame_origins):
    # Add one raises the quantity 400 ms after the press, while the next scan
    # waits: the module's doing. The page then raises it once more itself: a
    # further Add one from that scan is refused once, then pressed.
    scenario(run, frame_origins, """
        for where in WHERE:
            rows_page(where)
            s.scan_elements()
            n = named("Add one")[0]
            pressed({"type": "click", "id": n}, ["add:1"])
            assert ev("shownQty()") == 1, where
            held_scan()
            assert ev("shownQty()") == 2, where
            ev("bump()")
            time.sleep(0.2)
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert "qty 3" in said, (where, said)
            pressed({"type": "click", "id": n}, ["add:3"])
        print("ok")
    """)

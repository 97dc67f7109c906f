"""Rows and date groups tried with pages of their own, against a real
headless Chromium, in the page and in a shadow root. A list redrawn so that
the node pressed shows another flight is refused when the flight shows as
text beside a field or in a read-only text box; what a row holds only as a
field's value does not tell it from another."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS

FLIGHTS = """
KINDS = ("plain", "readonly", "editable", "valued")
READS = "is gone - the page changed since the scan and its row reads "
def book(kind):
    # The number of the first row's Book button in the list of a kind.
    open_page(PAGES + "/rows_breaks.html")
    s.set_cursor(False)
    s.scan_elements()
    found = sorted((v["point"][1], int(k)) for k, v in s.get_elements_mapping().items() if v.get("name") == "Book")
    assert len(found) == 4 * len(KINDS), found
    at = KINDS.index(kind.replace("shadow-", "")) + (len(KINDS) if kind.startswith("shadow-") else 0)
    return found[2 * at][1]
def second(kind):
    # The number of the second row's Book button, from the same scan.
    found = sorted((v["point"][1], int(k)) for k, v in s.get_elements_mapping().items() if v.get("name") == "Book")
    at = KINDS.index(kind.replace("shadow-", "")) + (len(KINDS) if kind.startswith("shadow-") else 0)
    return found[2 * at + 1][1]
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + FLIGHTS + textwrap.dedent(code))


def test_a_row_redrawn_with_another_flight(run, frame_origins):
    scenario(run, frame_origins, """
        cases = [  # list, the row it reads now (None: the press goes ahead)
            ("plain", "Flight 443 2 Book"),
            ("readonly", "LH 443 Book"),
            # What a row holds only in a field a user types into (an
            # editable cell, an input's value) is not read: another flight
            # there is not told from a typed one, and the press goes ahead.
            ("editable", None),
            ("valued", None),
        ]
        wrong = []
        for kind, now in cases:
            for root in ("", "shadow-"):
                n = book(root + kind)
                # The second row, untouched, is pressed.
                pressed({"type": "click", "id": second(root + kind)}, [kind + ":518"])
                ev(f"redraw[{root + kind!r}]()")
                before = len(log())
                r = act({"type": "click", "id": n})
                time.sleep(0.1)
                if now is None:
                    ok = r["status"] == "success" and log()[before:] == [kind + ":443"]
                else:
                    ok = (r["status"] == "error" and r["message"].startswith(f'[{n}] (Book) {READS}"{now}" now;')
                          and log()[before:] == [])
                if not ok:
                    wrong.append((root + kind, r, log()[before:]))
        assert not wrong, wrong
        print("ok")
    """)

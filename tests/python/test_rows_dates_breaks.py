"""Rows and date groups tried with pages of their own, against a real
headless Chromium, in the page and in a shadow root. A list redrawn so that
the node pressed shows another flight is refused when the flight shows as
text beside a field or in a read-only text box; what a row holds only as a
field's value does not tell it from another. A group of segments that holds
a date with its time, a code or a phone number is read together: what the
page cut or left unfilled is refused."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page
from test_press_points import HELPERS

FLIGHTS = """
KINDS = ("plain", "readonly", "editable", "valued")
READS = "reads otherwise than when last read: "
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
        cases = [  # list, the row it reads now, as compared: its fields left out (None: the press goes ahead)
            ("plain", "Flight 443 Book"),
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
                    ok = (r["status"] == "error" and r["message"].startswith(f'[{n}] (Book) {READS}')
                          and f'now reads "{now}"' in r["message"] and log()[before:] == [])
                if not ok:
                    wrong.append((root + kind, r, log()[before:]))
        assert not wrong, wrong
        print("ok")
    """)


def test_groups_of_segments_that_are_not_a_plain_date(run, frame_origins):
    on_page(run, frame_origins, '"/rd_groups.html"', """
        made = lambda shown: f' - the page made it "{shown}"'
        cases = [  # group, text, answer (None or " - ...": success), what the group holds after
            # A date with its time: both typed pass; a date alone leaves the
            # time unfilled, an hour or minute the page cut is refused.
            ("Meeting", "2024-05-17 10:30", made("2024/05/17 10:30"), "2024 05 17 10 30"),
            ("Meeting", "2024-05-17", refused("Meeting", "2024-05-17", "2024/05/17 hh:mm"), "2024 05 17  "),
            ("Meeting", "2024-05-17 10:75", refused("Meeting", "2024-05-17 10:75", "2024/05/17 10:05"),
             "2024 05 17 10 5"),
            ("Meeting", "2024-05-17 25:30", refused("Meeting", "2024-05-17 25:30", "2024/05/17 05:30"),
             "2024 05 17 5 30"),
            ("Shadow meeting", "2024-05-17 10:30", made("2024/05/17 10:30"), "2024 05 17 10 30"),
            # A code of one-digit segments: a digit too many or too few is refused.
            # Segments with nothing drawn between them read as parts apart.
            ("Code", "123456", made("1 2 3 4 5 6"), "1 2 3 4 5 6"),
            ("Code", "123 456", made("1 2 3 4 5 6"), "1 2 3 4 5 6"),
            ("Code", "1234567", refused("Code", "1234567", "1 2 3 4 5 7"), "1 2 3 4 5 7"),
            ("Code", "12345", refused("Code", "12345", "1 2 3 4 5 -"), "1 2 3 4 5 "),
            # A phone number in three segments.
            ("Phone", "555-123-4567", None, "555 123 4567"),
            ("Phone", "5551234567", made("555-123-4567"), "555 123 4567"),
            ("Phone", "555-123-45678", refused("Phone", "555-123-45678", "555-123-8"), "555 123 8"),
            # A month shown by its name is not read as the digits typed: the
            # right date is refused too (a step lost, no wrong date kept).
            ("Named date", "2024-05-17", refused("Named date", "2024-05-17", "2024/May/17"), "2024 05 17"),
            ("Named date", "2024-13-17", refused("Named date", "2024-13-17", "2024/Mar/17"), "2024 3 17"),
        ]
        wrong = []
        for label, text, answer, held in cases:
            open_page(PAGES + "/rd_groups.html")
            r = act({"type": "input", "id": element(label), "value": text})
            if answer is None or answer.startswith(" - "):
                ok = r["status"] == "success" and r["message"] == f"typed into {who(label)}" + (answer or "")
            else:
                ok = r == {"status": "error", "tool": "input", "message": answer}
            if not ok or ev(f"holds[{label!r}]") != held or ev("document.querySelector('[aria-label=Notes]').value"):
                wrong.append((label, text, r, ev(f"holds[{label!r}]")))
        assert not wrong, wrong
        print("ok")
    """)

"""Rows and date groups tried with pages of their own, against a real
headless Chromium, in the page and in a shadow root. A list redrawn so that
the node pressed shows another flight is refused when the flight shows as
text beside a field or in a read-only text box; what a row holds only as a
field's value does not tell it from another. A group of segments that holds
a date with its time, a code or a phone number is read together: what the
page cut or left unfilled is refused, and the group put back as it was; the
answer names each segment with what it holds."""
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
        KINDS = {"Meeting": "year month day hour minute", "Shadow meeting": "year month day hour minute",
                 "Code": "digit digit digit digit digit digit", "Phone": "area area line"}
        def went(label, *held, note=""):
            # Each segment named as the scan names it, with what it holds.
            segs = ", ".join(f'{who(f"{k} {i + 1}, {label}")} "{v}"' for i, (k, v) in
                             enumerate(zip(KINDS[label].split(), held)))
            return (note + "; " if note else " - ") + "the segments hold " + segs
        def put_back(label, text, shown):
            return (f'{who(label)} did not take the text "{text}" - it held "{shown}", and its segments were put '
                    'back as they were')
        cases = [  # group, text, answer (" - ...": success), what the group holds after
            # A date with its time: both typed pass; a date alone leaves the
            # time unfilled, an hour or minute the page cut is refused, and
            # the group is put back as it was.
            ("Meeting", "2024-05-17 10:30", went("Meeting", "2024", "05", "17", "10", "30",
                                                 note=made("2024/05/17 10:30")), "2024 05 17 10 30"),
            ("Meeting", "2024-05-17", put_back("Meeting", "2024-05-17", "2024/05/17 hh:mm"), "    "),
            ("Meeting", "2024-05-17 10:75", put_back("Meeting", "2024-05-17 10:75", "2024/05/17 10:05"), "    "),
            ("Meeting", "2024-05-17 25:30", put_back("Meeting", "2024-05-17 25:30", "2024/05/17 05:30"), "    "),
            ("Shadow meeting", "2024-05-17 10:30", went("Shadow meeting", "2024", "05", "17", "10", "30",
                                                        note=made("2024/05/17 10:30")), "2024 05 17 10 30"),
            # A code of one-digit segments: a digit too many or too few is refused.
            # Segments with nothing drawn between them read as parts apart.
            ("Code", "123456", went("Code", *"123456", note=made("1 2 3 4 5 6")), "1 2 3 4 5 6"),
            ("Code", "123 456", went("Code", *"123456", note=made("1 2 3 4 5 6")), "1 2 3 4 5 6"),
            ("Code", "1234567", put_back("Code", "1234567", "1 2 3 4 5 7"), "     "),
            ("Code", "12345", put_back("Code", "12345", "1 2 3 4 5 -"), "     "),
            # A phone number in three segments.
            ("Phone", "555-123-4567", went("Phone", "555", "123", "4567"), "555 123 4567"),
            ("Phone", "5551234567", went("Phone", "555", "123", "4567", note=made("555-123-4567")), "555 123 4567"),
            ("Phone", "555-123-45678", put_back("Phone", "555-123-45678", "555-123-8"), "  "),
            # A month shown by its name is not read as the digits typed: the
            # right date is refused too (a step lost, no wrong date kept).
            ("Named date", "2024-05-17", put_back("Named date", "2024-05-17", "2024/May/17"), "  "),
            ("Named date", "2024-13-17", put_back("Named date", "2024-13-17", "2024/Mar/17"), "  "),
        ]
        wrong = []
        for label, text, answer, held in cases:
            open_page(PAGES + "/rd_groups.html")
            r = act({"type": "input", "id": element(label), "value": text})
            if answer.startswith(" - "):
                ok = r["status"] == "success" and r["message"] == f"typed into {who(label)}" + answer
            else:
                ok = r == {"status": "error", "tool": "input", "message": answer}
            if not ok or ev(f"holds[{label!r}]") != held or ev("document.querySelector('[aria-label=Notes]').value"):
                wrong.append((label, text, r, ev(f"holds[{label!r}]")))
        assert not wrong, wrong
        print("ok")
    """)

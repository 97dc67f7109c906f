"""A row tells its item by what it shows, not by the values of its fields,
against a real headless Chromium: lists of orders in the page, a shadow root,
a frame of the page's origin and a frame on another site. What is typed into
a row's field (a date segment, an editable note, a text area whose page keeps
its text as its value) or what a field shows as its choice is no other item
in the row's place: the next press in that row goes ahead. An order number
made of digits, or a customer's name, changed in the row's own node is
another item: the press is refused, quoting the row as it reads now."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS

ORDERS = """
OTHERWISE = "reads otherwise than when last read: "
# Each root, the box it is drawn in, and its prefix in the log.
ROOTS = (("page", "#top", ""), ("shadow", "#host", "shadow:"), ("frame", "#same", "frame:"),
         ("site", "#site", "site:"))
def fresh():
    open_page(PAGES + "/press_row_fields.html?site=" + FR["site"])
    s.set_cursor(False)
    for _ in range(100):
        s.scan_elements()
        if sum(v.get("name") == "Ship" for v in s.get_elements_mapping().values()) == 2 * len(ROOTS):
            return
        time.sleep(0.05)
    raise AssertionError(s.get_elements_mapping())
def number(root, index, name):
    # The number of the element named `name` in the index-th row of a root's list.
    box = dict((r, b) for r, b, _ in ROOTS)[root]
    x, y, w, h = ev(f"(() => {{ const r = document.querySelector({box!r}).getBoundingClientRect(); "
                    "return [r.x, r.y, r.width, r.height]; })()")
    found = sorted((v["point"][1], v["point"][0], int(k)) for k, v in s.get_elements_mapping().items()
                   if v.get("name") == name and x <= v["point"][0] <= x + w and y <= v["point"][1] <= y + h)
    assert len(found) == 2, (root, name, found)
    return found[index][2]
def change(root, what):
    # The page changes the first row of a root's list, and says when it has.
    before = ev("done")
    ev(f"tell({root!r}, {what!r})")
    wait_for(f"done > {before}")
def typed(root, name, value):
    r = act({"type": "input", "id": number(root, 0, name), "value": value})
    assert r["status"] == "success", (root, name, r)
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + ORDERS + textwrap.dedent(code))


def test_a_row_changed_by_its_fields_values_is_pressed(run, frame_origins):
    scenario(run, frame_origins, """
        for root, box, prefix in ROOTS:
            fresh()
            ship = number(root, 0, "Ship")
            # Digits typed into the date segment, then into the field beside it.
            typed(root, "Day", "15")
            pressed({"type": "click", "id": number(root, 0, "Day")}, [])
            typed(root, "Note", "fragile")
            # A text area whose page writes its value into its text.
            typed(root, "Comment", "ring twice")
            # The size box shows the size the page chose.
            change(root, "size")
            pressed({"type": "click", "id": ship}, [prefix + "ship:1204"])
            # The second row, untouched, beside it.
            pressed({"type": "click", "id": number(root, 1, "Ship")}, [prefix + "ship:1208"])
        print("ok")
    """)


def test_a_row_whose_number_or_name_changed_is_refused(run, frame_origins):
    scenario(run, frame_origins, """
        cases = [  # what is typed first (field, text), what the page changes, the row it reads now
            # (quoted as compared: what its fields hold left out)
            (None, "renumber", "Order 1294 Ann Ship"),
            (None, "rename", "Order 1204 Cleo Ship"),
            # A field typed into does not hide a number changed beside it.
            (("Day", "15"), "renumber", "Order 1294 Ann Ship"),
            (("Comment", "ok"), "rename", "Order 1204 Cleo Ship"),
        ]
        wrong = []
        for root, box, prefix in ROOTS:
            for first, what, now in cases:
                fresh()
                ship = number(root, 0, "Ship")
                if first:
                    typed(root, *first)
                change(root, what)
                r = act({"type": "click", "id": ship})
                time.sleep(0.1)
                said = f'[{ship}] (Ship) {OTHERWISE}"Order 1204 Ann Ship" now reads "{now}" - pressing [{ship}] again'
                if r["status"] != "error" or not r["message"].startswith(said) or log():
                    wrong.append((root, first, what, r, log()))
        assert not wrong, wrong
        print("ok")
    """)

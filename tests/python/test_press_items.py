"""A press knows its item by the whole text around it and by what the model
was told, against a real headless Chromium: lists in the page, in a closed
shadow root, in a frame written in place with srcdoc and in a frame on
another site. No number is read for a meaning: a slot of 1 hour redrawn as
2 hours, a kayak of 4 m as 5 m, long payment rows alike but for a date at
their end, a post whose like count moved, rows told only by striped classes
and a lone result card drawn with another item are refused, quoting what
changed, never as gone; a press once told goes ahead on the item as it reads
now. A list re-sorted under the model gives the number of the item meant; a
figure ticking beside its button is pressed within two tries; the module's
own press (a cart's Add one) is known, and a Move up that puts another item
in the place is refused. The page changes by its own scripts, run over
DevTools beside the module."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS, PAGE_SCRIPTS

ITEMS = """
OTHERWISE = "reads otherwise than when last read: "
AGAIN = "again presses it as it reads now"
ROOTS = (("page", "#top", ""), ("shadow", "#host", "shadow:"), ("frame", "#same", "frame:"),
         ("site", "#site", "site:"))
def fresh():
    open_page(PAGES + "/press_items.html?site=" + FR["site"])
    s.set_cursor(False)
    for _ in range(100):
        s.scan_elements()
        if sum(v.get("name") == "Book" for v in s.get_elements_mapping().values()) == 2 * len(ROOTS):
            return
        time.sleep(0.05)
    raise AssertionError(s.get_elements_mapping())
def number(root, name, index=0):
    # The number of the index-th element named `name` (top to bottom) in a root's box.
    box = dict((r, b) for r, b, _ in ROOTS)[root]
    x, y, w, h = ev(f"(() => {{ const r = document.querySelector({box!r}).getBoundingClientRect(); "
                    "return [r.x, r.y, r.width, r.height]; })()")
    found = sorted((v["point"][1], v["point"][0], int(k)) for k, v in s.get_elements_mapping().items()
                   if v.get("name") == name and x <= v["point"][0] <= x + w and y <= v["point"][1] <= y + h)
    return found[index][2]
def change(root, what):
    before = ev("done")
    ev(f"tell({root!r}, {what!r})")
    wait_for(f"done > {before}")
def told_otherwise(n, name, now):
    said = refused({"type": "click", "id": n}, OTHERWISE)
    assert said.startswith(f"[{n}] ({name}) {OTHERWISE}") and "is gone" not in said, said
    assert f"pressing [{n}] {AGAIN}" in said and now in said, (now, said)
    return said
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + PAGE_SCRIPTS + "ev = page_ev\n" + ITEMS
               + textwrap.dedent(code))


def test_items_that_read_otherwise_are_refused_then_pressed_as_told(run, frame_origins):
    scenario(run, frame_origins, """
        cases = [  # what the page does, the element's name, the quote of what it reads now, the item pressed then
            ("hours", "Book", '"Room Aurora \u00b7 2 hours Book', "book:Room Aurora \u00b7 2 hours"),
            ("metres", "Rent", '"Sea kayak \u00b7 5 m Rent', "rent:Sea kayak \u00b7 5 m"),
            ("like", "Reply", '"Ann: nice! 4 likes Reply', "reply:Ann: nice! 4 likes"),
            ("swapPays", "Refund", 'on 2026-04-01 Refund', "refund:Card payment to Northwind"),
            ("flight", "Select", '"DL 1208 11:45 Select', "select:DL 1208 11:45"),
            ("card", "Open", '"Hotel Beta \u00b7 Rome \u00b7 4', "open:Hotel Beta \u00b7 Rome \u00b7 4 nights"),
        ]
        for root, box, prefix in ROOTS:
            fresh()
            found = {name: number(root, name) for _, name, _, _ in cases}
            for what, name, now, then in cases:
                change(root, what)
                told_otherwise(found[name], name, now)
                before = len(log())
                r = act({"type": "click", "id": found[name]})
                time.sleep(0.1)
                assert r["status"] == "success" and len(log()) == before + 1, (root, what, r, log())
                assert log()[-1].startswith(prefix + then), (root, what, log()[-1])
                if what == "swapPays":
                    assert log()[-1].endswith("on 2026-04-01"), log()[-1]
        print("ok")
    """)


def test_a_list_resorted_under_the_model_gives_the_number_of_the_item_meant(run, frame_origins):
    scenario(run, frame_origins, """
        for root, box, prefix in ROOTS:
            fresh()
            first, second = number(root, "Sign up", 0), number(root, "Sign up", 1)
            change(root, "swapYoga")
            said = told_otherwise(first, "Sign up", '"Yoga 26 min Sign up')
            assert said.endswith(f" - what it read then stands around [{second}] now"), said
            pressed({"type": "click", "id": second}, [prefix + "sign:Yoga 25 min"])
        print("ok")
    """)


def test_the_modules_own_press_is_known_and_a_moved_list_is_not(run, frame_origins):
    scenario(run, frame_origins, """
        for root, box, prefix in ROOTS:
            fresh()
            # Two presses of Add one from one reading: the first press's answer is its own.
            apple = number(root, "Add one", 0)
            pressed({"type": "click", "id": apple}, [prefix + "add:Apple 1"])
            pressed({"type": "click", "id": apple}, [prefix + "add:Apple 2"])
            # Move up puts another item in the place: the next press from the old reading is refused.
            alpha, bravo = number(root, "Move up", 0), number(root, "Move up", 1)
            pressed({"type": "click", "id": bravo}, [prefix + "up:Bravo"])
            said = told_otherwise(bravo, "Move up", '"Alpha Move up')
            assert said.endswith(f" - what it read then stands around [{alpha}] now"), said
            pressed({"type": "click", "id": alpha}, [prefix + "up:Bravo"])
        print("ok")
    """)


def test_a_figure_ticking_beside_its_button_is_pressed_within_two_tries(run, frame_origins):
    scenario(run, frame_origins, """
        for root, box, prefix in ROOTS:
            fresh()
            change(root, "tick")
            for name, kind in (("Join", "join:Live stream"), ("Cancel", "cancel:Upload report.pdf")):
                # A fresh scan after the module's press, as the model gets one.
                s.scan_elements()
                n = number(root, name)
                time.sleep(1.1)
                tries = []
                for _ in range(2):
                    r = act({"type": "click", "id": n})
                    tries.append(r)
                    if r["status"] == "success":
                        break
                    assert f"pressing [{n}] {AGAIN}" in r["message"], r
                    time.sleep(0.6)
                time.sleep(0.1)
                assert tries[-1]["status"] == "success", (root, tries)
                assert len(log()) >= 1 and log()[-1].startswith(prefix + kind), (root, log())
        print("ok")
    """)

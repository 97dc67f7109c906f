"""Boxes are one value by what the page does with them, against a real
headless Chromium: where the page moved the focus on from each box as it
filled, each box was empty and is left full, and together they hold the
whole text (separators between them aside, which the answer names), the
text went into them all, and the answer names each box as the scan named
it with what it holds, whatever the boxes are called (a card number in four
boxes, an expiry in MM / YY, a 3-3-4 phone, code boxes with no length
limit, a page that moves on a moment after a box filled). A box left
part-filled or one that held a value before makes two values: every field
holds its old text again and the refusal names each box and what it took.
In the page, a shadow root."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_box_values import RESET
from test_input_fields_only import on_page



PAGE = '"/bv_runs.html"'

CODE = """
ids = ev("Array.from(document.querySelectorAll('input[id]')).map((f) => f.id)")
def named_boxes(*pairs, skipped=()):
    out = " - the text went into %d boxes: " % len(pairs) + ", ".join(
        f'{who(label)} "{v}"' for label, v in pairs)
    return out + ("; " + ", ".join(f'"{c}"' for c in skipped) + " went into no box" if skipped else "")
def split(label, text, *pairs):
    took = ", ".join(f'{who(l)} took "{v}"' for l, v in pairs)
    return (f'{who(label)} did not take the text "{text}" as one value - the page moved it on into {len(pairs)} '
            f"boxes that are not one value ({took}), so each holds its old text again; type into each alone")
card = [f"Card part {i}" for i in range(1, 5)]
cases = [  # label, text, fields set before, answer (" - ...": success), fields after
    ("Card part 1", "4111 2222 3333 4444", {}, named_boxes(*zip(card, ["4111", "2222", "3333", "4444"])),
     {"c1": "4111", "c2": "2222", "c3": "3333", "c4": "4444"}),
    ("Card part 1", "4111222233334444", {}, named_boxes(*zip(card, ["4111", "2222", "3333", "4444"])),
     {"c1": "4111", "c2": "2222", "c3": "3333", "c4": "4444"}),
    ("MM", "1227", {}, named_boxes(("MM", "12"), ("YY", "27")), {"mm": "12", "yy": "27"}),
    ("MM", "12/27", {}, named_boxes(("MM", "12"), ("YY", "27"), skipped=["/"]), {"mm": "12", "yy": "27"}),
    ("Area code", "555-123-0100", {},
     named_boxes(("Area code", "555"), ("Prefix", "123"), ("Line number", "0100"), skipped=["-", "-"]),
     {"p1": "555", "p2": "123", "p3": "0100"}),
    ("Slow card 1", "4111 2222 3333 4444", {},
     named_boxes(*zip([f"Slow card {i}" for i in range(1, 5)], ["4111", "2222", "3333", "4444"])),
     {"l1": "4111", "l2": "2222", "l3": "3333", "l4": "4444"}),
    ("Digit 1", "123456", {}, named_boxes(*zip([f"Digit {i}" for i in range(1, 7)], "123456")),
     dict(zip([f"d{i}" for i in range(1, 7)], "123456"))),
    # Harm cases: "123" into two age boxes of two digits, a phone running
    # into an alternate phone (empty, or holding a number), two people's
    # names, and texts each first box takes alone.
    ("Age of child 1", "123", {}, split("Age of child 1", "123", ("Age of child 1", "12"), ("Age of child 2", "3")),
     {}),
    ("Phone", "555123456755501", {},
     split("Phone", "555123456755501", ("Phone", "5551234567"), ("Alternate phone", "55501")), {}),
    ("Phone", "555123456755501", {"alt": "5550100"}, lost("Phone", "Alternate phone"), {}),
    ("Your name", "Ada", {}, lost("Your name", "Partner's name"), {}),
    ("Age of child 1", "12", {}, "", {"a1": "12"}),
    ("Phone", "5551234567", {"alt": "5550100"}, "", {"ph": "5551234567"}),
    ("MM", "12", {}, "", {"mm": "12"}),
]
run_cases(cases, ids, act)
reset({})
shadow = [f"Shadow card {i}" for i in range(1, 5)]
r = act({"type": "input", "id": element("Shadow card 1"), "value": "4111 2222 3333 4444"})
card = ["4111", "2222", "3333", "4444"]
assert r["message"] == f"typed into {who('Shadow card 1')}" + named_boxes(*zip(shadow, card)), r
assert ev("shadowValues()") == ["4111", "2222", "3333", "4444"], ev("shadowValues()")
# Typed again over the boxes: the second held a value before.
r = act({"type": "input", "id": element("Shadow card 1"), "value": "5500 0000 1111 2222"})
assert r["message"] == lost("Shadow card 1", "Shadow card 2"), r
assert ev("shadowValues()") == ["4111", "2222", "3333", "4444"], ev("shadowValues()")
print("ok")
"""


def test_boxes_are_one_value_by_what_the_page_does(run, frame_origins):
    on_page(run, frame_origins, PAGE, RESET + textwrap.dedent(CODE))

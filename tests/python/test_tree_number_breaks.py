"""The numbering rules tried where they could go wrong (nb_breaks.html): a
card heard as a whole around a big button, a select whose chip reads the
select's label, a select whose label holds a link, two tables whose header
cells read alike with a sort mark beside the words, a header whose words
change after the scan, an icon whose glyph is hidden from readers and whose
box is labelled. Each press reaches what it named, or is refused. In the
document, in a shadow root and in frames of every kind, against a real
headless Chromium."""
import pytest

from test_tree_icon_controls import HELPERS
from test_tree_icon_selects import placed, selects  # noqa: F401 (the fixture)

CHECK = HELPERS + """
tree = opened(lambda: "Trash" in names())
def named(name):
    return sorted(v["index"] for v in mapping().values() if v.get("name") == name)
# The card and the button in its middle: each press reaches its own.
press(numbered("Trip to Rome"), "card")
press(numbered("Book now"), "book")
# A select named by its label and its chip of the same word: the box opens,
# the chip is the chip's.
box, chip = named("Spa")
press(box, "open Spa")
press(named("Spa")[1], "chip Spa")
# A label that holds a link: the box is pressed on the label's own words,
# the link is the link's.
press(numbered("Hotel"), "open Hotel")
press(numbered("help"), "help")
# A sort mark beside its header's words has its number and stands under
# the header, not named by its words; two tables whose headers read alike:
# each mark presses its own.
assert len(under("Fruit")) == 2 and not named("Fruit"), (names(), tree)
first, second = under("Fruit")
press(first, "sort 1")
press(second, "sort 2")
# The first header's words change after the scan: its mark is refused, the
# other table's mark is pressed.
first, second = under("Fruit")
r = act({"type": "click", "id": numbered("Rename")})
assert r["status"] == "success", r
r = act({"type": "click", "id": first})
assert r["status"] == "error" and "reads otherwise than when last read" in r["message"], r
assert ev("log")[-1:] != ["sort 1"], ev("log")
s.scan_elements()
assert under("Fruits") and under("Fruit"), tree
press(under("Fruit")[0], "sort 2")
press(under("Fruits")[0], "sort 1")
# The app's root that hears every press is no control of its own.
assert not any((n or "").startswith("Fruit Cherry") for n in names()), names()
# An icon whose glyph is hidden from readers is named by its box's label.
press(numbered("Trash"), "trash")
print("ok")
"""

WHERE = placed("nb_breaks.html")


@pytest.mark.parametrize("where", list(WHERE))
def test_number_rules_press_what_they_name(selects, where):
    assert "ok" in selects(WHERE[where], CHECK)

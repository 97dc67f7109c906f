"""Numbers and names from what elements are (ic_facts.html): the options of
a menu heard as a whole each have a number; an icon in a header cell is not
named by the cell's words; icon-font glyphs with a listener and a title of
their own have numbers; an inbox row heard as a whole (a button or not) says
each of its texts once and its icons are named by their own titles. Beside them the harm
cases: cards heard as a whole each with a button, a card holding a list and
a box whose words sit in alike spans keep one number each. In the document,
a shadow root and frames of every kind, against a real headless Chromium."""
import pytest

from test_tree_icon_controls import HELPERS
from test_tree_icon_selects import placed, selects  # noqa: F401 (the fixture)

CHECK = HELPERS + """
tree = opened(lambda: "Archive all" in names())
# The menu heard as a whole: each option is pressed by its own number.
assert not any("Berlin" in (n or "") and "Bern" in (n or "") for n in names()), tree
for city in ("Bern", "Berlin", "Bergen"):
    press(numbered(city), "city " + city)
# The hide mark of a header cell is nameless, under its cell; the cell's
# words name no control. The mark with a title is named by it.
hide, = under("Customer")
assert not mapping()[str(hide)].get("name") and "Customer" not in names(), tree
press(hide, "hide customer")
press(numbered("Hide column"), "hide total")
# Icon-font glyphs with a listener and a title of their own.
press(numbered("Move to trash"), "trash")
press(numbered("Archive all"), "archive all")
press(numbered("archive"), "archive")
# The inbox row: one number named by its texts, said once; its icons are
# named by their own titles, each pressed.
tree = s.get_scan_data()[0]
for words in ("Lunch on Friday", "Shall we meet at noon", "Report draft"):
    assert tree.count(words) == 1, (words, tree)
row = numbered("Alice Lunch on Friday Shall we meet at noon")
assert numbered("Bob Report draft Here is the first draft", "button"), tree
stars = sorted(v["index"] for v in mapping().values() if v.get("name") == "Star")
trash = sorted(v["index"] for v in mapping().values() if v.get("name") == "Delete")
assert len(stars) == 2 and len(trash) == 2, tree
press(stars[1], "star 2")
press(trash[0], "trash 1")
press(trash[1], "trash 2")
press(row, "open 1")
# Cards of a list heard as a whole: each card one number, named by its
# words, and its own button.
press(numbered("Stove $40"), "deal stove")
press(sorted(v["index"] for v in mapping().values() if v.get("name") == "Add to cart")[0], "cart tent")
# A card holding a list, and words in alike spans: one number each.
assert "Lamp" not in names() and "Save" not in names(), names()
press(numbered("Camp kit Lamp Rope"), "kit")
press(numbered("Save draft"), "words")
print("ok")
"""

WHERE = placed("ic_facts.html")


@pytest.mark.parametrize("where", list(WHERE))
def test_numbers_and_names_come_from_what_elements_are(selects, where):
    assert "ok" in selects(WHERE[where], CHECK)

"""Icon controls whose names could say another action than the control
does, symbols that are names, a glyph beside hidden words, and a list heard
as a whole whose items show only its pointer, in the document, a shadow
root and frames, against a real headless Chromium (ic_breaks.html)."""
import pytest

from test_tree_icon_controls import OPEN as ICON_OPEN, icon_checks

# The same opening as the icon controls' tests, waiting for this page's
# symbols instead (a frame loads a moment later).
OPEN = ICON_OPEN.replace('"Close panel" in names()', '"+" in names()')

CHECKS = {
    "names": """
# An icon titled "Delete" whose picture's title says "Edit" is named by
# its own title; a symbol that is a real character stays its name; an icon
# font's glyph beside hidden words is named by those words.
press(numbered("Delete", "generic"), "remove")
assert "Edit" not in names(), names()
press(numbered("×"), "times")
press(numbered("+"), "plus")
press(numbered("🎉"), "party")
press(numbered("Delete", ""), "trash")  # a button, whose role its tag tells
press(numbered("Remove item", "link"), "trash-link")
private = [n for n in names() if n and any(0xE000 <= ord(c) <= 0xF8FF for c in n)]
assert not private, private
""",
    "list": """
# A list heard as a whole whose items only take its pointer: the list stops
# at its alike items, each pressed by its own number; the list has none.
for fruit in ("Apples", "Pears", "Plums"):
    press(numbered(fruit), "pick " + fruit)
assert not any("Apples" in (n or "") and "Pears" in (n or "") for n in names()), names()
""",
}

WHERE = {
    "document": "/ic_breaks.html",
    "shadow root": "/ic_breaks.html?shadow=1",
}


@pytest.fixture(scope="module")
def breaks(pages, frame_origins, tmp_path_factory):
    browser, check = icon_checks(pages, frame_origins, tmp_path_factory, OPEN, CHECKS)
    yield check
    browser.stop()


@pytest.mark.parametrize("where", list(WHERE))
def test_icon_names_say_what_the_control_does(breaks, where):
    assert "ok" in breaks(WHERE[where], "names")


@pytest.mark.parametrize("where", list(WHERE))
def test_items_of_a_list_heard_as_a_whole_have_their_numbers(breaks, where):
    assert "ok" in breaks(WHERE[where], "list")

"""A select drawn with chips (ic_select.html): the control box that hears its
presses keeps its number beside the chips and remove icons it holds, and is
named by its label, not by the dropdown arrow's icon word or glyph that the
page hides from readers. Beside it: an icon named only by a hidden word keeps
that name, and a box heard for the presses of the buttons it holds, with no
words of its own, still takes no number. In the document, in a shadow root
and in frames of every kind, against a real headless Chromium."""
import pytest

from test_controller_browser import scenario_runner
from test_tree_icon_controls import HELPERS, WHERE as ICON_WHERE

CHECK = HELPERS + """
tree = opened(lambda: "Plain" in names())

# Each select box has its number, named by its label alone, with its chips
# or without; no name reads the arrow's word or glyph.
for label in ("Extras", "Plain", "Room"):
    assert numbered(label, "generic"), tree
assert not any("arrow_drop_down" in (n or "") or "\\ue5c5" in (n or "") for n in names()), names()
# The chips and their remove icons keep theirs.
for chip in ("Parking", "Spa", "Suite"):
    assert numbered(chip), tree
press(numbered("Extras", "generic"), "open Extras")
press(numbered("Plain", "generic"), "open Plain")
press(numbered("Room", "generic"), "open Room")
press(sorted(v["index"] for v in mapping().values() if v.get("name") == "Remove")[1], "remove Spa")
press(numbered("Extras", "generic"), "open Extras")
# An icon that only a word hidden from readers names keeps that name.
press(numbered("delete"), "trash")
# A box heard for its buttons' presses, with nothing of its own to read,
# passes them on and has no number.
press(numbered("One"), "grid One")
assert not any(v["tag"] == "div" and (v.get("name") or "") in ("", "One Two") for v in mapping().values()), tree
print("ok")
"""

def placed(page):
    """The places of the icon controls' page, for `page`: the document, a
    shadow root and frames of every kind."""
    return {k: v.replace("/ic_icons.html", "/" + page).replace("/ic_frames.html?", f"/ic_frames.html?page={page}&")
            for k, v in ICON_WHERE.items()}


WHERE = placed("ic_select.html")


@pytest.fixture(scope="module")
def selects(pages, frame_origins, tmp_path_factory):
    from browser_fixtures import start_chromium
    browser = start_chromium(str(tmp_path_factory.mktemp("chromium")))
    go = scenario_runner(browser, pages, tmp_path_factory.mktemp("run"))
    def check(where, script=CHECK):
        at = where.replace("ORIGIN", frame_origins["origin"]).replace("SITE", frame_origins["site"])
        return go(f"WHERE = {at!r}\n" + script, timeout=300)
    yield check
    browser.stop()


@pytest.mark.parametrize("where", list(WHERE))
def test_a_select_with_chips_keeps_its_number_and_its_label_names_it(selects, where):
    assert "ok" in selects(WHERE[where])


HEADERS = HELPERS + """
def marks():
    return sorted((v for v in mapping().values() if v["tag"] == "span"), key=lambda v: v["index"])
tree = opened(lambda: len(marks()) >= 3)
# The one mark of its cell is not named by the cell's words: it stands
# under the cell, nameless, and is pressed; the two marks of a cell keep
# their numbers, nameless, under theirs.
assert [v.get("name") or "" for v in marks()] == ["", "", ""], tree
assert under("Fruit") == [marks()[0]["index"]], tree
assert under("Price") == [marks()[1]["index"], marks()[2]["index"]], tree
press(marks()[0]["index"], "sort fruit")
press(marks()[1]["index"], "sort price")
# The filter's press gives the first column other words: its mark, pressed
# by the number of the scan before, is not pressed.
fruit, kept = marks()[0]["index"], s.get_elements_mapping()
r = act({"type": "click", "id": marks()[2]["index"]})
assert r["status"] == "success", r
assert s.get_elements_mapping() == kept
r = act({"type": "click", "id": fruit})
assert r["status"] == "error" and "reads otherwise than when last read" in r["message"], r
for _ in range(20):
    if ev("log")[-1:] == ["filter price"]:
        break
    time.sleep(0.1)
assert ev("log")[-1:] == ["filter price"], ev("log")
print("ok")
"""


HEADER_WHERE = placed("ic_header.html")


@pytest.mark.parametrize("where", list(HEADER_WHERE))
def test_an_icon_in_a_header_cell_stands_under_it_without_its_words(selects, where):
    assert "ok" in selects(HEADER_WHERE[where], HEADERS)

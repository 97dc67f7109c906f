"""A select drawn with chips (ic_select.html): the control box that hears its
presses keeps its number beside the chips and remove icons it holds, and is
named by its label, not by the dropdown arrow's icon word or glyph that the
page hides from readers. Beside it: an icon named only by a hidden word keeps
that name, and a box heard for the presses of the buttons it holds, with no
words of its own, still takes no number. In the document, in a shadow root
and in frames of every kind, against a real headless Chromium."""
import pytest

from test_controller_browser import scenario_runner

CHECK = """
s.set_cursor(False)
def mapping():
    return {k: v for k, v in s.get_elements_mapping().items() if k != "1"}
def names():
    return [v.get("name") for v in mapping().values()]
def numbered(name, role=None, nth=None):
    found = [v for v in mapping().values() if v.get("name") == name and (role is None or v["role"] == role)]
    if nth is None:
        assert len(found) == 1, (name, found, s.get_scan_data()[0])
        return found[0]["index"]
    return sorted(v["index"] for v in found)[nth]
def press(n, noted):
    r = act({"type": "click", "id": n})
    assert r["status"] == "success", (r, s.get_scan_data()[0])
    for _ in range(20):  # a frame tells of its presses by a message
        if ev("log")[-1:] == [noted]:
            break
        time.sleep(0.1)
    assert ev("log")[-1:] == [noted], (ev("log"), noted)
    s.scan_elements()

open_page(PAGES + WHERE)
for _ in range(20):
    if "Plain" in names():  # a frame loads a moment later
        break
    time.sleep(0.2)
    s.scan_elements()
tree = s.get_scan_data()[0]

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
press(numbered("Remove", nth=1), "remove Spa")
press(numbered("Extras", "generic"), "open Extras")
# An icon that only a word hidden from readers names keeps that name.
press(numbered("delete"), "trash")
# A box heard for its buttons' presses, with nothing of its own to read,
# passes them on and has no number.
press(numbered("One"), "grid One")
assert not any(v["tag"] == "div" and (v.get("name") or "") in ("", "One Two") for v in mapping().values()), tree
print("ok")
"""

WHERE = {
    "document": "/ic_select.html",
    "shadow root": "/ic_select.html?shadow=1",
    "frame of the page": "/ic_frames.html?page=ic_select.html&kind=own",
    "frame written in place": "/ic_frames.html?page=ic_select.html&kind=srcdoc&shadow=1",
    "frame of another origin": "/ic_frames.html?page=ic_select.html&kind=origin&origin=ORIGIN",
    "frame of another site": "/ic_frames.html?page=ic_select.html&kind=site&site=SITE",
}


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


HEADERS = """
s.set_cursor(False)
def mapping():
    return {k: v for k, v in s.get_elements_mapping().items() if k != "1"}
open_page(PAGES + WHERE)
for _ in range(20):
    if len([v for v in mapping().values() if v["tag"] == "span"]) >= 3:  # a frame loads a moment later
        break
    time.sleep(0.2)
    s.scan_elements()
tree = s.get_scan_data()[0]
marks = sorted((v for v in mapping().values() if v["tag"] == "span"), key=lambda v: v["index"])
# The one mark of its cell is named by the cell's words and pressed; the two
# marks of a cell keep their numbers, nameless.
assert [v.get("name") or "" for v in marks] == ["Fruit", "", ""], tree
for v, noted in zip(marks, ("sort fruit", "sort price", "filter price")):
    r = act({"type": "click", "id": v["index"]})
    assert r["status"] == "success", (r, tree)
    for _ in range(20):
        if ev("log")[-1:] == [noted]:
            break
        time.sleep(0.1)
    assert ev("log")[-1:] == [noted], (ev("log"), noted)
# The filter's press gave the first column other words since the scan: its
# mark is not pressed.
r = act({"type": "click", "id": marks[0]["index"]})
assert r["status"] == "error" and "is gone" in r["message"], r
assert ev("log")[-1:] == ["filter price"], ev("log")
print("ok")
"""

HEADER_WHERE = {k: v.replace("ic_select.html", "ic_header.html") for k, v in WHERE.items()}


@pytest.mark.parametrize("where", list(HEADER_WHERE))
def test_an_icon_in_a_header_cell_is_named_by_the_cells_words(selects, where):
    assert "ok" in selects(HEADER_WHERE[where], HEADERS)

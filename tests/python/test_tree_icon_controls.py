"""Icon controls, an icon font's row actions and a date picker's days: each
has a number and a name, and a press on it reaches it; the parts and the
words beside a control take no number of their own. In the document, in a
shadow root and in frames of every kind, against a real headless Chromium
(ic_icons.html, ic_frames.html)."""
import pytest

from test_controller_browser import scenario_runner

# What the checks of icon pages use: the numbered elements of the last scan,
# an element numbered once under a name, a press noted by the page, the page
# opened at WHERE once `ready`.
HELPERS = """
s.set_cursor(False)
def mapping():
    return {k: v for k, v in s.get_elements_mapping().items() if k != "1"}
def names():
    return [v.get("name") for v in mapping().values()]
def numbered(name, role=None):
    found = [v for v in mapping().values() if v.get("name") == name and (role is None or v["role"] == role)]
    assert len(found) == 1, (name, found, s.get_scan_data()[0])
    return found[0]["index"]
def press(n, noted):
    r = act({"type": "click", "id": n})
    assert r["status"] == "success", (r, s.get_scan_data()[0])
    for _ in range(20):  # a frame tells of its presses by a message
        if ev("log")[-1:] == [noted]:
            break
        time.sleep(0.1)
    assert ev("log")[-1:] == [noted], (ev("log"), noted)
    s.scan_elements()
def under(words):
    # The numbers of the lines that stand under a header cell reading
    # `words`, as a model reads where a nameless mark is.
    lines = s.get_scan_data()[0].splitlines()
    found = []
    for k, line in enumerate(lines):
        if not (line.strip().startswith("<th") and line.strip().endswith(">" + words + "</th>")):
            continue
        depth = len(line) - len(line.lstrip())
        for below in lines[k + 1:]:
            if len(below) - len(below.lstrip()) <= depth:
                break
            if below.strip().startswith("["):
                found.append(int(below.strip()[1:].split("]")[0]))
    return found
def opened(ready):
    open_page(PAGES + WHERE)
    for _ in range(20):
        if ready():  # a frame loads a moment later
            break
        time.sleep(0.2)
        s.scan_elements()
    return s.get_scan_data()[0]
"""

OPEN = HELPERS + """
tree = opened(lambda: "Close panel" in names())
lines = [l.strip() for l in tree.splitlines()]

"""

CHECKS = {
    "icons": """
# Icons drawn by a picture in a box that shows its own pointer, heard by a
# listener of their own or one at the root: named by their title, the
# picture's title, their label; the table's sort mark, with nothing of its
# own to name it, stands nameless under its header cell.
for name, noted in (("Refresh", "refresh"), ("Add a star", "star"), ("Alerts", "bell"), ("Change order", "order")):
    press(numbered(name), noted)
sort, = under("Name")
assert not mapping()[str(sort)].get("name") and "Name" not in names(), (names(), tree)
press(sort, "sort")
bare = [v for v in mapping().values() if v["tag"] == "span" and not v.get("name") and v["index"] not in under("Name")]
assert not bare, (bare, tree)
# The words beside an icon are read, not pressed; a label names its icon.
assert "Newest first" in lines and "Alerts" in lines, lines
assert "Newest first" not in names(), names()
# A picture with a pointer inside a button is a part of the button; a box
# around one button is no control of its own.
press(numbered("Close panel"), "close")
assert "Cross" not in names() and "Cross" not in tree, tree
press(numbered("Go"), "go")

""",
    "glyphs": """
# Row actions drawn by an icon font's glyph are named by their title; a
# symbol that is a name stays one, and a glyph beside words leaves them.
assert numbered("Edit Record", "link")
press(numbered("Delete Record"), "delete 1")
press(numbered("Archive Record"), "archive 1")
press(numbered("+"), "add")
assert any("Save" in n and not n.startswith("Keep") for n in names()), names()
private = [n for n in names() if n and all(0xE000 <= ord(c) <= 0xF8FF or c.isspace() for c in n)]
assert not private, private

""",
    "days": """
# Each day of the picker, its listener two levels up, has a number and is
# pressed; the days' row of figures is no line of its own.
for day in ("November 29, 2026", "December 24, 2026", "January 9, 2026"):
    press(numbered(day), "day " + day)
assert not any((n or "").startswith("2930") for n in names()), names()
assert "2930123" not in tree, tree
# A card heard as a whole: one number, named by all it reads; its title and
# price take none.
assert "Blue mug" not in names() and "12 dollars" not in names() and "$12" not in names(), names()
press(numbered("Blue mug $12"), "card")
""",
}

WHERE = {
    "document": "/ic_icons.html",
    "shadow root": "/ic_icons.html?shadow=1",
    "frame of the page": "/ic_frames.html?kind=own",
    "frame written in place": "/ic_frames.html?kind=srcdoc&shadow=1",
    "frame of another origin": "/ic_frames.html?kind=origin&origin=ORIGIN",
    "frame of another site": "/ic_frames.html?kind=site&site=SITE",
}


def icon_checks(pages, frame_origins, tmp_path_factory, opening, checks):
    """A browser of its own, and check(where, what): the scenario checks[what]
    on the page at `where` (a frame's ORIGIN and SITE filled in), once
    `opening` opened it."""
    from browser_fixtures import start_chromium
    browser = start_chromium(str(tmp_path_factory.mktemp("chromium")))
    go = scenario_runner(browser, pages, tmp_path_factory.mktemp("run"))
    def check(where, what):
        at = where.replace("ORIGIN", frame_origins["origin"]).replace("SITE", frame_origins["site"])
        return go(f"WHERE = {at!r}\n" + opening + checks[what] + "print('ok')\n", timeout=300)
    return browser, check


@pytest.fixture(scope="module")
def icons(pages, frame_origins, tmp_path_factory):
    browser, check = icon_checks(pages, frame_origins, tmp_path_factory, OPEN, CHECKS)
    yield check
    browser.stop()


@pytest.mark.parametrize("where", list(WHERE))
def test_icon_controls_keep_their_numbers_and_are_named(icons, where):
    assert "ok" in icons(WHERE[where], "icons")


@pytest.mark.parametrize("where", list(WHERE))
def test_icon_font_row_actions_are_named_by_their_title(icons, where):
    assert "ok" in icons(WHERE[where], "glyphs")


@pytest.mark.parametrize("where", list(WHERE))
def test_calendar_days_below_a_listener_are_pressable(icons, where):
    assert "ok" in icons(WHERE[where], "days")

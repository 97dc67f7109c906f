"""What the browser tells a scan of the presses elements take (a double
press listener, a pointer cursor from a :hover rule) stays true to the page
as it is now, scan after scan: after the page adds rules and listeners, after
it is opened anew, and after another page was shown in the tab."""
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)

PRELUDE = """
s.set_cursor(False)
def names():
    return [v.get("name") for k, v in s.get_elements_mapping().items() if k != "1"]
def numbered(name):
    found = [v for v in s.get_elements_mapping().values() if v.get("name") == name]
    assert len(found) == 1, (name, found, s.get_scan_data()[0])
    return found[0]["index"]
def first_page():
    # Monday points on hover, Friday listens for a double press; Tuesday,
    # plain text, takes no press.
    numbered("Monday")
    numbered("Friday")
    assert "Tuesday" in s.get_scan_data()[0] and "Tuesday" not in names(), s.get_scan_data()[0]
"""


def test_press_hints_follow_the_page_scan_after_scan(run):
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/ss_hints.html")
        first_page()
        s.scan_elements()
        first_page()
        # Added since the last scan: read in the next one.
        assert ev("addLater()") == "added"
        s.scan_elements()
        assert act({"type": "click", "id": numbered("Wednesday")})["status"] == "success"
        assert ev("log") == ["day:Wednesday"], ev("log")
        assert act({"type": "click", "id": numbered("Thursday"), "times": 2})["status"] == "success"
        assert ev("log")[-1] == "edit:Thursday", ev("log")
        # The page goes elsewhere on its own, between two scans: the next scan
        # reads the document shown then.
        def goes_to(url):
            assert ev(f"setTimeout(() => {{ location.href = {url!r}; }}, 200) > 0") is True
            time.sleep(1.5)
            s.scan_elements()
        # The same page opened anew: a fresh document, without the additions.
        goes_to(PAGES + "/ss_hints.html")
        first_page()
        assert "Wednesday" not in s.get_scan_data()[0]
        # Another page, then this one again.
        goes_to(PAGES + "/tr_presses.html")
        numbered("Archive")
        goes_to(PAGES + "/ss_hints.html")
        first_page()
        assert act({"type": "click", "id": numbered("Monday")})["status"] == "success"
        assert act({"type": "click", "id": numbered("Friday"), "times": 2})["status"] == "success"
        assert ev("log") == ["day:Monday", "edit:Friday"], ev("log")
        print("ok")
    """))


def test_a_row_text_takes_double_presses_heard_above_it(run):
    # A todo row (a checkbox, its text, a delete button) whose page hears
    # double presses on the text, the row, the list, the app or the
    # document: the text has a number and a double press there edits it; the
    # row itself gets none, nor does an app root that hears every kind of
    # press, and the text inside that root keeps its number. Paragraphs, a
    # navigation list and a plain list gain nothing from a listener on the
    # document.
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/nb_rows.html?on=none")
        quiet = sorted(n for n in names() if n not in ("Done", "Delete"))
        assert quiet == ["About", "Home", "Tasks you add appear below"], (quiet, s.get_scan_data()[0])
        for on in ("label", "row", "list", "app", "root", "document"):
            open_page(PAGES + "/nb_rows.html?on=" + on)
            tree = s.get_scan_data()[0]
            assert sorted(names()) == sorted(quiet + ["Done", "Delete"] * 3 +
                                             ["Feed cat", "Call mum", "Pay rent"]), \\
                (on, tree)
            r = act({"type": "click", "id": numbered("Call mum"), "times": 2})
            assert r["status"] == "success", r
            assert ev("log") == ["edit:Call mum"], (on, ev("log"))
        print("ok")
    """))


def test_one_number_for_one_thing(run):
    # The innermost element pressed has the number: a line's parts that point
    # on hover, not the line too; a card pressed as a whole is named by the
    # text and the pictures' alt text it holds, and a link inside it keeps
    # its own; a label names its checkbox and has no number unless the page
    # hears presses on the label itself; the body and root, heard by the page
    # for its whole area, get none (an editable body keeps its own), and the
    # page's button keeps its number.
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/nb_one.html")
        tree = s.get_scan_data()[0]
        entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
        assert all(v["name"] for v in entries), tree
        # The body of an editor's frame is a field, and keeps its number.
        assert [v["tag"] for v in entries if v["tag"] in ("body", "html")] == ["body"], tree
        assert 'value="Draft note"' in [v for v in entries if v["tag"] == "body"][0]["line"], tree
        for part in ("by Writer 1", "1h ago", "by Writer 2", "2h ago"):
            numbered(part)
        assert not [n for n in names() if "Writer" in n and "ago" in n], tree
        foods = {v["name"]: v["index"] for v in entries if v["tag"] == "div"}
        assert sorted(foods) == ["Pizza 12.50", "Salad 8.00", "Soup of the day"], tree
        assert names().count("Soup of the day") == 1, tree
        numbered("Recipe")
        assert act({"type": "click", "id": foods["Salad 8.00"]})["status"] == "success"
        assert act({"type": "click", "id": numbered("Send news")})["status"] == "success"
        assert act({"type": "click", "id": numbered("Save")})["status"] == "success"
        assert ev("log") == ["food:8.00:Salad", "news:true", "save"], (ev("log"), tree)
        terms = sorted(v["tag"] for v in entries if v["name"] == "Accept terms")
        assert terms == ["input", "label"], tree
        # A card the page wrote over for another item since the scan reads
        # otherwise: it is not pressed for the one named.
        assert ev("(() => { const f = document.querySelector('.food'); f.querySelector('img').alt = 'Pasta';"
                  " f.querySelector('div').textContent = '9.00'; return 1; })()") == 1
        assert act({"type": "click", "id": foods["Pizza 12.50"]})["status"] == "error"
        assert ev("log") == ["food:8.00:Salad", "news:true", "save"], ev("log")
        print("ok")
    """))


def test_what_is_in_view_comes_first_under_the_cap(run):
    # 600 seats that point on hover, the page scrolled to its end: the seats
    # in view are numbered and pressed, however many lie above them.
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/nb_cells.html")
        assert ev("window.scrollY > 1000") is True
        assert act({"type": "click", "id": numbered("S600")})["status"] == "success"
        assert act({"type": "click", "id": numbered("S555")})["status"] == "success"
        assert ev("log") == ["S600", "S555"], ev("log")
        print("ok")
    """))


def test_a_slider_has_one_number_at_its_handle(run):
    # jQuery UI's slider (a track that hears presses, a focusable handle
    # without a name or a role): one number, named by its label, showing
    # where its handle stands, pressed at the handle; keys move it. A
    # dashboard's range input drawn by plain elements has its number too. A row of
    # carousel dots and a switch's knob are no sliders.
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/nb_slider.html")
        tree = s.get_scan_data()[0]
        entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
        sliders = [v for v in entries if v["role"] == "slider" and v["tag"] == "span"]
        assert len(sliders) == 1, tree
        assert sliders[0]["name"] == "Volume" and 'value="30%"' in sliders[0]["line"], tree
        assert not [v for v in entries if v["tag"] == "div" and not v["name"]], tree
        assert act({"type": "click", "id": sliders[0]["index"]})["status"] == "success"
        assert act({"type": "keyboard", "value": "right"})["status"] == "success"
        assert ev("log") == ["volume:30", "volume:31"], (ev("log"), tree)
        s.scan_elements()
        assert 'value="31%"' in s.get_elements_mapping()[str(numbered("Volume"))]["line"], s.get_scan_data()[0]
        # A dashboard's range input, unseen and drawn by plain elements: one
        # number, named by its label, showing its value; keys move it.
        bright = s.get_elements_mapping()[str(numbered("Brightness"))]
        assert bright["tag"] == "input" and 'value="4"' in bright["line"], s.get_scan_data()[0]
        # Its mark and its press are at the thumb drawn for it: a click
        # leaves its value.
        thumb = ev("(() => { const r = document.querySelector('.range .thumb').getBoundingClientRect();"
                   " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        assert abs(bright["point"][0] - thumb[0]) < 2 and abs(bright["point"][1] - thumb[1]) < 2, (bright, thumb)
        assert act({"type": "click", "id": bright["index"]})["status"] == "success"
        assert ev("document.getElementById('bright').value") == "4", ev("log")
        assert act({"type": "keyboard", "value": "right"})["status"] == "success"
        assert ev("log")[-1] == "bright:5", ev("log")
        # The dots and the knob keep their own numbers, with no slider role or value.
        spans = [v for v in s.get_elements_mapping().values() if v["tag"] == "span" and v["role"] != "slider"]
        assert len(spans) == 4 and not [v for v in spans if "value=" in v["line"]], s.get_scan_data()[0]
        print("ok")
    """))


@pytest.mark.parametrize("name, tag, extra", [
    # A nameless box around one button is pressed through the button's number.
    ("Only one", "button", None),
    # A card pressed as a whole keeps the alt text of the picture in its line.
    ("Pro plan $10 a month", "div", None),
    # A label with a click of its own (a popup, not its checkbox) keeps its
    # number beside its checkbox's; a plain label names its checkbox alone.
    ("Gift notes", "label", "input"),
    ("Wrap it", "input", None),
    # Sliders drawn by the page with the slider role show their values.
    ("Treble", "div", None),
    ("Speed", "div", None),
])
def test_one_number_for_one_thing_more(run, name, tag, extra):
    run(PRELUDE + textwrap.dedent(f"""
        open_page(PAGES + "/nb_more.html")
        tree = s.get_scan_data()[0]
        entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
        assert all(v["name"] for v in entries), tree
        tags = sorted(v["tag"] for v in entries if v["name"] == {name!r})
        assert tags == sorted([{tag!r}] + ([{extra!r}] if {extra!r} else [])), tree
        if {name!r} == "Gift notes":
            label = [v for v in entries if v["tag"] == "label"][0]
            assert act({{"type": "click", "id": label["index"]}})["status"] == "success"
            assert ev("log") == ["notes"] and ev("document.getElementById('gift').checked") is False, ev("log")
        if {name!r} == "Treble":
            assert 'value="50"' in [v for v in entries if v["name"] == "Treble"][0]["line"], tree
        if {name!r} == "Speed":
            assert 'value="Medium"' in [v for v in entries if v["name"] == "Speed"][0]["line"], tree
        print("ok")
    """))


def test_an_editor_box_keeps_its_number_beside_its_marks(run):
    # A CodeMirror 5 editor with a folded region: its box, which draws the
    # lines of a hidden text area beside it, holds a gutter marker and the
    # fold mark, and keeps its number, named by its lines alone; the fold
    # mark keeps its own, and a press there unfolds. Boxes that hear their
    # controls' presses get none: an app's root holding buttons and a link
    # (and a hidden clipboard field like an editor's), a grid whose cells
    # read as much as it does (a hidden field too), a card with two marks
    # and no field, a box around one mark with nothing to read.
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/nb_editor_box.html")
        for _ in range(40):  # the gutter draws its markers a moment later
            if ev("document.querySelectorAll('.CodeMirror-foldgutter-folded').length") == 1:
                break
            time.sleep(0.05)
        s.scan_elements()
        tree = s.get_scan_data()[0]
        entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
        boxes = [v for v in entries if v["tag"] == "div" and v["rect"][2:] == [460.0, 120.0]]
        assert [v["name"] for v in boxes] == ["def a():\u200b print(a())"], tree
        assert not [v for v in entries if v["tag"] == "div" and (
            "Welcome" in v["name"] or "Mon" in v["name"] or "cranes" in v["name"] or not v["name"])], tree
        for name in ("New", "Open", "Save", "Help", "1", "6", "★", "✕", "▸", "↔"):
            numbered(name)
        assert ev("folds()") == 1
        assert act({"type": "click", "id": numbered("↔")})["status"] == "success"
        assert ev("folds()") == 0, tree
        assert act({"type": "click", "id": numbered("6")})["status"] == "success"
        assert ev("log") == ["grid:6"], ev("log")
        print("ok")
    """))


def test_a_card_beside_a_field_that_shows_nothing_gets_no_number(run):
    # Cards heard for the presses of their marks, each beside a field that
    # shows nothing: the card is no editor's box, and gets no number of its
    # own (its text is a line of the tree); each mark keeps its own, and a
    # press there reaches the card's listener. The editor's box on the same
    # page keeps its number.
    cases = [  # card, its text, its marks
        # A reply box folded away right after a comment, and right before one:
        # a field in the flow lies where its box is, not at a caret.
        ("after", "Great write-up, the part on the gutter helped me a lot", ("♥", "↩")),
        ("before", "Second comment on the post, with a question about folds", ("⚑", "✎")),
        # A field hidden by visibility takes no text: a rename field inside a
        # card, a text area's hidden copy at a card's corner.
        ("rename", "Notes from the planning meeting on Tuesday afternoon", ("☆", "⌫")),
        ("mirror", "Weekly groceries list with milk, eggs and some bread", ("⧉", "⊕")),
        # Laid over an editor's caret, beside the editor: its text area, deep
        # in the editor's own box, is not theirs.
        ("popup", "Rename x to total here", ("✓", "✗")),
        ("dialog", "What is new: a fold gutter beside the line numbers", ("⟳", "⨯")),
    ]
    run(PRELUDE + textwrap.dedent(f"""
        open_page(PAGES + "/nb_editor_box.html")
        tree = s.get_scan_data()[0]
        entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
        assert [v["name"] for v in entries if v["tag"] == "div" and v["rect"][2:] == [460.0, 120.0]] == \\
            ["def a():\\u200b print(a())"], tree
        for card, text, marks in {cases!r}:
            ev(f"document.getElementById('{{card}}').scrollIntoView({{{{block: 'center'}}}}) || 1")
            s.scan_elements()
            tree = s.get_scan_data()[0]
            entries = [v for k, v in s.get_elements_mapping().items() if k != "1"]
            assert [v["tag"] for v in entries if v["name"] == text] == ["text"], (card, tree)
            for mark in marks:
                r = act({{"type": "click", "id": numbered(mark)}})
                assert r["status"] == "success", (card, mark, r)
                assert ev("log")[-1] == card + ":" + mark, (card, ev("log"))
        print("ok")
    """))

"""What the scan offers: no number for what no user sees, a number for what a
user presses, and in the tree what the page shows; against a real headless
Chromium and local pages."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)

PRELUDE = """
s.set_cursor(False)
def names():
    return [v.get("name") for k, v in s.get_elements_mapping().items() if k != "1"]
def numbered(name, role=None):
    found = [v for v in s.get_elements_mapping().values()
             if v.get("name") == name and (role is None or v["role"] == role)]
    assert len(found) == 1, (name, found, s.get_scan_data()[0])
    return found[0]["index"]
def tree():
    return s.get_scan_data()[0]
"""


def scenario(run, code):
    return run(PRELUDE + textwrap.dedent(code))


def test_what_no_user_sees_gets_no_number(run):
    scenario(run, """
        open_page(PAGES + "/tr_hidden.html")
        # Fields and buttons at opacity 0 (or 0.01) over empty space, on their own or in a faded box.
        for name in ("Website", "Leave this empty", "Delete account", "Fax number", "Claim the prize"):
            assert name not in names(), (name, tree())
            assert name not in tree(), (name, tree())
        # What a user sees stays: the fields, the button, and the choices drawn by their labels.
        for name, role in (("Full name", "textbox"), ("E-mail", "textbox"), ("Create account", "")):
            numbered(name, role)
        small = numbered("Small plan", "radio")
        assert act({"type": "click", "id": small})["status"] == "success"
        assert ev("log") == ["plan:small"], ev("log")
        assert act({"type": "input", "id": numbered("Full name", "textbox"), "value": "Ada"})["status"] == "success"
        assert act({"type": "click", "id": numbered("Create account")})["status"] == "success"
        assert ev("log") == ["plan:small", "submit:ok"], ev("log")
        print("ok")
    """)


def test_what_the_page_shows_is_in_the_tree(run):
    scenario(run, """
        open_page(PAGES + "/tr_shown.html")
        lines = [l.strip() for l in tree().splitlines()]
        # A disabled field shows what it holds, as a read-only one does, with its state.
        out = numbered("Output", "textbox")
        assert f'[{out}] <textarea role="textbox" value="Saved Ada Lovelace (36), row 12" disabled>Output</textarea>' \\
            in lines, lines
        status = numbered("Status", "textbox")
        assert f'[{status}] <input role="textbox" value="Queued for review" disabled>Status</input>' in lines, lines
        ref = numbered("Reference", "textbox")
        assert f'[{ref}] <input role="textbox" value="REF-2291">Reference</input>' in lines, lines
        # Pictures that name the choices stand by their text, loaded or not; decorative ones stay out.
        at = lines.index("[%d] <text>Choose your meal</text>" % numbered("Choose your meal"))
        assert lines[at + 1:at + 3] == ["Chicken", "Beef"], lines
        # A picture inside a link names the link, once.
        home = numbered("Home page")
        assert lines[at + 3:] == [f'[{home}] <a role="link" href="#home">Home page</a>', "</element>"], lines
        print("ok")
    """)


def test_what_a_user_presses_gets_a_number(run):
    scenario(run, """
        open_page(PAGES + "/tr_presses.html")
        by_tag = lambda tag: [v for v in s.get_elements_mapping().values() if v["tag"] == tag]
        # An empty label of a control that draws its "mark all" arrow with CSS.
        marks = [v for v in by_tag("label") if v["name"] == ""]
        assert len(marks) == 1, (marks, tree())
        assert act({"type": "click", "id": marks[0]["index"]})["status"] == "success"
        assert ev("log") == ["all:true"], ev("log")
        # A slider's handle: a focus stop with a pointer cursor, and no text.
        handles = by_tag("span")
        assert len(handles) == 1, (handles, tree())
        r = act({"type": "click", "id": handles[0]["index"]})
        assert r["status"] == "success", r
        r = act({"type": "keyboard", "value": "right"})
        assert r["status"] == "success", r
        assert ev("log")[-1] == "volume:40", ev("log")
        # A todo's text that opens its editor on a double press of its own.
        for title in ("Feed cat", "Call mum"):
            label = numbered(title, "LabelText")
        r = act({"type": "click", "id": label, "times": 2})
        assert r["status"] == "success", r
        assert ev("log")[-1] == "edit:Call mum", ev("log")
        # A date picker's days: a pointer cursor on hover from the page's style sheet.
        r = act({"type": "click", "id": numbered("12", "LayoutTableCell")})
        assert r["status"] == "success", r
        assert ev("log")[-1] == "day:12", ev("log")
        # A menu's entries that point on hover are numbered; the box around them, pointing as well, is not.
        assert [v["name"] for v in by_tag("div")] == ["Inbox", "Archive"], tree()
        assert act({"type": "click", "id": numbered("Archive")})["status"] == "success"
        assert ev("log")[-1] == "open:Archive", ev("log")
        # Plain text with no listener and no pointer stays unnumbered.
        # Nor do rules that point over whatever is hovered, or over a box around a link.
        for text in ("Open 9 to 5", "Quiet words"):
            assert text in tree() and text not in names(), tree()
        assert [v["tag"] for v in s.get_elements_mapping().values() if v["name"] in ("Home", "")].count("li") == 0, tree()
        numbered("Home", "link")
        print("ok")
    """)


def test_a_code_editor_stays_offered_edit_after_edit(run):
    scenario(run, """
        open_page(PAGES + "/tr_code.html")
        def editor():
            found = [v for v in s.get_elements_mapping().values() if v["tag"] == "div"]
            assert len(found) == 1, (found, tree())
            return found[0]["index"]
        r = act({"type": "input", "id": editor(), "value": "x = 1"})
        assert r["status"] == "success", r
        # The editor sees each key as it is typed, and ends holding the whole text.
        assert ev("log")[-1] == "text:x = 1", ev("log")
        for key in ("2", "3"):
            s.scan_elements()
            assert act({"type": "click", "id": editor()})["status"] == "success"
            assert act({"type": "keyboard", "value": key})["status"] == "success"
        assert ev("log")[-1] == "text:x = 123", ev("log")
        s.scan_elements()
        editor()
        print("ok")
    """)


def test_an_inline_element_pressed_for_itself_gets_a_number_inside_a_text(run):
    # Inside a line of text, an inline element with a double-press listener
    # of its own, or one the page points at on hover, is numbered and
    # pressed; plain inline words stay part of the text.
    scenario(run, """
        open_page(PAGES + "/tr_inline.html")
        r = act({"type": "click", "id": numbered("Monday"), "times": 2})
        assert r["status"] == "success", r
        assert act({"type": "click", "id": numbered("noon")})["status"] == "success"
        assert ev("log") == ["day", "time"], ev("log")
        for word in ("room 4", "upstairs"):
            assert word in tree() and word not in names(), tree()
        print("ok")
    """)

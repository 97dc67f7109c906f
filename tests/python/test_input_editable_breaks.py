"""Input into an element inside an editable area that is not a whole block
of it, against a real headless Chromium: a bold word or a link of a
paragraph, a list item that holds a nested list, beside islands the user
cannot edit. Only what the named element holds is typed over; the rest of
the area (the paragraph around the word, the nested list) stays exactly as
it was, and a success is never answered while it changed; text the page
keeps up to date in an island of the area (a clock) is no change of the
user's. Reading a long editor back does not bring its view near enough to
its top for a page that loads earlier lines there to load them."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

OPEN = """
open_page(PAGES + "/ed_breaks.html")
s.set_cursor(False)
def html(id):
    return ev(f"document.getElementById({id!r}).innerHTML")
"""

INLINE = '<p>Hello <b>brave</b> <a href="#x">link text</a> world</p><p>Second para</p>'
NESTED = "<ul><li>parent item<ul><li>child one</li><li>child two</li></ul></li><li>sibling item</li></ul>"


def test_an_element_of_a_blocks_text_is_typed_over_alone(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent(f"""
        cases = [  # area, its markup, the part named, the text, the markup after
            ("inline", {INLINE!r}, "brave", "bold", {INLINE.replace("<b>brave</b>", "<b>bold</b>")!r}),
            ("nested", {NESTED!r}, "child one", "kid", {NESTED.replace("child one", "kid")!r}),
            # The item's own line; its nested list stays.
            ("nested", {NESTED!r}, "parent item", "top item", {NESTED.replace("parent item", "top item")!r}),
        ]
        for area, markup, part, text, after in cases:
            ev(f"document.getElementById({{area!r}}).innerHTML = {{markup!r}}")
            s.scan_elements()
            r = act({{"type": "input", "id": element(part), "value": text}})
            assert r["status"] == "success", (part, r)
            assert html(area) == after, (part, html(area))
        shade = "document.getElementById('host').shadowRoot.getElementById('shade').innerHTML"
        r = act({{"type": "input", "id": element("shade item"), "value": "shade top"}})
        assert r["status"] == "success" and ev(shade) == "<ol><li>shade top<ol><li>shade child</li></ol></li></ol>", \\
            (r, ev(shade))
    """))


def test_a_link_typed_over_leaves_the_rest_of_its_area(run, frame_origins):
    # The harm case: the text of the paragraph around the link and the next
    # paragraph. Typing over a whole link puts the letters after its first
    # one beside it, so the link does not hold the text: refused, and the
    # area is put back as it was (no link left broken).
    scenario(run, frame_origins, OPEN + textwrap.dedent(f"""
        r = act({{"type": "input", "id": element("link text"), "value": "new link"}})
        now = html("inline")
        if r["status"] == "success":
            assert ev("document.querySelector('#inline a').textContent") == "new link", (r, now)
        else:
            assert r["message"] == (f'[{{element("link text")}}] (link text) did not take the text "new link" - it '
                                    'held "n", and the editable area was put back as it was'), r
            assert now == {INLINE!r}, now
    """))


def test_a_link_whose_editor_keeps_a_caret_mark_in_it_takes_the_text(run, frame_origins):
    # The mark an editor keeps after the letters typed in a link is no text.
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        r = act({"type": "input", "id": element("the guide"), "value": "fresh guide"})
        assert r["status"] == "success" and r["message"] == f"typed into [{element('the guide')}] (the guide)", r
        assert html("guide") == '<p>See <a href="#y">fresh guide\\ufeff</a> today</p><p>Other para</p>', html("guide")
    """))


def test_an_island_the_page_keeps_up_to_date_is_no_change(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        for area, part, text, after in (
                ("clock", "clock note", "note 2", "<p>note 2</p>"),
                ("island", "editable top", "top 2",
                 '<p>top 2</p><div contenteditable="false"><p>locked para</p></div><p>editable bottom</p>')):
            r = act({"type": "input", "id": element(part), "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{element(part)}] ({part})", r
            assert html(area).startswith(after), html(area)
        # The harm case: an island the typing removed is a change.
        s.scan_elements()
        ev("document.getElementById('island').addEventListener('input', () => "
           "document.querySelector('#island [contenteditable=false]').remove())")
        r = act({"type": "input", "id": element("editable bottom"), "value": "bottom 2"})
        # Its page removes the island again on every input: the area cannot be
        # put back, and the answer says so.
        assert r == {"status": "error", "tool": "input", "message":
                     f'[{element("editable bottom")}] (editable bottom) did not take the text "bottom 2" alone - '
                     'the editable area around it holds "top 2\\\\neditable bottom" now, and it could not be put '
                     'back as it was'}, r
    """))


def test_reading_an_editor_back_stays_clear_of_a_load_near_its_top(run, frame_origins):
    # A log whose page loads earlier lines once its view comes within 300
    # pixels of the top; the editor draws its first line well before that.
    scenario(run, frame_origins, """
        open_page(PAGES + "/ed_log.html?near=300")
        text = "\\n".join(f"line {i} of the new log" for i in range(200))
        ev("log.scrollDOM.scrollTop = log.scrollDOM.scrollHeight")
        r = act({"type": "input", "id": element("Log"), "value": text})
        assert r["status"] == "success" and r["message"] == f"typed into [{element('Log')}] (Log)", r["message"]
        assert ev("[loads, log.state.doc.toString() === " + repr(text) + "]") == [0, True], ev("loads")
    """)

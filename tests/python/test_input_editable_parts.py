"""Input into an element that is part of a larger editable area (a paragraph,
a list item, a table cell), and into editors that read key events
themselves, against a real headless Chromium: only what the named element
holds is selected and typed over, the rest of the area stays exactly as it
was, and no key goes in that the text does not hold (what a field holds is
selected through the page's own selection, never by a key). Areas
sit in the page, in a shadow root and in frames of both kinds (another
origin of the same site, another site)."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

OPEN = """
open_framed("/ed_parts.html?frame=ed_parts_frame.html", "Framed story")
def html(id):
    return ev(f"parts_state[{id!r}]")
"""

STORY = ("<p>Hello brave world</p><ul><li>alpha</li><li>beta</li></ul><ol><li>first step</li><li>second step</li></ol>"
         "<table><tbody><tr><td>cell A</td><td>cell B</td></tr></tbody></table>")


def test_a_part_of_an_editable_area_is_typed_over_alone(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent(f"""
        story = {STORY!r}
        cases = [  # the part named, the text, the area's markup after
            ("beta", "gamma", story.replace("<li>beta</li>", "<li>gamma</li>")),
            ("Hello brave world", "Goodbye", story.replace("Hello brave world", "Goodbye")),
            ("second step", "last step", story.replace("second step", "last step")),
            ("cell B", "cell Z", story.replace("cell B", "cell Z")),
            # An empty text: the part is emptied alone.
            ("alpha", None, story.replace("<li>alpha</li>", "<li><br></li>")),
        ]
        for part, text, after in cases:
            ev("document.getElementById('story').innerHTML = " + repr(story) + "; story_keys.length = 0")
            s.scan_elements()
            r = act({{"type": "input", "id": element(part), "value": text}})
            assert r["status"] == "success" and r["message"] == f"typed into [{{element(part)}}] ({{part}})", (part, r)
            assert html("story") == after, (part, html("story"))
            # No select-all key: only the text's own keys.
            assert ev("story_keys") == (list(text) if text else ["Backspace"]), ev("story_keys")
        # In a shadow root, and in frames of both kinds.
        r = act({{"type": "input", "id": element("shadow two"), "value": "shadow 2"}})
        assert r["status"] == "success", r
        assert ev("document.getElementById('host').shadowRoot.getElementById('shade').innerHTML") == \\
            "<p>Shadow intro</p><ul><li>shadow one</li><li>shadow 2</li></ul>"
        for k, id in enumerate(named("frame two")):
            r = act({{"type": "input", "id": id, "value": f"frame {{k}}"}})
            assert r["status"] == "success", r
        held = sorted(settle(f"parts_state[{{(origin + ' framed')!r}}]", None) for origin in (FR["site"], FR["origin"]))
        assert held == [f"<p>Frame intro</p><ul><li>frame one</li><li>frame {{k}}</li></ul>" for k in range(2)], held
    """))


def test_a_part_whose_page_changes_the_rest_of_its_area_is_refused(run, frame_origins):
    # The harm case: the area holds other text than before outside the part.
    # The area is put back through the page's own editing; a page that
    # changes the rest again on every input cannot be put back, and the
    # answer says so with what the area holds then.
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        # At once, and a moment later (read once more when the page settled).
        for part, text, now in (("right item", "right side", "left item (moved)\\\\nright item"),
                                ("late item", "last item", "early item (moved)\\\\nlate item")):
            r = act({"type": "input", "id": element(part), "value": text})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{element(part)}] ({part}) did not take the text "{text}" alone - the editable area '
                         f'around it holds "{now}" now, and it could not be put back as it was'}, r
        # An area whose page changed the rest once only is put back as it was.
        ev("window.once = document.getElementById('story'); once.addEventListener('input', () => "
           "{ once.querySelector('p').textContent = 'Hi'; }, {once: true})")
        s.scan_elements()
        r = act({"type": "input", "id": element("beta"), "value": "gamma"})
        assert r == {"status": "error", "tool": "input", "message":
                     f'[{element("beta")}] (beta) did not take the text "gamma" alone - the editable area around it '
                     'held "Hi\\\\nalpha\\\\ngamma\\\\nfirst step\\\\nsecond step\\\\ncell A\\\\ncell B" '
                     'then, and it was put back as it was'}, r
        assert html("story") == {STORY!r}, html("story")
    """.replace("{STORY!r}", repr(STORY))))


def test_no_key_the_text_does_not_hold_goes_in(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        cases = [  # the editor, the text
            ("Title (keys)", "one line only"),
            ("Notes (keys)", "first line\\nsecond line"),
        ]
        for label, text in cases:
            ev("window.keys_seen = []")
            r = act({"type": "input", "id": element(label), "value": text})
            assert r["status"] == "success", (label, r)
            id = "title" if label.startswith("Title") else "notes"
            assert ev(f"document.getElementById({id!r}).model") == text, ev(f"document.getElementById({id!r}).model")
            # No select-all key: the page's own selection covers the old
            # text, and only the text's own keys go in.
            seen = ev("keys_seen")
            assert seen == ([] if "\\n" in text else list(text)), seen
        # In frames of both kinds.
        for k, id in enumerate(named("Framed keys")):
            r = act({"type": "input", "id": id, "value": f"framed {k}"})
            assert r["status"] == "success", r
        held = sorted(settle(f"parts_state[{(origin + ' fkeys')!r}]", None) for origin in (FR["site"], FR["origin"]))
        assert held == ["framed 0", "framed 1"], held
    """))


def test_a_new_empty_paragraph_or_list_item_has_its_number_and_takes_text_alone(run, frame_origins):
    # An editor's new empty line (a paragraph, a list item, holding only a
    # <br>) is a field of its own: the text goes into it, the rest of the
    # area stays as it was. The harm case: a list holding items is no empty
    # line, and takes no number. In the document, a shadow root and frames
    # of both kinds.
    scenario(run, frame_origins, """
        open_framed("/ed_parts.html?frame=ed_empty_frame.html", "Framed blank")
        import re
        def html(id):
            return ev(f"parts_state[{id!r}]")
        empty = '<p>Intro</p><p><br></p><ul><li>one</li><li><br></li></ul>'
        ev("document.getElementById('story').innerHTML = " + repr(empty))
        ev("document.getElementById('host').shadowRoot.getElementById('shade').innerHTML = " + repr(empty))
        s.scan_elements()
        tree = s.get_scan_data()[0]
        def blanks(tag):
            return [int(n) for n in re.findall(r"\\[(\\d+)\\] <" + tag + r" role=\\"[a-z]+\\" value=\\"\\" />", tree)]
        # Two areas here and two framed: each empty paragraph and item.
        paragraphs, items = blanks("p"), blanks("li")
        assert len(paragraphs) == 4 and len(items) == 4, tree
        assert not re.search(r"\\[\\d+\\] <ul", tree), tree
        for k, n in enumerate(paragraphs):
            r = act({"type": "input", "id": n, "value": f"line {k}"})
            assert r["status"] == "success", (n, r)
        for k, n in enumerate(items):
            r = act({"type": "input", "id": n, "value": f"item {k}"})
            assert r["status"] == "success", (n, r)
        assert html("story") == "<p>Intro</p><p>line 0</p><ul><li>one</li><li>item 0</li></ul>", html("story")
        assert ev("document.getElementById('host').shadowRoot.getElementById('shade').innerHTML") == \\
            "<p>Intro</p><p>line 1</p><ul><li>one</li><li>item 1</li></ul>"
        held = sorted(settle(f"parts_state[{(origin + ' blank')!r}]", None) for origin in (FR["site"], FR["origin"]))
        assert held == [f"<p>Frame intro</p><p>line {k}</p><ul><li>frame one</li><li>item {k}</li></ul>"
                        for k in (2, 3)], held
    """)

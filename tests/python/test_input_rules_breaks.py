"""Pages that try to break the input's rules, against a real headless
Chromium: notes kept in a fixed-width font with their spaces, one line of
them named; an editor that makes its own edits, so the document's undo
holds none of them, refused after a field beside it was typed into; fields
in frames whose keys take the frame, or the page, to another document."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


@pytest.mark.xfail(strict=True, reason="an area that keeps its spaces in a fixed-width font is taken for a code editor, "
                   "whose named line stands for its whole text: the other lines are dropped and the answer is a "
                   "success; a code editor's line typed over alone breaks CodeMirror 6's whole-text input")
def test_a_line_of_notes_in_a_fixed_width_font_is_typed_over_alone(run, frame_origins):
    on_page(run, frame_origins, '"/br_rules.html"', """
        r = act({"type": "input", "id": element("beta line"), "value": "BETA"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('beta line')}", r
        assert ev("document.getElementById('notes').innerHTML") == "alpha line<div>BETA</div><div>gamma line</div>"
        print("ok")
    """)


def test_putting_an_area_back_leaves_every_other_field_as_it_is(run, frame_origins):
    on_page(run, frame_origins, '"/br_rules.html"', """
        r = act({"type": "input", "id": element("Title"), "value": "My title"})
        assert r["status"] == "success", r
        s.scan_elements()
        r = act({"type": "input", "id": element("second para"), "value": "new text"})
        assert r == {"status": "error", "tool": "input", "message":
                     f'{who("second para")} did not take the text "new text" - it held "NEW", and the editable '
                     "area was put back as it was"}, r
        assert ev("document.getElementById('own').innerHTML") == "<p>first para</p><p>second para</p>"
        # The document's undo reached the title, typed into before: redone.
        assert ev("document.getElementById('title').value") == "My title"
        print("ok")
    """)


@pytest.mark.xfail(strict=False, reason="on a loaded machine the frame's new document can commit after the check "
                   "that looks for it")
def test_keys_that_take_a_frame_away(run, frame_origins):
    on_page(run, frame_origins, '"/br_nav.html"', """
        def fresh():
            open_page(PAGES + "/br_nav.html")
            s.set_cursor(False)
            for _ in range(100):
                if named("Frame top"):
                    break
                time.sleep(0.05)
                s.scan_elements()
        # An address change within the frame's document is no navigation.
        fresh()
        n = named("Frame hash")[0]
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame hash)", r
        # A frame's key that takes the whole page away before the last character.
        fresh()
        n = named("Frame top")[0]
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r == {"status": "error", "tool": "input", "message": f'[{n}] (Frame top) did not take the text "hello" - '
                     "the page loaded another document while it went in, before its last character"}, r
        print("ok")
    """)


@pytest.mark.xfail(strict=False, reason="the frame's load request, made by the last character's input event, can come "
                   "after the read that looks for it under load: then the answer is a lost focus")
def test_the_last_key_that_takes_a_frame_away_is_a_success(run, frame_origins):
    on_page(run, frame_origins, '"/br_nav.html"', """
        for _ in range(100):
            if named("Frame five"):
                break
            time.sleep(0.05)
            s.scan_elements()
        n = named("Frame five")[0]
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame five)", r
        print("ok")
    """)

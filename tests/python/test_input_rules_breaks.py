"""Pages that try to break the input's rules, against a real headless
Chromium: notes kept in a fixed-width font with their spaces, one line of
them named, beside CodeMirror 6 editors in a shadow root and in frames, which
take a text whole through a line or their root; an editor that makes its own edits, so the document's undo
holds none of them, refused after a field beside it was typed into; fields
in frames whose keys take the frame, or the page, to another document."""

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_a_line_of_notes_in_a_fixed_width_font_is_typed_over_alone(run, frame_origins):
    on_page(run, frame_origins, '"/br_rules.html"', """
        r = act({"type": "input", "id": element("beta line"), "value": "BETA"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('beta line')}", r
        assert ev("document.getElementById('notes').innerHTML") == "alpha line<div>BETA</div><div>gamma line</div>"
        print("ok")
    """)


# CodeMirror 6 editors and notes in a fixed-width font that keep their
# spaces, in an open shadow root and in frames on another site and on another
# origin of the same site: each editor takes a text whole, all its lines,
# through the number of a line of it or of its root; a line of the notes is
# typed over alone.
CODE_AREAS = '"/code_areas.html?frame=code_areas_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"]'


def test_code_editors_are_typed_whole_and_notes_line_by_line(run, frame_origins):
    on_page(run, frame_origins, CODE_AREAS, """
        for _ in range(100):
            if named("Script site") and named("Script origin") and len(ev("frames_state")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        for where, root, read in [("shadow", "Shadow script", "view.state.doc.toString()"),
                                  ("site", "Script site", "frames_state.site.doc"),
                                  ("origin", "Script origin", "frames_state.origin.doc")]:
            s.scan_elements()
            line = "def s():" if where == "shadow" else f"def {where}():"
            code = f"def {where}_new():\\n    return 3\\n\\nprint({where}_new())"
            r = act({"type": "input", "id": element(line), "value": code})
            assert r["status"] == "success" and r["message"] == f"typed into {who(line)}", (where, r)
            assert settle(read, code) == code, (where, ev(read))
            s.scan_elements()
            r = act({"type": "input", "id": element(root), "value": "x = 1\\nprint(x)"})
            assert r["status"] == "success" and r["message"] == f"typed into {who(root)}", (where, r)
            assert settle(read, "x = 1\\nprint(x)") == "x = 1\\nprint(x)", (where, ev(read))
        for line, read, want in [
                ("beta shade", "notes.innerHTML", "alpha shade<div>BETA</div><div>gamma shade</div>"),
                ("beta site", "frames_state.site.notes", "alpha site<div>BETA</div><div>gamma site</div>"),
                ("beta origin", "frames_state.origin.notes", "alpha origin<div>BETA</div><div>gamma origin</div>")]:
            s.scan_elements()
            r = act({"type": "input", "id": element(line), "value": "BETA"})
            assert r["status"] == "success" and r["message"] == f"typed into {who(line)}", (line, r)
            assert settle(read, want) == want, (line, ev(read))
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

"""Pages that try to break the input's rules, against a real headless
Chromium: notes kept in a fixed-width font with their spaces, one line of
them named; an editor that makes its own edits, so the document's undo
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
        def frames():
            return ev("Array.from(frames).map((f) => f.location.href.replace(location.origin, ''))")
        def settle(want):
            for _ in range(100):
                if frames()[0] == want:
                    break
                time.sleep(0.05)
            return frames()[0]
        # The last character takes the frame to another document, as a press may.
        fresh()
        n = named("Frame five")[0]
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame five)", r
        assert settle("/nv_landing.html?framefull") == "/nv_landing.html?framefull"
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

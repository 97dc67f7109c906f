"""A text control the user cannot see (clipped to nothing, or transparent)
inside the box that draws its text has its number on that box, against a
real headless Chromium: a CodeMirror 5 editor (Debian's package) keeps its
hidden text area out of the tree, and the text typed through the editor's
one number lands in it (in an open shadow root and frames of both kinds,
beside a CodeMirror 6 editor: test_input_readback.py). A text area that
shows, a field robots fill, a clipped text area beside a toolbar, a
transparent field in a card the page hears presses on and a plain editable
area keep their numbers as before."""
from test_input_readback import scenario
from test_controller_browser import run  # noqa: F401  (fixture)


def test_codemirror_5_has_one_number(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/cm5_editor.html")
        s.set_cursor(False)
        mapping = lambda: [(int(k), v) for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))]
        assert [v["tag"] for k, v in mapping()] == ["page", "input", "div", "div", "text"], mapping()
        r = act({"type": "input", "id": mapping()[2][0], "value": "print(1)"})
        assert r["status"] == "success", r
        assert ev("editor.getValue()") == "print(1)"
        # Cells with more lines than they draw, folded code, a placeholder.
        open_page(PAGES + "/cm5_cells.html")
        assert [v["tag"] for k, v in mapping()] == ["page", "div", "div", "div", "span", "div"], mapping()
        print("ok")
    """)


def test_hidden_text_controls_that_no_box_draws_keep_their_numbers(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/hidden_text_controls.html")
        s.set_cursor(False)
        m = s.get_elements_mapping()
        by_name = {v["name"]: v for v in m.values()}
        # A text area that shows is numbered as itself.
        assert by_name["Order notes"]["tag"] == "textarea", m
        # A field robots fill gives no number to the line it hides in.
        assert by_name["Website"]["tag"] == "input", m
        assert by_name["We answer within a day"]["tag"] == "text", m
        # A clipped text area beside a toolbar keeps its own, the box gets none.
        assert by_name["Draft source"]["tag"] == "textarea", m
        assert len(named("Bold")) == 1 and len(named("Italic")) == 1, m
        assert [v for v in m.values() if v["tag"] == "div" and "Draft text" in v["name"]] == [], m
        # The card keeps its number; the plain editable area keeps its own.
        assert len(named("Order 1041 ready")) == 1, m
        assert len(named("Plain notes")) == 1, m
        print("ok")
    """)

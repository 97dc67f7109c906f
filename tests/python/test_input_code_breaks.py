"""Pages that try to break how the scan names a code editor and how input
takes one, against a real headless Chromium: notes the page has the browser
edit as plain text, a code block edited as plain text in a document edited
as rich text, notes whose editing the page turns to rich text after the
scan, a rich-text area in an island of an area edited as plain text, a
CodeMirror 6 editor in a closed shadow root, one hidden from the
accessibility tree and one the page replaces with notes after the scan."""

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_a_line_of_notes_edited_as_plain_text_is_typed_over_alone(run, frame_origins):
    on_page(run, frame_origins, '"/bc_code.html"', """
        r = act({"type": "input", "id": element("beta plain"), "value": "BETA"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('beta plain')}", r
        got = settle("plain.innerHTML", "alpha plain<div>BETA</div><div>gamma plain</div>")
        assert got == "alpha plain<div>BETA</div><div>gamma plain</div>", got
    """)


def test_a_code_block_in_a_rich_document_takes_the_code_and_the_document_keeps_the_rest(run, frame_origins):
    on_page(run, frame_origins, '"/bc_code.html"', """
        r = act({"type": "input", "id": element("x = 1"), "value": "x = 10\\ny = 20"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('x = 1')}", r
        paras = "Array.from(doc.querySelectorAll(':scope > p')).map((p) => p.textContent).join('|')"
        assert ev(paras) == "intro para|outro para", ev("doc.innerHTML")
        assert ev("doc.querySelector('.code').innerText") == "x = 10\\ny = 20", ev("doc.innerHTML")
    """)


def test_notes_turned_to_rich_text_after_the_scan_have_a_line_typed_over_alone(run, frame_origins):
    on_page(run, frame_origins, '"/bc_code.html"', """
        line = element("two sw")
        ev("sw.contentEditable = 'true'")
        r = act({"type": "input", "id": line, "value": "TWO"})
        assert r["status"] == "success" and r["message"] == f"typed into [{line}] (two sw)", r
        got = settle("sw.innerHTML", "one sw<div>TWO</div><div>three sw</div>")
        assert got == "one sw<div>TWO</div><div>three sw</div>", got
    """)


def test_rich_text_in_an_island_and_a_code_editor_in_a_closed_shadow_root(run, frame_origins):
    on_page(run, frame_origins, '"/bc_code.html"', """
        r = act({"type": "input", "id": element("inner second"), "value": "SECOND"})
        assert r["status"] == "success", r
        got = settle("inner.innerHTML", "<p>inner first</p><p>SECOND</p>")
        assert got == "<p>inner first</p><p>SECOND</p>", got
        assert ev("outer.firstChild.textContent") == "line one"
        s.scan_elements()
        r = act({"type": "input", "id": element("def closed():"), "value": "a = 1\\nb = 2"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('def closed():')}", r
        assert settle("view.state.doc.toString()", "a = 1\\nb = 2") == "a = 1\\nb = 2"
    """)


def test_a_code_editor_hidden_from_the_accessibility_tree_is_typed_whole(run, frame_origins):
    # The browser reports no editing of an area under aria-hidden: what it
    # edits as plain text is told by how it edits it.
    on_page(run, frame_origins, '"/bc_hidden.html"', """
        r = act({"type": "input", "id": element("def hidden():"), "value": "a = 1\\nb = 2"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('def hidden():')}", r
        got = settle("view.state.doc.toString()", "a = 1\\nb = 2")
        assert got == "a = 1\\nb = 2", got
    """)


def test_a_line_of_notes_drawn_anew_in_place_of_a_code_editor_is_typed_over_alone(run, frame_origins):
    # The page replaces the editor after the scan with notes that show the
    # same lines in the same place: the line named is found anew there and
    # is typed over alone, its neighbours kept.
    on_page(run, frame_origins, '"/bc_replaced.html"', """
        line = element("def s():")
        ev("swap()")
        r = act({"type": "input", "id": line, "value": "DEF"})
        assert r["status"] == "success" and r["message"] == f"typed into [{line}] (def s():)", r
        want = "<div>DEF</div><div>    return 1</div><div>print(s())</div>"
        assert settle("notes.innerHTML", want) == want, ev("notes.innerHTML")
    """)

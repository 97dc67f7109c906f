"""Pages that try to break how a CodeMirror 5 cell is named and typed
into, against a real headless Chromium: a cell with more lines than it
draws, a cell with folded code, an empty cell showing a placeholder."""

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page

import pytest

BOX = """
        mapping = lambda: sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))
        def cell(ed):
            top = ev(f"{ed}.getWrapperElement().getBoundingClientRect().top + 5")
            for k, v in mapping():
                x, y, w, h = v["rect"]
                if v["tag"] == "div" and y <= top < y + h and k != "1" and v["name"]:
                    return int(k), v["name"]
            raise AssertionError(mapping())
"""


def test_many_lines_into_a_cell_that_draws_only_some(run, frame_origins):
    on_page(run, frame_origins, '"/cm5_cells.html"', BOX + """
        n, name = cell("longed")
        code = "\\n".join(f"x{i} = {i}" for i in range(40))
        r = act({"type": "input", "id": n, "value": code})
        assert ev("longed.getValue()") == code, (r, name, ev("longed.getValue()"))
        assert r["status"] == "success", (r, name)
    """)


def test_a_cell_with_folded_code(run, frame_origins):
    on_page(run, frame_origins, '"/cm5_cells.html"', BOX + """
        n, name = cell("folded")
        r = act({"type": "input", "id": n, "value": "x = 1\\ny = 2"})
        assert ev("folded.getValue()") == "x = 1\\ny = 2", (r, name, ev("folded.getValue()"))
        assert r["status"] == "success", (r, name)
    """)


def test_an_empty_cell_showing_a_placeholder(run, frame_origins):
    on_page(run, frame_origins, '"/cm5_cells.html"', BOX + """
        n, name = cell("emptied")
        r = act({"type": "input", "id": n, "value": "print(3)"})
        assert ev("emptied.getValue()") == "print(3)", (r, name, ev("emptied.getValue()"))
        assert r["status"] == "success", (r, name)
    """)


@pytest.mark.parametrize("fold", ["true", "false"])
def test_a_cell_drawn_anew_after_the_scan_is_told_gone(run, frame_origins, fold):
    # The notebook draws the cell anew (a fresh editor with the same text in
    # the same place) between the scan and the input: the cell named is
    # gone, and nothing is typed anywhere.
    page = '"/cm5_cells.html"' if fold == "true" else '"/cm5_cells.html?open"'
    on_page(run, frame_origins, page, BOX + f"""
        n, name = cell("folded")
        ev("redraw({fold})")
        r = act({{"type": "input", "id": n, "value": "x = 1\\ny = 2"}})
        assert r["status"] == "error" and r["message"].startswith(f"[{{n}}] ({{name}}) is gone - "), r
        assert ev("folded.getValue()") == "def folded():\\n    a = 1\\n    b = 2\\n    return a + b\\nprint(folded())"
        assert ev("longed.getValue()").startswith("row_0 = 0") and ev("emptied.getValue()") == ""
    """)


def test_a_cell_whose_gutter_is_read_out(run, frame_origins):
    # The gutter's numbers are not hidden from readers: the cell is named
    # with them, and still takes the text whole.
    on_page(run, frame_origins, '"/cm5_cells.html"', BOX + """
        ev("document.querySelectorAll('[aria-hidden]').forEach((e) => e.removeAttribute('aria-hidden'))")
        s.scan_elements()
        n, name = cell("longed")
        r = act({"type": "input", "id": n, "value": "z = 26"})
        assert ev("longed.getValue()") == "z = 26", (r, name, ev("longed.getValue()"))
        assert r["status"] == "success", (r, name)
    """)

"""An editor whose drawn lines are hidden from readers and whose gutter's
numbers are not, against a real headless Chromium."""

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_an_editor_whose_lines_are_hidden_from_readers(run, frame_origins):
    on_page(run, frame_origins, '"/editor_hidden_lines.html"', """
        lines = [v["line"] for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))]
        boxes = [int(k) for k, v in s.get_elements_mapping().items() if k != "1"]
        assert any("def greet" in l for l in lines), lines
        assert not any(v["name"].replace(" ", "").isdigit() for v in s.get_elements_mapping().values()), lines
        for n in boxes:
            r = act({"type": "input", "id": n, "value": "print(2)"})
            assert r["status"] == "success", (n, r, lines)
            assert ev("ta.value") == "print(2)", (n, r, lines)
    """)

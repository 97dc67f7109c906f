"""A line of an editor that hears the input above its editable root and
draws its lines anew on each key, against a real headless Chromium: the
line typed over is read where the page drew it anew, at the same place in
the editor, and holds the text only where the editor shows it there and
every other line as it was; an editor that shows the text elsewhere, loses
or doubles another line, moves the line or adds to it is refused and put
back. In the page, a shadow root and frames of both kinds; the editors
edited as plain text and as rich text."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page

PLACES = ["top", "top shadow", "same", "same shadow", "site", "site shadow", "origin", "origin shadow"]


def page(file, query):
    # The editors drawn so (`query`) in the page, a shadow root and three
    # frames.
    framed = query.replace("=", "%3D").replace("&", "%26")
    return (f'"/{file}?{query}&frame=/{file}%3F{framed}%26tag%3Dsame'
            f'&frame=" + FR["site"] + "/{file}%3F{framed}%26tag%3Dsite'
            f'&frame=" + FR["origin"] + "/{file}%3F{framed}%26tag%3Dorigin"')


def lines_typed(run, frame_origins, edit, fault, expect, file="redrawn_lines.html", query="kinds", settle=0.2,
                words=("one", "two", "three", "four"), line="two"):
    # Line `line` of the editor `fault` (its lines `words`) typed over in
    # each place; `expect` judges the answer `r` and the editor's state `got`.
    on_page(run, frame_origins, page(file, f"edit={edit}&{query}={fault}"), f"""
        def states():
            time.sleep({settle})
            return json.loads(ev("JSON.stringify(window.states)"))
        for _ in range(100):
            if any(v.get("name") == "{line} {fault} origin shadow" for v in s.get_elements_mapping().values()):
                break
            time.sleep(0.05)
            s.scan_elements()
        s.set_cursor(False)
        for place in {PLACES!r}:
            label = "{fault} " + place
            line = element("{line} " + label)
            r = act({{"type": "input", "id": line, "value": "{line.upper()} " + label}})
            kept = "|".join(f"{{w}} {{label}}" for w in {words!r})
            want = kept.replace("{line} ", "{line.upper()} ")
            got = states()[label]
            {expect}
            s.scan_elements()
    """)


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
@pytest.mark.parametrize("fault", ["elsewhere", "drop", "twice", "moved", "more"])
def test_an_editor_that_draws_the_line_wrong_is_refused_and_put_back(run, frame_origins, edit, fault):
    lines_typed(run, frame_origins, edit, fault, """
            assert r["status"] == "error" and "put back as it was" in r["message"], (place, r, got)
            assert r["message"].startswith(f'[{line}] (two {label}) did not take the text "TWO {label}"'), (place, r)
            assert "could not" not in r["message"], (place, r, got)
            assert got["shown"] == kept and got["model"] == kept, (place, r, got)
    """)


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_an_editor_that_draws_the_line_anew_holding_the_text_took_it(run, frame_origins, edit):
    lines_typed(run, frame_origins, edit, "kept", """
            assert r["status"] == "success" and r["message"] == f"typed into [{line}] (two {label})", (place, r, got)
            assert got["shown"] == want and got["model"] == want, (place, r, got)
    """)

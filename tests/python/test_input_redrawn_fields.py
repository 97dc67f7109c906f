"""A field the page draws anew after every key, pressed in a real headless
Chromium: the keys go on in the new field, whatever the timing of the
keys, and Enter goes to it; a new field that puts the caret at its start
takes the keys out of order, and that is refused with what it holds, Enter
not pressed."""
from test_controller_browser import run  # noqa: F401  (fixture)
import textwrap

from test_input_fields_only import on_page

HELPERS = """
def clear():
    ev("(() => { entered.splice(0); if (document.activeElement) document.activeElement.blur(); })()")
def held(i):
    return ev("(document.getElementById('%s') || document.getElementById('host').shadowRoot.getElementById('%s')).value"
              % (i, i))
"""


def test_keys_go_on_in_a_field_drawn_anew_after_each_key(run, frame_origins):
    on_page(run, frame_origins, '"/bv_redrawn.html"', HELPERS + textwrap.dedent("""
        for label, field in (("City search", "kept"), ("Shadow search", "shadow")):
            clear()
            r = act({"type": "input", "id": element(label), "value": "paris", "enter": True})
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)} and pressed Enter", (label, r)
            assert held(field) == "paris" and ev("entered") == [field + ":paris"], (label, held(field), ev("entered"))
        # Harm case: the new field's caret at its start puts each key before
        # the last; the text is refused as the field holds it, and Enter
        # would send it: not pressed.
        clear()
        r = act({"type": "input", "id": element("Town search"), "value": "paris", "enter": True})
        assert r == {"status": "error", "tool": "input", "message": refused("Town search", "paris", "sirap")}, r
        assert held("lost") == "sirap" and ev("entered") == [], (held("lost"), ev("entered"))
        print("ok")
    """))

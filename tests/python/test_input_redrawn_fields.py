"""A field the page draws anew as soon as each key went in, pressed in a
real headless Chromium (in the page and in a component's shadow root): the
keys go on in the new field and Enter goes to it; a new field that puts the
caret at its start takes the keys out of order, and that is refused with
what it holds, Enter not pressed."""
from test_controller_browser import run  # noqa: F401  (fixture)

from test_input_box_breaks import breaks_page


def test_keys_go_on_in_a_field_drawn_anew_after_each_key(run, frame_origins):
    breaks_page(run, frame_origins, """
        shadow = lambda: ev("document.getElementById('search_host').shadowRoot.getElementById('shadow').value")
        for label, field, host, value in (("City search", "kept", "kept", lambda: held("kept")[0]),
                                          ("Shadow search", "shadow", "search_host", shadow)):
            clear()
            r = act({"type": "input", "id": element(label), "value": "paris", "enter": True})
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)} and pressed Enter", (label, r)
            assert value() == "paris" and ev("entered") == ["key:" + host, field + ":paris"], \\
                (label, value(), ev("entered"))
        # Harm case: the new field's caret at its start puts each key before
        # the last; the text is refused as the field holds it, and Enter
        # (which would send it) is not pressed.
        clear()
        r = act({"type": "input", "id": element("Town search"), "value": "paris", "enter": True})
        assert r == {"status": "error", "tool": "input", "message": refused("Town search", "paris", "sirap")}, r
        assert held("lost") == ["sirap"] and ev("entered") == [], (held("lost"), ev("entered"))
        print("ok")
    """)

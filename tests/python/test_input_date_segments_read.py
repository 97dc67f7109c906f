"""Date segments are read back by their own values, against a real headless
Chromium: a group that shows its own label inside it is read without the
label, and two bare segments with nothing drawn between them are read as
two parts, not one run of digits (the answer says so)."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_segments_are_read_by_their_own_values(run, frame_origins):
    on_page(run, frame_origins, '"/ds_labelled.html"', """
        shown = lambda sel: ev("[...document.querySelectorAll('%s [role=spinbutton]')].map(s => s.textContent)" % sel)
        r = act({"type": "input", "id": element("month, Check-in date"), "value": "03/15/2027"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('month, Check-in date')}", r
        assert shown("[aria-label=\\\\'Check-in date\\\\']") == ["03", "15", "2027"]
        r = act({"type": "input", "id": element("month, Birthday"), "value": "03/15"})
        assert r["status"] == "success" and \\
            r["message"] == f'typed into {who("month, Birthday")} - the page made it "03 15"', r
        assert shown("[aria-label=Birthday]") == ["03", "15"]
        # Harm case: a part no segment took is told.
        r = act({"type": "input", "id": element("month, Check-in date"), "value": "03/15/20x7"})
        assert r["status"] == "error", r
        print("ok")
    """)

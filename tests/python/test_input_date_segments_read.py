"""Date segments are read back by their own values, against a real headless
Chromium: a group that shows its own label inside it is read without the
label, and two bare segments with nothing drawn between them are read as
two parts, not one run of digits (the answer says so, and names each segment
with what it holds). A part no segment took is refused, the group put back
as it was."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_segments_are_read_by_their_own_values(run, frame_origins):
    on_page(run, frame_origins, '"/ds_labelled.html"', """
        shown = lambda sel: ev("[...document.querySelectorAll('%s [role=spinbutton]')].map(s => s.textContent)" % sel)
        r = act({"type": "input", "id": element("month, Check-in date"), "value": "03/15/2027"})
        went = lambda *held: " - the segments hold " + ", ".join(f'{who(k)} "{v}"' for k, v in held)
        assert r["status"] == "success" and r["message"] == f"typed into {who('month, Check-in date')}" + went(
            ("month, Check-in date", "03"), ("day, Check-in date", "15"), ("year, Check-in date", "2027")), r
        assert shown("[aria-label=\\\\'Check-in date\\\\']") == ["03", "15", "2027"]
        r = act({"type": "input", "id": element("month, Birthday"), "value": "03/15"})
        assert r["status"] == "success" and \\
            r["message"] == f'typed into {who("month, Birthday")} - the page made it "03 15"; ' + \\
            went(("month, Birthday", "03"), ("day, Birthday", "15"))[3:], r
        assert shown("[aria-label=Birthday]") == ["03", "15"]
        # Harm case: a part no segment took is told, and the group put back.
        r = act({"type": "input", "id": element("month, Check-in date"), "value": "03/15/20x7"})
        assert r == {"status": "error", "tool": "input", "message": f'{who("month, Check-in date")} did not take the text '
                     '"03/15/20x7" - it held "03/15/207", and its segments were put back as they were'}, r
        assert shown("[aria-label=\\\\'Check-in date\\\\']") == ["03", "15", "2027"]
        print("ok")
    """)

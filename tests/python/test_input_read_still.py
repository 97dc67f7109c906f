"""Reading a long editor back does not move the page, against a real headless
Chromium: a log kept in an editor that draws only the lines near what it
shows (CodeMirror 6), whose page loads earlier lines once its view reaches
the top, takes a long text with no load set off by the read, and is left
where the typing left it: its view at the cursor, the focus and the
selection as they were. In the page and in frames of both kinds (another
origin of the same site, another site), and in a shadow root."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


def test_reading_a_log_editor_back_loads_nothing(run, frame_origins):
    scenario(run, frame_origins, """
        open_framed("/ed_log.html?frame=ed_log.html", "Framed log")
        text = "\\n".join(f"line {i} of the new log" for i in range(200))
        r = act({"type": "input", "id": element("Log"), "value": text})
        assert r["status"] == "success" and r["message"] == f"typed into [{element('Log')}] (Log)", r
        assert ev("[loads, log.state.doc.toString() === " + repr(text) + "]") == [0, True], ev("loads")
        # Left as the typing left it: the cursor at the end, in view, the
        # focus in the editor and nothing selected.
        assert ev("(() => { const sel = log.state.selection.main, r = log.scrollDOM.getBoundingClientRect(), "
                  "c = log.coordsAtPos(sel.head); return [sel.head === log.state.doc.length, sel.empty, "
                  "log.hasFocus, !!c && c.top >= r.top - 1 && c.bottom <= r.bottom + 1]; })()") == \\
            [True, True, True, True]
        r = act({"type": "input", "id": element("Shaded log"), "value": text})
        assert r["status"] == "success", r
        assert ev("[shadedLoads, shaded.state.doc.toString() === " + repr(text) + "]") == [0, True]
        # A message written below the chat's messages, in the chat's view.
        ev("chat.scrollTop = chat.scrollHeight")
        s.scan_elements()
        r = act({"type": "input", "id": element("Message"), "value": text})
        assert r["status"] == "success", r
        assert ev("[chatLoads, message.state.doc.toString() === " + repr(text) + "]") == [0, True]
        for id in named("Framed log"):
            r = act({"type": "input", "id": id, "value": text})
            assert r["status"] == "success", r
        for origin in (FR["site"], FR["origin"]):
            got = settle(f"(logs_state[{origin!r}] || {{}}).value === {text!r}", True)
            assert got and ev(f"logs_state[{origin!r}].loads") == 0, origin
    """)

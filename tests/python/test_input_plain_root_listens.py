"""Pages that try to break how input tells a code editor by its root's own
input listener, against a real headless Chromium: notes whose root starts
to hear the input after the scan, an editor that hears it on a wrapper or
on the window and draws its lines anew, notes whose root hears it only to
count it, and notes whose root stops hearing it before the input."""

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_a_line_of_notes_whose_root_hears_the_input_after_the_scan(run, frame_origins):
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        line = element("beta late")
        ev("late.addEventListener('beforeinput', () => {})")
        r = act({"type": "input", "id": line, "value": "BETA"})
        got = ev("late.innerHTML")
        assert r["status"] == "success" and r["message"] == f"typed into [{line}] (beta late)", (r, got)
        assert got == "alpha late<div>BETA</div><div>gamma late</div>", (r, got)
    """)


# An editor that hears the input above its root draws its lines anew on
# each key: the line named is gone when the text is read back, and the line
# drawn in its place holds the text.
def test_a_line_of_an_editor_that_hears_the_input_on_a_wrapper(run, frame_origins):
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        line = element("return 1")
        r = act({"type": "input", "id": line, "value": "    return 10"})
        got = ev("anc.model.join('|')")
        assert got == "def anc():|    return 10|print(anc())", (r, got, ev("anc.innerHTML"))
        assert r["status"] == "success", (r, got)
    """)


def test_a_line_of_an_editor_that_hears_the_input_on_the_window(run, frame_origins):
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        line = element("return 2")
        r = act({"type": "input", "id": line, "value": "    return 20"})
        got = ev("win.model.join('|')")
        assert got == "def win():|    return 20|print(win())", (r, got, ev("win.innerHTML"))
        assert r["status"] == "success", (r, got)
    """)


def test_notes_whose_root_hears_the_input_only_to_count_it(run, frame_origins):
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        r = act({"type": "input", "id": element("Checked notes"), "value": "uno\\ndos\\ntres"})
        got = ev("check.innerText")
        assert r["status"] == "success", (r, got)
        assert got.strip("\\n") == "uno\\ndos\\ntres", (r, got)
    """)


def test_notes_whose_root_stops_hearing_the_input_before_it(run, frame_origins):
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        root = element("Gone notes")
        ev("gone.removeEventListener('beforeinput', window.goneListener)")
        r = act({"type": "input", "id": root, "value": "uno\\ndos"})
        got = ev("gone.innerText")
        assert r["status"] == "success", (r, got)
        assert got.strip("\\n") == "uno\\ndos", (r, got)
    """)


def test_a_line_of_notes_that_start_to_hear_the_input_on_focus_in_frames_and_a_shadow_root(run, frame_origins):
    # The notes' script hears the input from their first focus on, only to
    # count it: a line named at the scan is typed over alone, wherever the
    # notes lie.
    page = ('"/plain_root_lazy.html?frame=/plain_root_lazy.html%3Ftag%3Dsame&frame=" + FR["site"] + '
            '"/plain_root_lazy.html%3Ftag%3Dsite&frame=" + FR["origin"] + "/plain_root_lazy.html%3Ftag%3Dorigin"')
    on_page(run, frame_origins, page, """
        time.sleep(0.5)
        s.scan_elements()
        for tag in ["top", "top shadow", "same", "same shadow", "site", "site shadow", "origin", "origin shadow"]:
            line = element(f"beta {tag}")
            r = act({"type": "input", "id": line, "value": "BETA"})
            assert r["status"] == "success" and r["message"] == f"typed into [{line}] (beta {tag})", (tag, r)
            s.scan_elements()
            for kept in (f"alpha {tag}", f"gamma {tag}"):
                assert any(kept in v["name"] or kept in v["line"] for v in s.get_elements_mapping().values()), (tag, r)
        assert ev("window.heard") > 0
    """)


def test_a_line_of_notes_the_page_turns_into_a_code_editor_after_the_scan(run, frame_origins):
    # The line named is drawn anew as a line of the editor in its place: it
    # is typed over alone there, the editor's other lines kept.
    on_page(run, frame_origins, '"/plain_root_listens.html"', """
        line = element("beta grow")
        ev("grow()")
        r = act({"type": "input", "id": line, "value": "BETA"})
        got = ev("view.state.doc.toString()")
        assert got == "alpha grow\\nBETA\\ngamma grow", (r, got)
        assert r["status"] == "success", (r, got)
    """)

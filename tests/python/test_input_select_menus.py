"""The input action on selects a page uses as menus and on selects it sets
back, against a real headless Chromium. A select that goes back to its
placeholder (an empty-valued or disabled first option) while the page shows
the chosen option's text elsewhere (a filter chip), outside the select and
outside any alert, took the choice, and the answer says so; back on its
placeholder with nothing new shown for the choice (nothing, only an alert,
only text the page showed before) it did not. A select whose change starts
a request is read once that request was answered: a plan the server
declines and sets back is refused, one it grants is not. The menus sit in
the page, in a shadow root and in frames of both kinds."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_keys import check_server  # noqa: F401  (fixture)
from test_input_lists_enter import FRAMED
from test_input_readback import scenario


def open_menus(slow):
    return FRAMED + f"""
open_framed_page("/select_menus.html", "select_menus_frame.html", "Frame filter", "&slow={slow}")
who = lambda label: f"[{{element(label)}}] ({{label}})"
def counts():
    return ev("Object.assign({{}}, counts)")
"""


def test_a_select_used_as_a_menu_took_the_choice_it_shows(run, frame_origins, check_server):
    scenario(run, frame_origins, open_menus(check_server) + textwrap.dedent("""
        took = lambda option, back: f' - the page shows "{option}" outside the select and set it back to "{back}"'
        refused = lambda label, option: f'the select {who(label)} did not take the option "{option}"'
        cases = [  # label, option, answer (None: refused), field id
            ("Add filter", "Red", took("Red", "Add filter…"), "filter"),
            ("Add size", "large", took("Large", "Pick a size"), "size"),
            ("Shadow filter", "Wool", took("Wool", "Add filter"), "sfilter"),
            # Back on the placeholder with nothing shown for the choice,
            # only an alert saying no, or only text shown before.
            ("Add tag", "Sale", None, "tag"),
            ("Add coupon", "SPRING", None, "coupon"),
            ("Colour filter", "Red", None, "colour"),
        ]
        for label, option, answer, field in cases:
            s.scan_elements()
            n = element(label)
            r = act({"type": "input", "id": n, "value": option})
            if answer is None:
                assert r == {"status": "error", "tool": "input", "message": refused(label, option)}, (label, r)
            else:
                assert r == {"status": "success", "tool": "input", "id": n, "value": option, "enter": False,
                             "message": f"typed into {who(label)}" + answer}, (label, r)
            # The page made the change once: a retry is the model's call.
            assert counts()[field] == 1, (label, counts())
        # The same menu in frames of both kinds.
        s.scan_elements()
        for n in named("Frame filter"):
            r = act({"type": "input", "id": n, "value": "Cotton"})
            assert r["status"] == "success" and r["message"].endswith(took("Cotton", "Add filter")), r
        for origin in (FR["site"], FR["origin"]):
            got = frame_report("menu:" + origin)
            assert got and got["chips"] == "Cotton ×" and got["value"] == "", (origin, got)
        print("ok")
    """))


def test_a_select_is_read_once_the_request_of_its_change_was_answered(run, frame_origins, check_server):
    scenario(run, frame_origins, open_menus(check_server) + textwrap.dedent("""
        # Declined by the server 400 ms later and set back to Free.
        r = act({"type": "input", "id": element("Plan"), "value": "Pro"})
        assert r == {"status": "error", "tool": "input",
                     "message": f'the select {who("Plan")} did not take the option "Pro"'}, r
        assert value("plan") == "free" and ev("document.getElementById('plan_msg').textContent") != ""
        # Granted after the same wait: it keeps the option.
        s.scan_elements()
        n = element("Seats")
        r = act({"type": "input", "id": n, "value": "5"})
        assert r == {"status": "success", "tool": "input", "id": n, "value": "5", "enter": False,
                     "message": f"typed into {who('Seats')}"}, r
        assert value("seats") == "5"
        print("ok")
    """))

"""The input action on selects a page uses as menus and on selects it sets
back, against a real headless Chromium. A select that does not hold the
option chosen is never a success, whatever the page shows of the option (a
filter chip, a line saying the size is sold out): the answer says the page
took the change once and set the select back to what it shows now, quotes
what the page shows anew and what it shows no more, and says that choosing
the option again sends the change again. A select that holds its option
quotes what the page shows anew the same way. A select whose change starts
a request is read once that request was answered: a plan the server
declines and sets back is told so, one it grants is not. A select the page
sets back by a timer of its own, with no request, is told too: a page that
hears the change is watched until it held still. The menus sit in the page,
in a shadow root and in frames of both kinds."""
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


def set_back(who, option, back, anew="", answered=True):
    """The answer on a select the page set back."""
    ran = " and the answers it asked for came" if answered else \
        ", but the answers it asked for had not all come after 2 s"
    return (f'the select {who} did not keep the option "{option}": the page took the change once (its change '
            f'ran{ran}) and set the select back to "{back}"' + (f"; {anew}" if anew else "") +
            f' - choosing "{option}" again sends the change to the page again')


def test_a_select_the_page_sets_back_is_never_a_success(run, frame_origins, check_server):
    scenario(run, frame_origins, open_menus(check_server) + textwrap.dedent("""
        from test_input_select_menus import set_back
        cases = [  # label, option, back, what the page shows anew, field id
            ("Add filter", "Red", "Add filter…", 'the page now shows "Red ×"', "filter"),
            ("Add size", "large", "Pick a size", 'the page now shows "Large ×"', "size"),
            ("Shadow filter", "Wool", "Add filter", 'the page now shows "Wool ×"', "sfilter"),
            ("Add tag", "Sale", "Add tag", "", "tag"),
            ("Add coupon", "SPRING", "Add coupon", 'the page now shows "SPRING is not offered here"', "coupon"),
            ("Colour filter", "Red", "Colour", "", "colour"),
            # The option's text shown beside the select in a plain line is
            # no sign the select took it.
            ("Size", "XL", "Choose a size", 'the page now shows "Size XL is sold out"', "soldout"),
            ("Paint colour", "Red", "Choose a colour",
             'the page now shows "Sorry, Red is not available in this size" and no longer shows '
             '"Size XL is sold out"', "tint"),
        ]
        for label, option, back, anew, field in cases:
            s.scan_elements()
            n = element(label)
            r = act({"type": "input", "id": n, "value": option})
            assert r == {"status": "error", "tool": "input", "message": set_back(who(label), option, back, anew)}, \
                (label, r)
            # The page made the change once: a retry is the model's call.
            assert counts()[field] == 1, (label, counts())
        # A select that keeps its option quotes what the page shows anew.
        s.scan_elements()
        n = element("Shipping")
        r = act({"type": "input", "id": n, "value": "Express"})
        assert r == {"status": "success", "tool": "input", "id": n, "value": "Express", "enter": False,
                     "message": f'typed into {who("Shipping")} - the page now shows "Express arrives Tuesday"'}, r
        # The same menu in frames of both kinds.
        s.scan_elements()
        for n in named("Frame filter"):
            r = act({"type": "input", "id": n, "value": "Cotton"})
            assert r["status"] == "error" and r["message"].endswith(
                'set the select back to "Add filter"; the page now shows "Cotton ×" - choosing "Cotton" again '
                'sends the change to the page again'), r
        for origin in (FR["site"], FR["origin"]):
            got = frame_report("menu:" + origin)
            assert got and got["chips"] == "Cotton ×" and got["value"] == "", (origin, got)
        print("ok")
    """))


def test_a_select_is_read_once_the_request_of_its_change_was_answered(run, frame_origins, check_server):
    scenario(run, frame_origins, open_menus(check_server) + textwrap.dedent("""
        # Declined by the server 400 ms later and set back to Free.
        from test_input_select_menus import set_back
        r = act({"type": "input", "id": element("Plan"), "value": "Pro"})
        assert r == {"status": "error", "tool": "input",
                     "message": set_back(who("Plan"), "Pro", "Free", 'the page now shows "Your card was declined"')}, r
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


def test_a_select_whose_change_loads_another_page_is_answered_as_the_navigation(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/select_sort.html")
        s.set_cursor(False)
        s.scan_elements()
        n = element("Sort by")
        r = act({"type": "input", "id": n, "value": "Price"})
        assert r == {"status": "success", "tool": "input", "id": n, "value": "Price", "enter": False,
                     "message": f"typed into [{n}] (Sort by)"}, r
        assert settle("location.search", "?sort=price") == "?sort=price"
        print("ok")
    """)


def test_a_select_the_page_sets_back_by_a_timer_is_told(run, frame_origins):
    # No request, no frame: the page sets the select back 150 or 250 ms
    # after the change. A page that hears the change is watched until it
    # held still, so the set-back is told; one that hears it and does
    # nothing costs that wait once, and one that does not hear it none.
    scenario(run, frame_origins, """
        from test_input_select_menus import set_back
        open_page(PAGES + "/select_timers.html")
        s.set_cursor(False)
        s.scan_elements()
        who = lambda label: f"[{element(label)}] ({label})"
        cases = [  # label, option, error (None: success), field id, value after, at most seconds
            ("Size", "XL", set_back(who("Size"), "XL", "Choose a size", 'the page now shows "XL is sold out"'),
             "size", "", 1.5),
            ("Colour", "Red", set_back(who("Colour"), "Red", "Blue"), "colour", "Blue", 1.5),
            ("Gift wrap", "Yes", None, "wrap", "Yes", 1.5),
            ("Notes", "Short", None, "notes", "Short", 0.5),
        ]
        for label, option, error, field, after, most in cases:
            n = element(label)
            t0 = time.monotonic()
            r = act({"type": "input", "id": n, "value": option})
            took = time.monotonic() - t0
            if error is None:
                assert r == {"status": "success", "tool": "input", "id": n, "value": option, "enter": False,
                             "message": f"typed into {who(label)}"}, (label, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": error}, (label, r)
            assert value(field) == after and took < most, (label, value(field), took)
        # Each change went to the page once.
        assert ev("Object.assign({}, changes)") == {"size": 1, "colour": 1, "wrap": 1}
        print("ok")
    """)

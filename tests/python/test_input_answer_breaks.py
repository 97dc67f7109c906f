"""The input action on selects the page sets back in ways the first checks
missed, against a real headless Chromium and a local server: a select the
page draws anew in its place once its server answered (in the page and in
a shadow root and in frames of both kinds; the one select of its id or name there, never one of
several alike), a select chosen with Enter, and a select whose change asks
the server twice, the second time once the first answer came. None of them
is a success."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_keys import check_server  # noqa: F401  (fixture)
from test_input_lists_enter import FRAMED
from test_input_readback import scenario


def open_order(server):
    return FRAMED + textwrap.dedent(f"""
        import urllib.parse
        from test_input_select_menus import set_back
        open_framed_page("/answer_breaks.html", urllib.parse.quote("answer_breaks_frame.html?server={server}"),
                         "Frame size", "&server={server}")
        who = lambda label: f"[{{element(label)}}] ({{label}})"
    """)


def test_a_select_drawn_anew_in_its_place_is_read_in_its_stead(run, frame_origins, check_server):
    scenario(run, frame_origins, open_order(check_server) + textwrap.dedent("""
        cases = [  # label, option, back, what the page shows anew
            ("Size", "XL", "Choose a size", 'the page now shows "Size XL is sold out"'),
            ("Shadow size", "XL", "Choose a size", 'the page now shows "None left in XL"'),
        ]
        for label, option, back, anew in cases:
            s.scan_elements()
            r = act({"type": "input", "id": element(label), "value": option})
            assert r == {"status": "error", "tool": "input", "message": set_back(who(label), option, back, anew)}, \\
                (label, r)
        # Every row of a cart drawn anew, each row's select named alike: the
        # one changed holds its option, and no other row is read for it.
        # The same in frames of both kinds.
        s.scan_elements()
        for n in named("Frame size"):
            r = act({"type": "input", "id": n, "value": "XL"})
            assert r == {"status": "error", "tool": "input", "message": set_back(
                f"[{n}] (Frame size)", "XL", "Choose a size", 'the page now shows "XL is gone"')}, r
        for origin in (FR["site"], FR["origin"]):
            got = frame_report("size:" + origin)
            assert got and got["value"] == "", (origin, got)
        ev("document.getElementById('say').textContent = ''")
        s.scan_elements()
        n = element("Quantity 2")
        r = act({"type": "input", "id": n, "value": "3"})
        assert r == {"status": "success", "tool": "input", "id": n, "value": "3", "enter": False,
                     "message": f'typed into {who("Quantity 2")} - the page now shows "Cart updated"'}, r
        assert ev("qty") == [1, 3]
        print("ok")
    """))


def test_a_select_chosen_with_enter_is_read_once_its_answer_came(run, frame_origins, check_server):
    scenario(run, frame_origins, open_order(check_server) + textwrap.dedent("""
        s.scan_elements()
        r = act({"type": "input", "id": element("Plan"), "value": "Pro", "enter": True})
        assert r == {"status": "error", "tool": "input",
                     "message": set_back(who("Plan"), "Pro", "Free", 'the page now shows "Card declined"')}, r
        assert value("plan") == "Free"
        print("ok")
    """))


def test_a_select_whose_change_asks_the_server_twice_waits_for_the_second_answer(run, frame_origins,
                                                                                   check_server):
    scenario(run, frame_origins, open_order(check_server) + textwrap.dedent("""
        for i in range(3):
            ev("document.getElementById('say').textContent = ''")
            s.scan_elements()
            r = act({"type": "input", "id": element("Colour"), "value": "Red"})
            assert r == {"status": "error", "tool": "input", "message": set_back(
                who("Colour"), "Red", "Choose a colour", 'the page now shows "Red is not available"')}, (i, r)
        print("ok")
    """))

"""Presses land where a user's would, against a real headless Chromium: in
frames of every kind (the page's own origin, written in place with srcdoc,
another origin of the same site, another site, sandboxed) and in closed
shadow roots; through boxes that clip nothing and past pseudo-elements; on the part of an element a user sees when
its middle is covered or clipped; under transforms, CSS zoom and pinch zoom;
right after a scroll; never on an element drawn in place of the one the scan
named, nor under a cover that slides in as the pointer comes; and a page that
replaces built-ins can neither mislead the check nor crash the process."""
import textwrap

import pytest

from test_controller_browser import run, scenario_runner  # noqa: F401  (fixture)

# What every press scenario's code starts from: the frame origins, the
# page's log and a wait for something the page shows.
BASE_HELPERS = """
FR = FRAME_ORIGINS
def log():
    return ev("log.slice()")
def wait_for(code, tries=100):
    for _ in range(tries):
        if ev(code):
            return
        time.sleep(0.05)
    raise AssertionError("never true: " + code)
"""

# The page's own scripts, run over DevTools beside the module as a timer or
# a server push would (a `run_script` is the module's own action): after
# `ev = page_ev`, the page's changes and its log are no doing of the module's.
PAGE_SCRIPTS = """
import cdp_peek, urllib.request
def page_ev(code):
    port = int(s.port) if not callable(s.port) else int(s.port())
    page = [p for p in json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
            if p.get("type") == "page" and p.get("url", "").startswith(PAGES)][0]
    return cdp_peek.evaluate(port, page["id"], code)
"""

HELPERS = BASE_HELPERS + """
def in_frame(title, name):
    # The number of the element named `name` inside the frame whose title is given.
    x, y, w, h = ev(f"(() => {{ const r = document.querySelector('iframe[title=\\"{title}\\"]')"
                    ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
    for k, v in s.get_elements_mapping().items():
        px, py = v["point"]
        if v.get("name") == name and x <= px <= x + w and y <= py <= y + h:
            return int(k)
    raise AssertionError(f"no {name!r} in frame {title!r}: {s.get_elements_mapping()}")
def keyed(logged, text):
    # What a field that logs each input shows as the text goes in key by key.
    return [logged + text[:n] for n in range(1, len(text) + 1)]
def pressed(action, want):
    # The action succeeds and the page logs exactly `want`.
    before = len(log())
    r = act(action)
    assert r["status"] == "success", (action, r)
    time.sleep(0.1)
    assert log()[before:] == want, (action, log()[before:], want)
def refused(action, text):
    before = len(log())
    r = act(action)
    assert r["status"] == "error" and text in r["message"], (action, r)
    time.sleep(0.1)
    assert log()[before:] == [], (action, log()[before:])
    return r["message"]
COVERED = "at its click point - close that or scroll it away first"
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + textwrap.dedent(code))


def test_presses_reach_frames_of_every_kind(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_frames.html?site=" + FR["site"] + "&origin=" + FR["origin"])
        s.set_cursor(False)
        wait_for("document.querySelectorAll('iframe').length === 6")
        time.sleep(1.0)
        s.scan_elements()
        for kind in ("own", "srcdoc", "origin", "site", "nested"):
            button, field = in_frame(kind, "Frame button"), in_frame(kind, "Frame field")
            cases = [  # action, what the frame reports
                ({"type": "click", "id": button}, [kind + ":click"]),
                ({"type": "click", "id": button, "times": 2}, [kind + ":click", kind + ":click"]),
                ({"type": "hold_click", "id": button, "time": 0.1}, [kind + ":click"]),
                # The text goes in key by key: the field's input handler sees each character.
                ({"type": "input", "id": field, "value": "card 42"},
                 keyed(kind + ":value=", "card 42")),
            ]
            for action, want in cases:
                pressed(action, want)
        # A sandboxed frame runs no script: the scan shows what its field holds.
        pressed({"type": "input", "id": in_frame("sandbox", "Sandboxed field"), "value": "sand"}, [])
        s.scan_elements()
        assert 'value="sand"' in s.get_elements_mapping()[str(in_frame("sandbox", "Sandboxed field"))]["line"]
        print("ok")
    """)


def test_presses_reach_a_closed_shadow_root(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_frames.html")
        s.set_cursor(False)
        pressed({"type": "click", "id": element("Wrap gift")}, ["gift:click"])
        pressed({"type": "click", "id": element("Wrap gift"), "times": 2}, ["gift:click", "gift:click"])
        pressed({"type": "input", "id": element("Gift message"), "value": "Happy day"},
                keyed("gift:value=", "Happy day"))
        print("ok")
    """)


def test_boxes_that_clip_nothing_do_not_stop_a_press(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_clip.html")
        s.set_cursor(False)
        for label, want in (("inline link", ["inline"]), ("Escaped button", ["escaped"]),
                            ("Fixed button", ["fixed"]), ("Drawn link", ["svg"]), ("Scaled button", ["scaled"]),
                            ("Deep scaled button", ["deep"]),  # its box scrolls it in
                            # What the press meets there is a pseudo-element drawn for the button.
                            ("Star icon", ["star"]), ("Drawn text", ["after"])):
            pressed({"type": "click", "id": element(label)}, want)
        print("ok")
    """)


def test_the_visible_part_of_a_partly_covered_element_is_pressed(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_partial.html")
        s.set_cursor(False)
        cases = [  # element, action, page log
            ("Send the whole order now", {"type": "click"}, ["wide"]),  # a tip over its middle
            ("Tall card", {"type": "click"}, ["card"]),  # its middle clipped by its scroller
            ("Row two", {"type": "click"}, ["row2"]),  # half under a sticky header
            ("City", {"type": "input", "value": "Oslo"}, keyed("city=", "Oslo")),  # a placeholder over its middle
        ]
        for label, action, want in cases:
            pressed(dict(action, id=element(label)), want)
        assert ev("document.getElementById('cards').scrollTop") == 0
        # Where only a nested button shows beside the cover, the tile itself cannot be pressed.
        said = refused({"type": "click", "id": element("Whole tile")}, COVERED)
        assert '<div> "Covering"' in said, said
        print("ok")
    """)


def test_a_press_in_a_frame_under_a_transform_lands_in_the_frame(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_zoom.html?site=" + FR["site"])
        s.set_cursor(False)
        time.sleep(1.0)
        s.scan_elements()
        pressed({"type": "click", "id": in_frame("shrunk", "Frame button")}, ["shrunk:click"])
        pressed({"type": "input", "id": in_frame("shrunk", "Frame field"), "value": "small"},
                keyed("shrunk:value=", "small"))
        print("ok")
    """)


def test_a_press_in_a_zoomed_scroll_box_lands_on_its_button(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_zoom.html")
        s.set_cursor(False)
        for label, want in (("Zoomed button", ["zoomed"]), ("Half zoomed button", ["half"]),
                            ("Grown button", ["grown"])):
            pressed({"type": "click", "id": element(label)}, want)
        print("ok")
    """)


def test_a_press_on_a_pinch_zoomed_page_lands_on_its_element(run, frame_origins):
    scenario(run, frame_origins, """
        import json, urllib.request, cdp_peek
        open_page(PAGES + "/press_zoom.html")
        s.set_cursor(False)
        # Pinch zoom: the visual viewport moves away from the layout viewport.
        port = int(s.port) if not callable(s.port) else int(s.port())
        page = [p for p in json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
                if p.get("type") == "page" and "press_zoom" in p.get("url", "")][0]
        path = page["webSocketDebuggerUrl"].split(str(port), 1)[1]
        cdp_peek.call(port, path, "Input.synthesizePinchGesture",
                      {"x": 600, "y": 40, "scaleFactor": 2, "gestureSourceType": "mouse"})
        wait_for("visualViewport.scale > 1.9")
        s.scan_elements()
        for _ in range(3):
            pressed({"type": "click", "id": element("Plain button")}, ["plain"])
        print("ok")
    """)


def test_a_press_right_after_a_scroll_lands_on_what_the_scroll_showed(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_changed.html?site=" + FR["site"])
        s.set_cursor(False)
        time.sleep(1.0)
        s.scan_elements()
        below = element("Below the frame")
        for round in range(8):
            ev("document.getElementById('box').scrollTop = 0")
            time.sleep(0.1)
            pressed({"type": "click", "id": below}, ["below"])
        print("ok")
    """)


def test_an_element_gone_since_the_scan_is_not_taken_for_another(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_changed.html")
        s.set_cursor(False)
        cancel, search = element("Cancel order"), element("Search")
        changed = "the page changed since the scan"
        ev("swapOrder(false)")
        for action in ({"type": "click", "id": cancel}, {"type": "hold_click", "id": cancel, "time": 0.1}):
            said = refused(action, changed)
            assert said.startswith(f"[{cancel}] (Cancel order) ") and "element_tree" in said, said
        ev("swapField()")
        said = refused({"type": "input", "id": search, "value": "shoes"}, changed)
        assert said.startswith(f"[{search}] (Search) "), said
        assert ev("document.querySelector('#fields input').value") == ""
        print("ok")
    """)


def test_the_same_element_drawn_anew_is_still_pressed(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_changed.html")
        s.set_cursor(False)
        cancel = element("Cancel order")
        ev("swapOrder(true)")
        pressed({"type": "click", "id": cancel}, ["cancel"])
        print("ok")
    """)


def test_a_cover_that_slides_in_as_the_pointer_comes_is_not_pressed(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_changed.html")
        s.set_cursor(False)
        hover, search = element("Hover button"), element("Search")
        for action in ({"type": "click", "id": hover}, {"type": "click", "id": hover, "times": 2},
                       {"type": "hold_click", "id": hover, "time": 0.1}, {"type": "input", "id": search, "value": "x"}):
            ev("slideOnMove()")
            said = refused(action, COVERED)
            assert '<div> "A panel that slides in"' in said, (action, said)
        assert ev("document.querySelector('#fields input').value") == ""
        # Without the panel the same presses land.
        ev("document.getElementById('slide').style.display = 'none'")
        pressed({"type": "click", "id": hover}, ["hover"])
        pressed({"type": "input", "id": search, "value": "x"}, ["search=x"])
        print("ok")
    """)


def test_a_page_replacing_built_ins_cannot_mislead_or_crash_the_check(run, frame_origins):
    scenario(run, frame_origins, """
        cases = [["assign"], ["elementFromPoint"], ["contains"], ["rect"],
                 ["assign", "elementFromPoint", "contains", "rect", "more"]]
        for which in cases:
            open_page(PAGES + "/press_hostile.html")
            s.set_cursor(False)
            assert ev(f"breakBuiltins({which!r})") == len(which)
            pressed({"type": "click", "id": element("Go on")}, ["go"])
            pressed({"type": "input", "id": element("Your name"), "value": "Ada"}, keyed("name=", "Ada"))
            pressed({"type": "click", "id": element("I agree")}, ["agree=true"])
        print("ok")
    """)


@pytest.mark.parametrize("zoom", ["1.5", "1.25", "0.8"])
def test_presses_reach_frames_of_every_kind_under_css_zoom(run, frame_origins, zoom):
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/press_frames.html?zoom={zoom}&site=" + FR["site"] + "&origin=" + FR["origin"])
        s.set_cursor(False)
        wait_for("document.querySelectorAll('iframe').length === 6")
        time.sleep(1.0)
        for kind in ("own", "srcdoc", "origin", "site", "nested"):
            ev(f"document.querySelector('iframe[title={{kind}}]').scrollIntoView({{{{block: 'center', inline: 'center'}}}})")
            time.sleep(0.2)
            s.scan_elements()
            pressed({{"type": "click", "id": in_frame(kind, "Frame button")}}, [kind + ":click"])
            pressed({{"type": "input", "id": in_frame(kind, "Frame field"), "value": "z"}}, [kind + ":value=z"])
        print("ok")
    """)


@pytest.mark.parametrize("zoom", ["1.25", "0.8", "0.6"])
def test_presses_reach_a_frame_of_another_site_inside_a_zoomed_frame(run, frame_origins, zoom):
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/press_nest.html?zoom={zoom}&site=" + FR["site"])
        s.set_cursor(False)
        time.sleep(1.0)
        s.scan_elements()
        pressed({{"type": "click", "id": element("Frame button")}}, ["nested:click"])
        pressed({{"type": "input", "id": element("Frame field"), "value": "z"}}, ["nested:value=z"])
        print("ok")
    """)


def test_a_press_at_a_frames_scrollbar_edge_is_not_taken_for_the_button(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_frames.html?edge=0.2&site=" + FR["site"] + "&origin=" + FR["origin"])
        s.set_cursor(False)
        wait_for("document.querySelectorAll('iframe').length === 6")
        time.sleep(1.0)
        s.scan_elements()
        # The button's centre lies on the middle frame's scrollbar: the press goes where the button shows.
        pressed({"type": "click", "id": in_frame("nested", "Frame button")}, ["nested:click"])
        print("ok")
    """)


def test_what_shows_of_an_element_is_pressed(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_shown.html")
        s.set_cursor(False)
        cases = [  # element, page log
            ("Send the message now", ["wide"]),  # only a strip beside a chat widget shows
            ("Mark all as complete", ["all=true"]),  # its own checkbox lies over it, unseen
            ("Mark every todo", ["every=true"]),  # the same inside it, its middle under a badge
            ("Swapped link", ["swap"]),  # drawn anew, the same, as the pointer comes
        ]
        for label, want in cases:
            pressed({"type": "click", "id": element(label)}, want)
        print("ok")
    """)


def test_a_list_drawn_anew_since_the_scan_is_pressed_by_its_names(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_shown.html")
        s.set_cursor(False)
        links = {name: element(name) for name in ("Open cart", "Open profile", "Help")}
        for name, want in (("Open cart", "cart"), ("Open profile", "profile"), ("Help", "help")):
            ev("mount()")
            pressed({"type": "click", "id": links[name]}, [want])
        print("ok")
    """)


@pytest.mark.parametrize("label", ["Leave this page", "Empty this page", "Go elsewhere"])
def test_a_page_that_replaces_itself_during_the_check_is_told_as_changed(run, frame_origins, label):
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/press_shown.html")
        s.set_cursor(False)
        leave = element({label!r})
        r = act({{"type": "click", "id": leave}})
        assert r["status"] == "error", r
        assert r["message"].startswith(f"[{{leave}}] ({label}) is gone - the page changed since the scan"), r
        assert "DOM." not in r["message"] and "{{" not in r["message"], r
        print("ok")
    """)


def test_a_hover_that_moves_the_page_on_in_place_does_not_stop_the_press(run, frame_origins):
    # The address, the history, another tab or another frame change as the
    # pointer comes: the button stays where it is and takes the press. A
    # button whose frame loads another document as the pointer comes is
    # not pressed.
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_hover_nav.html")
        s.set_cursor(False)
        for name, logged in [("Mark the address", "hash"), ("Push a state", "push"), ("Open a tab", "tab"),
                             ("Reload the frame", "frame")]:
            pressed({"type": "click", "id": element(name)}, [logged])
        go = in_frame("Inner", "Leave the frame")
        refused({"type": "click", "id": go}, f"[{go}] (Leave the frame)")
        print("ok")
    """)


@pytest.fixture
def run_at_device_scale(chromium_factory, pages, tmp_path):
    # Device pixels of 0.8 CSS px: an edge can fall between the CSS pixels
    # the browser's hit test takes.
    return scenario_runner(chromium_factory(["--force-device-scale-factor=1.25"]), pages, tmp_path)


def test_a_press_near_a_frames_scrollbar_edge_at_a_device_scale_lands_where_it_was_checked(run_at_device_scale,
                                                                                          frame_origins):
    # The button's centre a fraction of a pixel from the middle frame's
    # scrollbar, under CSS zoom: the press goes where the button shows,
    # never on the scrollbar under the name of the button.
    scenario(run_at_device_scale, frame_origins, """
        for zoom in ("", "1.25"):
            for edge in ("-0.4", "-0.35", "-0.3", "-0.1", "0.2"):
                open_page(PAGES + "/press_frames.html?zoom=" + zoom + "&edge=" + edge + "&site=" + FR["site"]
                          + "&origin=" + FR["origin"])
                s.set_cursor(False)
                wait_for("document.querySelectorAll('iframe').length === 6")
                time.sleep(0.8)
                s.scan_elements()
                pressed({"type": "click", "id": in_frame("nested", "Frame button")}, ["nested:click"])
        print("ok")
    """)

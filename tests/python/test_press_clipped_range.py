"""A range input the page clips to nothing (a clip, no size, clipped inside
the handle drawn for it, inside a box clipped to nothing) while it draws the range's rail and handle as plain
boxes, against a real headless Chromium, in the page, a closed shadow root,
a frame written in place with srcdoc and a frame on another site: its number
stands on the handle drawn for it, with no other number on its box; a click
there and arrow keys reach it as a user's would; a press refused there gives
the real reason. A box that holds another control is no range's."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import scenario


def test_a_range_clipped_to_nothing_is_numbered_and_pressed_on_what_is_drawn_for_it(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/rng_clipped.html?site=" + FR["site"])
        s.set_cursor(False)
        for _ in range(100):
            s.scan_elements()
            if sum(v.get("name", "").endswith(" reset") for v in s.get_elements_mapping().values()) == 4:
                break
            time.sleep(0.05)
        def entries():
            return [v for k, v in s.get_elements_mapping().items() if k != "1"]
        def named(name):
            found = [v for v in entries() if v.get("name") == name]
            assert len(found) == 1, (name, s.get_scan_data()[0])
            return found[0]
        def handle(root, kind, value):
            # Where the handle drawn for a range at a value stands in the viewport.
            return ev(f"handleAt({root!r}, {kind!r}, {value})")
        tree = s.get_scan_data()[0]
        for root in ("page", "shadow", "frame", "site"):
            for kind, value, want in (("clipped", 4, "clip"), ("zero", 6, "zero"), ("in handle", 2, "inthumb"),
                                     ("wrapped", 7, "wrapped")):
                r = named(f"{root} {kind}")
                assert r["tag"] == "input" and f'value="{value}"' in r["line"], tree
                # Marked at its handle: a click there leaves its value; a key moves it on.
                x, y = handle(root, want, value)
                assert abs(r["point"][0] - x) < 2 and abs(r["point"][1] - y) < 2, (r, x, y)
                pressed({"type": "click", "id": r["index"]}, [])
                pressed({"type": "keyboard", "value": "right"}, [f"{root} {want}:{value + 1}"])
            # A box with another control in it is no range's: the range stands by its label
            # alone, and the box's button keeps its number and is pressed alone.
            assert [v["tag"] for v in entries() if v.get("name") == f"{root} with reset"] == ["label"], tree
            pressed({"type": "click", "id": named(f"{root} reset")["index"]}, [f"{root} reset"])
        # No box of the drawn ranges has a number of its own.
        assert sorted(v["tag"] for v in entries()) == ["button"] * 4 + ["input"] * 16 + ["label"] * 4, tree
        # The handle covered since the scan: the press says so.
        s.scan_elements()
        for root, kind, want in (("page", "clipped", "clip"), ("page", "in handle", "inthumb"),
                                 ("site", "zero", "zero")):
            value = int(named(f"{root} {kind}")["line"].split('value="')[1].split('"')[0])
            ev(f"cover({root!r}, {want!r}, {value})")
            said = refused({"type": "click", "id": named(f"{root} {kind}")["index"]}, COVERED)
            assert "Cookie notice" in said and "scrolled list" not in said, said
        print("ok")
    """)

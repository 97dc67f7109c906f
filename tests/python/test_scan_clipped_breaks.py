"""Fields a user fills that the page draws itself, hidden from sight (clipped
to nothing) beside parts the page hears presses on, against a real headless
Chromium: a search field shown on hover beside a voice search icon, a name
edited in place beside the name that opens a profile, a tag field among
chips that remove their tag, a one-time code drawn in cells. In the page, an
open shadow root and frames of both kinds: a field keeps its own number
unless the part numbered at it draws all its text, and the text typed
through the number left goes into the field, with no other part pressed."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page

PLACES = ["top", "top shadow", "same", "same shadow", "site", "site shadow", "origin", "origin shadow"]
PAGE = ('"/bk_unseen_fields.html?frame=/bk_unseen_fields.html%3Ftag%3Dsame'
        '&frame=" + FR["site"] + "/bk_unseen_fields.html%3Ftag%3Dsite'
        '&frame=" + FR["origin"] + "/bk_unseen_fields.html%3Ftag%3Dorigin"')


def opened(last):
    # The page once the scan shows the element named last, the scenario's
    # helpers after it.
    return f"""
        import json
        for _ in range(100):
            if any(v.get("name").endswith({last!r}) for v in s.get_elements_mapping().values()) and \\
                    len(json.loads(ev("JSON.stringify(window.states)"))) == {len(PLACES)}:
                break
            time.sleep(0.05)
            s.scan_elements()
        s.set_cursor(False)
        def states(place):
            time.sleep(0.2)
            return json.loads(ev("JSON.stringify(window.states)"))[place]
        def by_name():
            m = s.get_elements_mapping()
            return {{v["name"]: int(k) for k, v in m.items()}}, m
"""


def typed(run, frame_origins, code):
    on_page(run, frame_origins, PAGE, opened("code origin shadow") + f"""
        PLACES = {PLACES!r}
        for place in PLACES:
            s.scan_elements()
{code}
    """)


FILL = """
                names, m = by_name()
                field = label + " " + place
                assert field in names, (field, m)
                r = act({"type": "input", "id": names[field], "value": text})
                got = states(place)
                assert r["status"] == "success" and r["message"] == f"typed into [{names[field]}] ({field})", (r, got)
                assert got["values"][at] == text and got["log"] == [], (field, got)
                s.scan_elements()
"""


def test_a_field_beside_a_part_heard_for_presses_keeps_its_number(run, frame_origins):
    # The name shown beside its pencil opens a profile when pressed, the
    # voice icon after the search field starts a voice search: neither
    # draws the field's text, and the field keeps its own number.
    typed(run, frame_origins, """
            names, m = by_name()
            assert "Search " + place in names and "Display name " + place in names, (place, m)
            # Through that number the name is never pressed: the text goes
            # in, or the input is refused with the field as it was.
            field = "Display name " + place
            r = act({"type": "input", "id": names[field], "value": "Grace Hopper"})
            got = states(place)
            assert got["log"] == [], (r, got)
            assert (r["status"], got["values"][1]) in [("success", "Grace Hopper"), ("error", "Ada Lovelace")], (r, got)
            """)


@pytest.mark.xfail(strict=True, reason="a field shown only while the pointer is over its box is not scrolled into "
                   "view: the input does not hover it first")
def test_a_search_field_shown_on_hover_takes_the_text(run, frame_origins):
    typed(run, frame_origins, """
            for label, text, at in [("Search", "shoes", 0)]:""" + FILL)


def test_a_field_whose_box_has_a_part_at_its_centre_keeps_its_number(run, frame_origins):
    # A tag field among chips whose crosses remove their tag, a cross at
    # the centre of the box, where a press on the box lands: the field keeps
    # its own number, and the text typed through it removes no chip.
    typed(run, frame_origins, """
            names, m = by_name()
            field = "Add a tag " + place
            assert field in names, (place, m)
            r = act({"type": "input", "id": names[field], "value": "blue"})
            got = states(place)
            assert got["log"] == [], (r, got)
            assert (r["status"], got["values"][2]) in [("success", "blue"), ("error", "")], (r, got)
    """)


def test_a_code_drawn_in_cells_is_typed_through_its_box(run, frame_origins):
    # The box draws all the code shows and takes its number.
    typed(run, frame_origins, """
            names, m = by_name()
            assert "Code " + place not in names, (place, m)
            n = [int(k) for k, v in m.items() if v["name"].endswith("code " + place)]
            assert len(n) == 1, (place, m)
            r = act({"type": "input", "id": n[0], "value": "123456"})
            got = states(place)
            assert r["status"] == "success", (place, r, got)
            assert got["values"][3] == "123456" and got["log"] == [], (place, got)
    """)


def test_an_editor_with_a_gutter_has_one_number(run, frame_origins):
    # An editor drawn as Ace draws one (line numbers in a gutter beside the
    # scroller that draws the lines, the text area kept small at the
    # cursor): the scroller takes the number, and the text goes in through it.
    page = PAGE.replace("bk_unseen_fields", "bk_ace_like")
    on_page(run, frame_origins, page, opened('origin shadow"') + f"""
        PLACES = {PLACES!r}
        for place in PLACES:
            s.scan_elements()
            names, m = by_name()
            assert "Code input " + place not in names, (place, m)
            n = [int(k) for k, v in m.items() if v["name"].endswith(f'"{{place}}"')]
            assert len(n) == 1, (place, m)
            r = act({{"type": "input", "id": n[0], "value": "print(2)"}})
            got = states(place)
            assert r["status"] == "success" and got["lines"] == ["print(2)"], (place, r, got)
    """)

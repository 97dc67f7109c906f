"""Presses whose item's count moved on its own, the model told, against a
real headless Chromium: another item that reads the same rest, drawn in the
item's nodes while the item itself stands elsewhere in the list, is never
pressed in its place, however long the list. The page's own changes are made
by a script run over DevTools beside the module, as a timer or a server push
would."""
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_item_breaks import SWALLOW, scenario as rows_scenario

ROOMS = """
def open_rows(page, where, query):
    # A page of rows, standing where `where` says.
    url = PAGES + "/" + page + ".html?" + query
    url += {"page": "", "shadow root": "&in=shadow", "frame": "&src=" + PAGES, "frame of another site": "&src=" + FR["site"]}[where]
    open_page(url)
    s.set_cursor(False)
    time.sleep(0.5)
    s.scan_elements()
def rooms_page(where, query):
    open_rows("pr_long_list", where, query)
def ticked_and_told(where, query):
    # Standup's count moves on its own and a refusal tells the model: its Join.
    rooms_page(where, query)
    n = named("Join")[0]
    page("tick()")
    said = refused({"type": "click", "id": n}, OTHERWISE)
    assert '"Standup 36' in said and said.endswith(ON_ITS_OWN), (where, query, said)
    return n
"""


def scenario(run, frame_origins, code):
    return rows_scenario(run, frame_origins, SWALLOW + ROOMS + textwrap.dedent(code))


def test_a_room_of_the_same_name_opened_in_its_nodes_is_never_joined_in_its_place(run, frame_origins):
    # Standup's count moved on its own and the model was told; then another
    # room named Standup opens at the top, drawn in Standup's nodes, Standup
    # itself one row down. Its rest reads Standup's: the press is refused,
    # quoting the new room's count, in a list of 20 rooms as of 300 (more
    # than are read row by row for other purposes), then joins the room the
    # model was told of.
    scenario(run, frame_origins, """
        for rooms in (20, 300):
            for where in WHERE:
                n = ticked_and_told(where, f"n={rooms}")
                page("twin()")
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert "Standup 90" in said, (rooms, where, said)
                pressed({"type": "click", "id": n}, ["join:Standup#twin"])
        print("ok")
    """)


def test_a_count_ticking_in_a_long_list_is_pressed_once_told_while_a_list_too_long_to_read_whole_is_refused(
        run, frame_origins):
    # Standup's count moves on its own, the model told: in a list of 300
    # rooms, read whole, the next press joins Standup; in one of more rooms
    # than are read to tell one from the others, it is refused again, saying
    # what the room reads now.
    scenario(run, frame_origins, """
        for rooms, wheres in ((300, WHERE), (4200, ("page",))):
            for where in wheres:
                n = ticked_and_told(where, f"n={rooms}")
                page("tick()")
                if rooms == 300:
                    pressed({"type": "click", "id": n}, ["join:Standup#first"])
                    continue
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert '"Standup 37' in said, (rooms, where, said)
        print("ok")
    """)


@pytest.mark.xfail(strict=True, reason="a row whose parts stand in a shadow root of its own is read at a press only "
                   "inside that root, which holds the button alone: the press compares no item")
def test_a_room_whose_row_holds_its_parts_in_a_shadow_root_is_never_joined_in_its_twins_place(run, frame_origins):
    # Each row holds its name, count and Join in a shadow root of its own.
    # Another room named Standup opens at the top, drawn in Standup's nodes:
    # the press is refused, quoting the new room's count.
    scenario(run, frame_origins, """
        for where in WHERE:
            rooms_page(where, "n=20&rows=shadow")
            n = named("Join")[0]
            page("twin()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert "90" in said, (where, said)
        print("ok")
    """)


def test_a_second_button_of_the_name_in_the_row_is_no_other_item(run, frame_origins):
    # An upload's percentage moves on its own beside its Cancel and a cross
    # also named Cancel: once told, each is pressed at the next try (the
    # cross reads the same row, and was refused on every try). Beside it,
    # another upload of the same file: the rest does not tell them apart,
    # and the press is refused again.
    scenario(run, frame_origins, """
        for where in WHERE:
            for which, kind in ((0, "t"), (1, "x")):
                for twin in ("", "1"):
                    open_rows("pr_two_cancels", where, "twin=" + twin)
                    n = named("Cancel")[which]
                    page("tick()")
                    said = refused({"type": "click", "id": n}, OTHERWISE)
                    assert '"Upload report.pdf 42%' in said and said.endswith(ON_ITS_OWN), (where, which, twin, said)
                    page("tick()")
                    if twin:
                        said = refused({"type": "click", "id": n}, OTHERWISE)
                        assert '"Upload report.pdf 43%' in said, (where, which, twin, said)
                    else:
                        pressed({"type": "click", "id": n}, ["cancel:report.pdf:0:" + kind])
        print("ok")
    """)


@pytest.mark.xfail(strict=True, reason="an item is read by its text nodes: a name its style draws from an attribute "
                   "(::before content) is in neither the scan's reading nor the press's")
def test_rooms_named_by_their_style_swapped_in_place_are_never_joined_in_each_others_place(run, frame_origins):
    # Two rooms alike but for the names their style draws; the page swaps
    # them in place. The screenshot showed Room A beside the Join pressed:
    # the press is refused, not answered as done on Room B.
    scenario(run, frame_origins, """
        open_page(PAGES + "/pr_drawn_names.html")
        s.set_cursor(False)
        time.sleep(0.3)
        s.scan_elements()
        n = named("Join")[0]
        page("swap()")
        refused({"type": "click", "id": n}, OTHERWISE)
        print("ok")
    """)

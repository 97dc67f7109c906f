"""Presses that must not reach another item than the model knows, against a
real headless Chromium: a view that shows one record at a time in the same
nodes, its record changed once by the page and once by the module's own
press of another element."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS

OTHERWISE = "reads otherwise than when last read: "


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + f"OTHERWISE = {OTHERWISE!r}\n"
               + textwrap.dedent(code))


def test_a_change_the_modules_own_press_made_is_not_seen_as_moving_on_its_own(run, frame_origins):
    # Next (the module's press) shows Globex in the nodes that showed ACME; a
    # fresh scan tells the model Globex; the page then shows Initech. The
    # record changed once on its own: Delete is refused, then presses Initech
    # once the model was told.
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_item_breaks.html")
        s.set_cursor(False)
        wait_for("document.getElementById('name').textContent === 'Customer ACME'")
        s.scan_elements()
        num = {v.get("name"): int(k) for k, v in s.get_elements_mapping().items()}
        pressed({"type": "click", "id": num["Next"]}, ["next"])
        s.scan_elements()
        num = {v.get("name"): int(k) for k, v in s.get_elements_mapping().items()}
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert "Globex" in said and "Initech" in said, said
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """)


def test_a_change_the_modules_own_press_made_counts_as_no_change_on_its_own(run, frame_origins):
    # The page shows Globex where the scan read ACME: Delete is refused. The
    # module then presses Next, which shows Initech in the same nodes. The
    # record changed on its own once only, and the model was never told
    # Initech: Delete is refused again (Next, in the same item, is refused
    # and pressed as told first), then presses Initech once told.
    scenario(run, frame_origins, """
        open_page(PAGES + "/press_item_breaks.html")
        s.set_cursor(False)
        wait_for("document.getElementById('name').textContent === 'Customer ACME'")
        s.scan_elements()
        num = {v.get("name"): int(k) for k, v in s.get_elements_mapping().items()}
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert "ACME" in said and "Globex" in said, said
        refused({"type": "click", "id": num["Next"]}, OTHERWISE)
        pressed({"type": "click", "id": num["Next"]}, ["next"])
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert "Globex" in said and "Initech" in said, said
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """)

"""A click on an option of a list box, against a real headless Chromium: the
option the click chose is a success; a page that keeps its choice (its
press cancelled) is answered that the option was not chosen."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS


def test_an_option_of_a_list_box_is_chosen_by_the_click_or_said_not_to_be(run):
    run(HELPERS.replace("FRAME_ORIGINS", "None") + """
open_page(PAGES + "/press_list_box.html")
s.set_cursor(False)
s.scan_elements()
r = act({"type": "click", "id": element("Bravo")})
assert r["status"] == "success" and r["message"] == f"clicked [{element('Bravo')}] (Bravo)", r
assert log() == ["free:Bravo"], log()
n = element("Echo")
r = act({"type": "click", "id": n})
assert r["status"] == "error" and r["message"] == f"the option [{n}] (Echo) was not chosen by the click", r
assert log() == ["free:Bravo"], log()
print("ok")
""")

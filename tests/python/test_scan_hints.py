"""What the browser tells a scan of the presses elements take (a double
press listener, a pointer cursor from a :hover rule) stays true to the page
as it is now, scan after scan: after the page adds rules and listeners, after
it is opened anew, and after another page was shown in the tab."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)

PRELUDE = """
s.set_cursor(False)
def names():
    return [v.get("name") for k, v in s.get_elements_mapping().items() if k != "1"]
def numbered(name):
    found = [v for v in s.get_elements_mapping().values() if v.get("name") == name]
    assert len(found) == 1, (name, found, s.get_scan_data()[0])
    return found[0]["index"]
def first_page():
    # Monday points on hover, Friday listens for a double press; Tuesday,
    # plain text, takes no press.
    numbered("Monday")
    numbered("Friday")
    assert "Tuesday" in s.get_scan_data()[0] and "Tuesday" not in names(), s.get_scan_data()[0]
"""


def test_press_hints_follow_the_page_scan_after_scan(run):
    run(PRELUDE + textwrap.dedent("""
        open_page(PAGES + "/ss_hints.html")
        first_page()
        s.scan_elements()
        first_page()
        # Added since the last scan: read in the next one.
        assert ev("addLater()") == "added"
        s.scan_elements()
        assert act({"type": "click", "id": numbered("Wednesday")})["status"] == "success"
        assert ev("log") == ["day:Wednesday"], ev("log")
        assert act({"type": "click", "id": numbered("Thursday"), "times": 2})["status"] == "success"
        assert ev("log")[-1] == "edit:Thursday", ev("log")
        # The page goes elsewhere on its own, between two scans: the next scan
        # reads the document shown then.
        def goes_to(url):
            assert ev(f"setTimeout(() => {{ location.href = {url!r}; }}, 200) > 0") is True
            time.sleep(1.5)
            s.scan_elements()
        # The same page opened anew: a fresh document, without the additions.
        goes_to(PAGES + "/ss_hints.html")
        first_page()
        assert "Wednesday" not in s.get_scan_data()[0]
        # Another page, then this one again.
        goes_to(PAGES + "/tr_presses.html")
        numbered("Archive")
        goes_to(PAGES + "/ss_hints.html")
        first_page()
        assert act({"type": "click", "id": numbered("Monday")})["status"] == "success"
        assert act({"type": "click", "id": numbered("Friday"), "times": 2})["status"] == "success"
        assert ev("log") == ["day:Monday", "edit:Friday"], ev("log")
        print("ok")
    """))

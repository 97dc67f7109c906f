"""A press that closes its tab (on the press going down, or at the click; in
the document, a shadow root and frames of both kinds) is answered as a
command on a tab that closes is: the tab was closed. A press that leaves
the tab open is answered clicked. Against a real headless Chromium; each tab is
opened by the page before it, as a page's own window it may close."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)

CHECK = """
open_page(PAGES + "/simple.html")
def opened(url, name):
    # The tab the first page opens, bound and scanned once it has loaded.
    s.scan_elements()
    act({"type": "switch_tab", "id": 1})
    ev(f"window.open({url!r}, '_blank'); 1")
    for _ in range(50):
        s.scan_elements()
        tabs = [k + 1 for k, line in enumerate(s.tabs().splitlines()) if line.endswith("Closes its tab")]
        if tabs:
            act({"type": "switch_tab", "id": tabs[-1]})
            s.scan_elements()
            if element_or_none(name):
                return element(name)
        time.sleep(0.1)
    raise AssertionError((url, s.tabs()))
def element_or_none(name):
    return any(v.get("name") == name for v in s.get_elements_mapping().values())
CLOSED = "the tab was closed while it was being read"
for how in ("mousedown", "click", "mousedown", "click"):
    n = opened(PAGES + "/press_closes_tab.html?how=" + how + QUERY, "Close this tab")
    r = act({"type": "click", "id": n})
    assert r == {"status": "error", "tool": "click", "message": CLOSED}, (how, r)
    s.scan_elements()
    assert "press_closes_tab" not in s.tabs(), s.tabs()
# A press that leaves the tab open is answered clicked.
n = opened(PAGES + "/press_closes_tab.html?how=mousedown" + QUERY, "Stay here")
r = act({"type": "click", "id": n})
assert r["status"] == "success" and r["message"] == f"clicked [{n}] (Stay here)", r
print("ok")
"""

WHERE = {
    "document": "",
    "shadow root": "&shadow=1",
    "frame of the page": "&frame=PAGES",
    "frame of another site": "&frame=SITE",
}


@pytest.mark.parametrize("where", list(WHERE))
def test_a_press_that_closes_its_tab_says_the_tab_is_gone(run, frame_origins, where):
    query = WHERE[where].replace("SITE", frame_origins["site"])
    out = run(f"QUERY = {query!r}.replace('PAGES', PAGES)\n" + CHECK, timeout=300)
    assert "ok" in out

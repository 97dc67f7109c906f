"""The input action's Enter on a field that controls a list, against a real
headless Chromium: a combobox whose list box is drawn anew for the text a
while after the last key gets Enter only once that list changed and held
still with no spinner in it, so Enter chooses the match the user would wait for, and the answer
names the option Enter was pressed on. A field that opens no list (a plain
search box, one with a datalist) gets Enter at once, and a list that never
holds still delays it about a second at most. The pickers sit in the page,
in a shadow root and in frames of both kinds (another site, another origin
of the same site)."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

# A page whose query names its frame and puts it on another site and on
# another origin of the same site (typed_frames.js), opened once the scan
# shows the element `label` in both frames; what a frame reports under a
# key, waited for.
FRAMED = """
def open_framed_page(page, frame, label, query=""):
    open_page(PAGES + page + "?frame=" + frame + query + "&site=" + FR["site"] + "&origin=" + FR["origin"])
    for _ in range(100):
        if len(named(label)) == 2:
            break
        time.sleep(0.05)
        s.scan_elements()
    s.set_cursor(False)
def frame_report(key):
    for _ in range(60):
        got = ev(f"frames_state[{key!r}] || null")
        if got:
            return got
        time.sleep(0.05)
    return None
"""

OPEN = FRAMED + """
open_framed_page("/lists_enter.html", "lists_enter_frame.html", "Frame city")
def picks():
    return ev("picks.slice()")
"""


def test_enter_waits_for_the_list_the_text_opened(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        cases = [  # label, text, option Enter was pressed on
            ("Cities to visit", "Oslo", "Oslo"),
            ("Cities to visit", "ams", "Amsterdam"),
            ("Home city", "Oslo", "Oslo"),
            ("Remote city", "Berlin", "Berlin"),
            ("Shadow city", "Rome", "Rome"),
        ]
        for label, text, option in cases:
            n = element(label)
            before = len(picks())
            r = act({"type": "input", "id": n, "value": text, "enter": True})
            assert r == {"status": "success", "tool": "input", "id": n, "value": text, "enter": True,
                         "message": f'typed into [{n}] ({label}) and pressed Enter on the option "{option}"'}, (label, r)
            assert [p["chosen"] for p in picks()[before:]] == [option], (label, picks())
        # The same picker in frames of both kinds.
        for n in named("Frame city"):
            r = act({"type": "input", "id": n, "value": "Paris", "enter": True})
            assert r["status"] == "success" and r["message"].endswith(' and pressed Enter on the option "Paris"'), r
        for origin in (FR["site"], FR["origin"]):
            got = frame_report("pick:" + origin)
            assert got and got["chosen"] == "Paris", (origin, got)
        print("ok")
    """))


def test_enter_is_not_held_where_no_list_waits(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        # Fields that open no list: Enter comes right after the text, and
        # the answer names no option.
        for label, text in (("Search trips", "lisbon"), ("Trip note", "calm")):
            n = element(label)
            before = len(picks())
            r = act({"type": "input", "id": n, "value": text, "enter": True})
            assert r["message"] == f"typed into [{n}] ({label}) and pressed Enter", r
            got = picks()[before:]
            assert len(got) == 1 and got[0]["chosen"] == text and got[0]["gap"] < 600, (label, got)
        # A list that is drawn anew all the time holds Enter back about a
        # second from the last key, no more.
        n = element("Busy city")
        before = len(picks())
        r = act({"type": "input", "id": n, "value": "Rome", "enter": True})
        assert r["status"] == "success" and r["message"].startswith(f"typed into [{n}] (Busy city) and pressed Enter"), r
        got = picks()[before:]
        assert len(got) == 1 and 900 <= got[0]["gap"] < 3000, got
        print("ok")
    """))

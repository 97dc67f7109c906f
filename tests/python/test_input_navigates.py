"""A key handler that takes the page to another document, against a real
headless Chromium: a document the page loads before the last character of
the text went in is told, never a success; one the last character starts
is a success as a press that loads one is, and no Enter goes to it; one an
asked-for Enter starts is a success; an address change within the
document, the field still there holding the text, is no navigation. In the
page, a shadow root and a frame."""
from test_controller_browser import run  # noqa: F401  (fixture)

from test_input_fields_only import on_page

# The page opened anew, read once its frame is in.
FRESH = """
        def fresh():
            open_page(PAGES + "/nv_keys.html")
            s.set_cursor(False)
            for _ in range(100):
                if named("Frame second key"):
                    break
                time.sleep(0.05)
                s.scan_elements()
"""


def test_a_key_that_takes_the_page_away_is_told(run, frame_origins):
    on_page(run, frame_origins, '"/nv_keys.html"', """
""" + FRESH + """        def landed():
            for _ in range(100):
                if ev("location.pathname") == "/nv_landing.html" and ev("!!document.getElementById('landed')"):
                    return ev("location.search")
                time.sleep(0.05)
            return ev("location.href")
        away = lambda label, text: (f'{who(label)} did not take the text "{text}" - the page loaded another document '
                                    "while it went in, before its last character")
        for label, text in (("Second key", "hello"), ("Sixth key", "Pasadena"), ("Shadow second key", "hello")):
            fresh()
            r = act({"type": "input", "id": element(label), "value": text})
            assert r == {"status": "error", "tool": "input", "message": away(label, text)}, (label, r)
            assert landed() == "?from=" + label.replace(" ", "%20"), (label, ev("location.href"))
        # Harm cases: the last character starts the load, as a press may;
        # an Enter asked for sends a search; keys that change the address
        # within the document.
        fresh()
        r = act({"type": "input", "id": element("Five letters"), "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Five letters')}", r
        assert landed() == "?full"
        fresh()
        r = act({"type": "input", "id": element("Five letters"), "value": "hello", "enter": True})
        # The browser told of the request before the last key's answer:
        # no Enter goes to the page on its way out.
        assert r == {"status": "error", "tool": "input", "message": f"{who('Five letters')} took the text, but the "
                     "page loaded another document once it went in, so Enter was not pressed"}, r
        assert landed() == "?full"
        fresh()
        r = act({"type": "input", "id": element("Search"), "value": "shoes", "enter": True})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Search')} and pressed Enter", r
        assert landed() == "?q=shoes"
        fresh()
        r = act({"type": "input", "id": element("Hash field"), "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Hash field')}", r
        assert ev("document.querySelector('[aria-label=\\\\'Hash field\\\\']').value") == "hello"
        print("ok")
    """)


def test_a_key_that_takes_a_frame_away_is_told(run, frame_origins):
    on_page(run, frame_origins, '"/nv_keys.html"', """
""" + FRESH + """        # In a frame: the frame goes, the page stays; no success, the keys
        # past the new document held back.
        fresh()
        n = named("Frame second key")[0]
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "error" and r["message"].startswith(f"[{n}] (Frame second key) "), r
        assert ev("location.pathname") == "/nv_keys.html"
        print("ok")
    """)

"""Keys, timers and forms that ask for another document while an input goes
in, against a real headless Chromium: a document asked for before the last
character is told, whatever the last character is; a request the page takes
back (a stop, a second request that ends in the document, an address within
it), an answer of no content or a file to download, and a javascript:
address leave the page, and the text typed is a success."""
import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page
from test_input_navigates_slow import LOADS, slow_server  # noqa: F401  (fixture)

# The page with its frames of another site and another origin.
PAGE = '"/bn_nav.html?to="'


def test_a_last_character_beyond_ascii_is_watched_too(run, frame_origins, slow_server):
    on_page(run, frame_origins, f'"/bn_nav.html?to={slow_server}"', LOADS.format(to=slow_server, page=PAGE) + """
        # A key before a last character beyond ASCII asks for another
        # document: in the page, an open shadow root and frames of another
        # site and another origin.
        for label, part in (("Accent away", "from=away"), ("Shadow accent away", "from=away"),
                            ("Frame accent away site", None), ("Frame accent away origin", None)):
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": "Café"})
            assert r == {"status": "error", "tool": "input", "message": away(n, label, "Café")}, (label, r)
            if part:
                assert landed(part) is True, label
        # A long text goes in as one insertion before its last key: the
        # page answers the insertion.
        n = fresh("Long away")
        r = act({"type": "input", "id": n, "value": "a" * 600})
        # (the answer quotes the text cut short)
        said = away(n, "Long away", "a" * 600)
        assert r["status"] == "error" and r["message"][:60] == said[:60] and r["message"][-60:] == said[-60:], r
        assert landed("from=long") is True
        # Harm cases: the last character (one letter, a letter and its
        # mark, the last of a long text) asks for it, as a press may.
        for label, text, part in (("Accent full", "Café", "from=full"), ("Mark full", "Cafe\u0301", "from=full"),
                                  ("Long full", "a" * 600, "from=long")):
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({label})", (label, r)
            assert landed(part) is True, label
        print("ok")
    """)


def test_requests_that_leave_the_document_are_no_navigation(run, frame_origins, slow_server):
    on_page(run, frame_origins, f'"/bn_nav.html?to={slow_server}"', LOADS.format(to=slow_server, page=PAGE) + """
        # The page stays: a load stopped, a second request answered with no
        # content, the same address with a hash, a javascript: address, a
        # file to download, a form sent on Enter answered with no content,
        # a timer's request answered with no content, a last character's
        # (Enter pressed after it), addresses within the document; in
        # frames too.
        for label, text, enter in (("Stop field", "hello", False), ("Again field", "hello", False),
                                   ("Replace field", "hello", False), ("Script field", "hello", False),
                                   ("Download field", "hello", False), ("No content search", "shoes", True),
                                   ("Timer no content", "a longer text to type", False),
                                   ("No content full", "hello", True), ("Hash accent field", "hello", False),
                                   ("Hash space field", "hello", False), ("Hash empty field", "hello", False),
                                   ("Hash link field", "hello", False), ("Hash same field", "hello", False),
                                   ("Frame replace site", "hello", False), ("Frame no content site", "hello", False),
                                   ("Frame replace origin", "hello", False),
                                   ("Frame no content origin", "hello", False)):
            n = fresh(label)
            page = ev("location.href")
            r = act({"type": "input", "id": n, "value": text, "enter": enter})
            said = f"typed into [{n}] ({label})" + (" and pressed Enter" if enter else "")
            assert r["status"] == "success" and r["message"] == said, (label, r)
            time.sleep(0.3)
            assert ev("location.href").split("#")[0] == page, (label, ev("location.href"))
            if "Frame" not in label:
                got = ev("document.querySelector(" + json.dumps(f'[aria-label="{label}"]') + ").value")
                assert got == text, (label, got)
        # Back within the document, the field still there holding the text.
        open_page(PAGES + "/nv_landing.html")
        n = fresh("Back within field")
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Back within field)", r
        assert ev("document.querySelector(" + json.dumps('[aria-label="Back within field"]') + ").value") == "hello"
        # Back to the page before, or the page loaded anew.
        for label in ("Back field", "Reload field"):
            open_page(PAGES + "/nv_landing.html")
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": "hello"})
            assert r == {"status": "error", "tool": "input", "message": away(n, label, "hello")}, (label, r)
        # The page leaves: a load the page still lets come after a hash
        # change, one a page that asks before it is left lets go (the
        # browser accepts), one its timer asked for as the field took the focus; a
        # frame goes: a load the page asks for in its place (the frame's key
        # asked the page, which the frame's renderer draws too).
        unload = " Note: the page opened a JavaScript beforeunload and it was accepted"
        for label, text, part, note in (("Hash after field", "hello", "ms=1500", ""),
                                        ("Unload field", "hello", "from=away", unload),
                                        ("Timer away", "a longer text to type", "from=timer", ""),
                                        ("Timer quick away", "a longer text to type", "from=timer", ""),
                                        ("Frame by parent origin", "hello", None, "")):
            n = fresh(label)
            r = act({"type": "input", "id": n, "value": text})
            assert r == {"status": "error", "tool": "input", "message": away(n, label, text) + note}, (label, r)
            if part:
                assert landed(part) is True, label
        print("ok")
    """)


@pytest.mark.xfail(strict=False, reason="a load the page asks for in a frame of another renderer, on a message the "
                   "frame's key sent, is told only once the page's renderer ran: on a loaded machine after the last "
                   "character, and the input is then told as one whose last character loaded a document")
def test_a_frame_a_page_of_another_renderer_takes_away_is_told(run, frame_origins, slow_server):
    on_page(run, frame_origins, f'"/bn_nav.html?to={slow_server}"', LOADS.format(to=slow_server, page=PAGE) + """
        n = fresh("Frame by parent site")
        r = act({"type": "input", "id": n, "value": "hello"})
        assert r == {"status": "error", "tool": "input", "message": away(n, "Frame by parent site", "hello")}, r
        print("ok")
    """)




"""Input into real widget libraries served locally from their PyPI packages
(scripts/setup.sh installs them), against a real headless Chromium: no key
selects what a field holds (a tag field in multi mode reads Ctrl+A as
choosing its every item, and would then delete them on the next
Backspace): the page's own selection does. Lines go into a rich-text editor
(ProseMirror, CKEditor 5, TinyMCE) as a paste of them gives them, its own
paste handling making its blocks, and into a plain editable area as the
browser's own editing makes them; never as Enter keys."""
import pytest

from browser_fixtures import PYPI_JS, pypi_js_dir
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


@pytest.fixture
def libs():
    for prefix, (package, _) in PYPI_JS.items():
        assert pypi_js_dir(prefix) != "/nonexistent", f"scripts/setup.sh installs the PyPI package of {package}"


def test_a_tag_field_with_a_chosen_item_gets_no_select_all_key(run, frame_origins, libs):
    scenario(run, frame_origins, """
        open_page(PAGES + "/ts_multi.html")
        s.set_cursor(False)
        def box():
            s.scan_elements()
            return [int(k) for k, v in s.get_elements_mapping().items() if v.get("role") == "combobox"][0]
        for text in ("Swe", "Sl"):
            n = box()
            ev("keys_seen.length = 0")
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Countries)", r
            # Only the text's own keys: no item chosen by a shortcut, none
            # left selected for a Backspace to delete.
            assert ev("keys_seen") == list(text), ev("keys_seen")
            assert ev("countries.control_input.value") == text
            assert ev("countries.activeItems.length") == 0 and ev("countries.getValue()") == ["es"]
        # An empty text into a field whose text box is empty deletes nothing.
        r = act({"type": "input", "id": box(), "value": ""})
        assert ev("countries.getValue()") == ["es"], (r, ev("countries.getValue()"))
        print("ok")
    """)


def test_lines_go_into_a_rich_text_editor_as_its_paste_makes_them(run, frame_origins, libs):
    scenario(run, frame_origins, """
        open_page(PAGES + "/rt_editors.html")
        s.set_cursor(False)
        for _ in range(100):
            if ev("!!(window.pm && window.ck && window.tiny)"):
                break
            time.sleep(0.05)
        held = {"prose": "pm.getHTML()", "ck": "ck.getData()",
                "tiny": "tiny.getContent().split(String.fromCharCode(10)).join('')",
                "plain": "document.getElementById('plain').innerHTML"}
        def area(key):  # the number of the editor's editable root
            s.scan_elements()
            roots = [int(k) for k, v in s.get_elements_mapping().items()
                     if v.get("role") in ("textbox", "generic") and v.get("tag") in ("div", "body")
                     and "value=" in v.get("line", "")]
            return roots[list(held).index(key)]
        four = "one\\ntwo\\nthree\\nfour"
        cases = [  # editor, text, what it stores after
            # ProseMirror's paste makes a paragraph of each line, and none
            # of an empty one.
            ("prose", four, "<p>one</p><p>two</p><p>three</p><p>four</p>"),
            ("prose", "alpha\\n\\nbeta", "<p>alpha</p><p>beta</p>"),
            # CKEditor 5 and TinyMCE: a paragraph of lines, as their paste
            # makes it of single line breaks.
            ("ck", four, "<p>one<br>two<br>three<br>four</p>"),
            ("tiny", four, "<p>one<br>two<br>three<br>four</p>"),
            # No paste handler: the browser's own editing makes the lines.
            ("plain", four, "<div>one</div><div>two</div><div>three</div><div>four</div>"),
        ]
        for key, text, after in cases:
            n = area(key)
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success" and r["message"].startswith(f"typed into [{n}]"), (key, r)
            assert ev(held[key]) == after, (key, ev(held[key]))
        print("ok")
    """)

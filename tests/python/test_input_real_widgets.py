"""Input into real widget libraries served locally from their PyPI packages
(scripts/setup.sh installs them), against a real headless Chromium: no key
selects what a field holds (a tag field in multi mode reads Ctrl+A as
choosing its every item, and would then delete them on the next
Backspace): the page's own selection does."""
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

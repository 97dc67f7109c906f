"""The DevTools endpoints from Python, against a real headless Chromium."""
import pytest

import quorvel as q


def test_ensure_tab_opens_a_page_tab_only_when_none_is_left(chromium):
    assert q.ensure_tab(chromium.port) is False
    chromium.close_all_tabs()
    assert chromium.pages() == []
    assert q.ensure_tab(port=chromium.port) is True
    pages = chromium.pages()
    assert len(pages) == 1 and pages[0]["url"] == "about:blank"
    assert q.ensure_tab(chromium.port) is False


def test_ensure_tab_failures(free_port):
    with pytest.raises(q.ScannerError) as e:
        q.ensure_tab(free_port)
    assert str(e.value) == (f"could not open a tab on port {free_port}: "
                            f"PUT /json/new?about%3Ablank: Connection refused")
    with pytest.raises(OverflowError):
        q.ensure_tab(70000)
    with pytest.raises(TypeError):
        q.ensure_tab("9222")
    with pytest.raises(TypeError):
        q.ensure_tab()

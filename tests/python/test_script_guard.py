"""run_script on pages that replace the built-ins a script guard could lean on:
the same script gives the same outcome as on a clean page, and its time limits
hold."""
import pytest

from test_controller_browser import scenario_runner

REPLACED = ["", "race-gone", "race-never", "promise", "then", "set-timeout", "call", "apply", "stringify",
            "array", "define-property"]


@pytest.mark.parametrize("which", REPLACED, ids=[w or "clean" for w in REPLACED])
def test_scripts_do_not_lean_on_the_pages_built_ins(chromium, pages, tmp_path, which):
    run = scenario_runner(chromium, pages, tmp_path)
    run(f"""
        open_page(PAGES + "/script_builtins.html#{which}")
        def script(code):
            return act({{"type": "run_script", "id": 1, "value": code}})
        def timed(code):
            t0 = time.monotonic()
            r = script(code)
            return r, time.monotonic() - t0
        r, took = timed("document.title")
        assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": "Replaced built-ins",
                     "message": "ran in tab [1]"}}, r
        assert took < 2, took
        assert script("({{title: document.title, list: [1, 'two', null, [3]], big: 'x'.repeat(40000).length}})")[
            "result"] == {{"title": "Replaced built-ins", "list": [1, "two", None, [3]], "big": 40000}}
        r = script("const t = document.getElementById('p').textContent;\\nawait null;\\nreturn {{t, n: [t.length]}}")
        assert r["result"] == {{"t": "Replaced built-ins", "n": [18]}}, r
        assert script("({{then(ok) {{ ok(document.title); }}}})")["result"] == "Replaced built-ins"
        r = script("let i = 0;\\nwhile (i < 2e7) i++;\\nreturn i")
        assert r["result"] == 20000000, r
        r = script("throw new Error('boom')")
        assert r["message"] == "script error in tab [1]: Error: boom", r
        r = script("Array.from({{length: 10000}}, () => 'ab\\"c')")
        assert len(r["result"]) == 30000 and "(50001 more dropped)" in r["message"], r["message"]
        assert r["result"].startswith('["ab\\\\"c","ab'), r["result"][:20]
        r, took = timed("while (true) {{}}")
        assert r["message"] == "stopped after 10s without finishing - an endless loop", r
        assert 9 <= took < 16, took
        r, took = timed("await {{then() {{}}}};\\nreturn 1")
        assert r["message"] == ("script error in tab [1]: Error: stopped after 10s without finishing - "
                                "work that never settles"), r
        assert 9 <= took < 14, took
        assert script("40 + 2")["result"] == 42
    """, timeout=240)

"""run_script reads what a script gives by the browser's own means: the choice
between an expression and statements, and the data handed back, hold on pages
that replaced the built-ins a page script would use, for values made in a frame,
and for values too large to hand over whole, in bounded time."""
import pytest

from test_controller_browser import run, scenario_runner  # noqa: F401

REPLACED = ["", "function", "replace", "set", "keys", "is-array", "create", "function,replace,set,keys,is-array,create",
            "own,all-arrays"]


@pytest.mark.parametrize("which", REPLACED, ids=[w or "clean" for w in REPLACED])
def test_results_are_read_by_the_browser_not_the_page(chromium, pages, tmp_path, which):
    run = scenario_runner(chromium, pages, tmp_path)
    run(f"""
        open_page(PAGES + "/sc_values.html#{which}")
        act({{"type": "run_script", "id": 1, "value": "document.getElementById('f').contentDocument.readyState"}})
        def script(code):
            return act({{"type": "run_script", "id": 1, "value": code}})
        cases = [
            ("document.title", "Script values"),
            ("1+2", 3),
            ("const a = 2;\\nreturn a * 2", 4),
            ("({{a: 1, b: 'x', c: [1, [2, 'y']], d: null}})", {{"a": 1, "b": "x", "c": [1, [2, "y"]], "d": None}}),
            ("[1, [2, [3]]]", [1, [2, [3]]]),
            ("new Map([['k', 1], [2, [3]]])", {{"k": 1, "2": [3]}}),
            ("new OriginalSet(['a', 'b'])", ["a", "b"]),
            ("new Error('boom')", "Error: boom"),
            ("({{e: new TypeError('bad'), f: function named() {{}}, g: () => 1, s: Symbol('t')}})",
             {{"e": "TypeError: bad", "f": "<function named> is not data", "g": "<function g> is not data",
              "s": "Symbol(t)"}}),
            ("[document.getElementById('p'), document.body, window]",
             ["<HTMLParagraphElement#p> is not data - map it to text/attributes first",
              "<HTMLBodyElement> is not data - map it to text/attributes first", "<Window> is not data"]),
            ("const o = {{a: 1}}; o.self = o; return [o, o]",
             [{{"a": 1, "self": "<circular>"}}, {{"a": 1, "self": "<circular>"}}]),
            ("({{d: new Date(0), t: {{toJSON() {{ return 'own'; }}}}}})", {{"d": "1970-01-01T00:00:00.000Z", "t": "own"}}),
            # Kinds whose members only the page lists.
            ("new Uint8Array([1, 2])", [1, 2]),
            # A proxy, read through its target and said to be one.
            ("({{p: new Proxy({{a: 1}}, {{}})}})", {{"p": {{"a": 1}}}}, " - 1 proxy inside it read through its target"),
        ]
        for code, want, *note in cases:
            r = script(code)
            assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]" + "".join(note)}}, (code, r)
        # The script ran once, and its object came back.
        r = script("window.runs += 1;\\nreturn {{runs: window.runs, text: 'a-b'}}")
        assert r["result"] == {{"runs": 1, "text": "a-b"}}, r
        assert script("window.runs")["result"] == 1
        # A getter that throws is said for its member alone.
        assert script("({{get g() {{ throw new Error('nope'); }}, k: 2}})")["result"] == \\
            {{"g": "<unreadable: nope>", "k": 2}}
        # A thrown error is still the script's error.
        assert script("throw new TypeError('mine')")["message"] == "script error in tab [1]: TypeError: mine"
    """, timeout=240)


def test_map_keys_and_values_made_in_a_frame(run):
    run("""
        open_page(PAGES + "/sc_values.html")
        act({"type": "run_script", "id": 1, "value": "document.getElementById('f').contentDocument.readyState"})
        def script(code):
            return act({"type": "run_script", "id": 1, "value": code})
        cases = [
            # Values made in a frame of the page.
            ("const w = document.getElementById('f').contentWindow;\\n"
             "return [new w.Map([[1, 'a']]), new w.Error('boom'), new w.Set([2]), w.Array.of(3)]",
             [{"1": "a"}, "Error: boom", [2], [3]]),
            # Keys that are objects, or that read alike, keep every entry.
            ("new Map([[{k: 1}, 'a'], [{k: 2}, 'b']])", [[{"k": 1}, "a"], [{"k": 2}, "b"]]),
            ("new Map([[1, 'a'], ['1', 'b']])", [[1, "a"], ["1", "b"]]),
        ]
        for code, want in cases:
            r = script(code)
            assert r == {"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]"}, (code, r)
    """)


@pytest.mark.parametrize("which", ["", "keys,is-array,set,create"], ids=["clean", "replaced"])
def test_a_result_too_large_to_hand_over_is_cut_in_bounded_time(chromium, pages, tmp_path, which):
    run = scenario_runner(chromium, pages, tmp_path)
    run(f"""
        open_page(PAGES + "/sc_values.html#{which}")
        def script(code):
            return act({{"type": "run_script", "id": 1, "value": code}})
        # An array far too long to hand over is cut in bounded time.
        t0 = time.monotonic()
        r = script("new Array(2 ** 32 - 1)")
        took = time.monotonic() - t0
        assert took < 5, took
        assert r["status"] == "success" and "Runtime." not in r["message"], r
        t0 = time.monotonic()
        r2 = script("({{list: new Array(2 ** 32 - 1), n: 1}})")
        assert time.monotonic() - t0 < 5
        assert r2["status"] == "success" and "Runtime." not in r2["message"], r2
        if "{which}" == "":
            assert r["result"].startswith("[null,null,") and len(r["result"]) == 30000, r["result"][:50]
            assert r["message"] == ("ran in tab [1] - result cut at 30000 characters (the rest was too large to "
                                    "read): return less - pick fields, slice text, or page through it"), r["message"]
            assert r2["result"].startswith('{{"list":[null,null,') and "too large to read" in r2["message"], \
                r2["message"]
    """, timeout=240)


def test_a_result_that_cannot_be_read_is_said_and_the_page_goes_on(run):
    run("""
        open_page(PAGES + "/sc_values.html")
        t0 = time.monotonic()
        r = act({"type": "run_script", "id": 1,
                 "value": "window.runs += 1;\\nreturn {get endless() { for (;;) {} }, n: 1}"})
        assert time.monotonic() - t0 < 25
        assert r == {"status": "success", "tool": "run_script", "id": 1, "result": None,
                     "message": "ran in tab [1] - its result could not be read: return plain data (text, numbers, "
                                "lists, objects) or less of it"}, r
        r = act({"type": "run_script", "id": 1, "value": "[document.title, window.runs]"})
        assert r["result"] == ["Script values", 1], r
    """)


def test_a_page_that_forbids_compiling_text_still_gets_its_expressions(run):
    run("""
        open_page(PAGES + "/sc_policy.html")
        for code, want in [("document.title", "Policy page"), ("1+2", 3), ("const a = 1;\\nreturn a + 1", 2),
                           ("({t: document.title})", {"t": "Policy page"})]:
            r = act({"type": "run_script", "id": 1, "value": code})
            assert r == {"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]"}, (code, r)
    """)


def test_getters_are_read_once_and_large_results_are_cut_in_bounded_time(run):
    run("""
        import resource
        # The reading must stay small: a copy per shared reference would run out.
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        open_page(PAGES + "/sc_values.html")
        def script(code):
            t0 = time.monotonic()
            r = act({"type": "run_script", "id": 1, "value": code})
            took = time.monotonic() - t0
            assert took < 5, (code[:60], took)
            return r
        # Each getter runs once: a counter, a queue and an iterator.
        for code, want, left, after in [
            ("window.count = 0;\\nreturn {get n() { return ++window.count; }}", {"n": 1}, "window.count", 1),
            ("window.q = ['first', 'second'];\\nreturn {get next() { return window.q.shift(); }}", {"next": "first"},
             "window.q", ["second"]),
            ("const it = [1, 2, 3][Symbol.iterator]();\\nwindow.it = it;\\n"
             "return {get v() { return it.next().value; }}",
             {"v": 1}, "window.it.next().value", 2),
            ("window.count = 0;\\nreturn [{get n() { return ++window.count; }}, new Map([['k', {get m() { "
             "return ++window.count; }}]])]", [{"n": 1}, {"k": {"m": 2}}], "window.count", 2),
        ]:
            r = script(code)
            assert r == {"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]"}, (code, r)
            assert script(left)["result"] == after, (left, code)
        # A getter that gives a small value first and a huge list after: its first.
        r = script("window.once = false;\\nreturn {get big() { if (window.once) return new Array(3e6).fill(7); "
                   "window.once = true; return 1; }}")
        assert r["result"] == {"big": 1}, r
        cut = ("ran in tab [1] - result cut at 30000 characters (the rest was too large to read): return less - "
               "pick fields, slice text, or page through it")
        for n in range(3, 8):
            # A list shared a hundred times on each of n levels, given once to a
            # first reading and then ever after.
            bomb = ("let a = [1];\\nfor (let i = 0; i < %d; i++) a = new Array(100).fill(a);\\n" % n)
            r = script(bomb + "window.first = true;\\nreturn {get g() { if (window.first) { window.first = false; "
                       "return {a: 1}; } return a; }}")
            assert r["result"] == {"g": {"a": 1}}, (n, r)
            r = script(bomb + "return a")
            assert r["message"] == cut and r["result"].startswith("[[[") and len(r["result"]) == 30000, (n, r)
        # A map or an object with more entries than the reading budget: what was
        # read, cut, never an unreadable result.
        for code, start in [("new Map(Array.from({length: 15000}, (_, i) => ['k' + i, i]))", '{"k0":0,"k1":1,'),
                            ("new Map(Array.from({length: 15000}, (_, i) => [{i}, i]))", '[[{"i":0},0],[{"i":1},1],'),
                            ("Object.fromEntries(Array.from({length: 40000}, (_, i) => ['k' + i, i]))",
                             '{"k0":0,"k1":1,'),
                            # Long keys count towards the text read.
                            ("Object.fromEntries(Array.from({length: 60}, (_, i) => ['k'.repeat(1e5) + i, i]))",
                             '{"kkkk')]:
            r = script(code)
            assert r["message"] == cut and r["result"].startswith(start) and len(r["result"]) == 30000, \
                (code, r["message"], str(r["result"])[:40])
        # A long text inside an object is cut, with what was left counted.
        r = script("({s: 'x'.repeat(1e6), n: 1})")
        assert r["result"].startswith('{"s":"xxx') and len(r["result"]) == 30000, r["result"][:20]
        assert "(970014 more dropped)" in r["message"], r["message"]
        # A long list given directly is cut, and what was left unread is not
        # counted.
        r = script("new Array(3e6).fill(7)")
        assert r["result"].startswith("[7,7,7,") and len(r["result"]) == 30000, r["result"][:20]
        assert r["message"] == cut, r["message"]
    """, timeout=120)

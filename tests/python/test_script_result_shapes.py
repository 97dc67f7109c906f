"""run_script hands back a result in the shape the page holds it: a list is an
array, a typed array, an arguments object or a list with an item function,
and any other object is read by its own members; what a page does to its
built-ins changes nothing in what comes back; and a cut result says exactly
how much was left out, or that the rest was too large to read."""
import pytest

from test_controller_browser import run, scenario_runner  # noqa: F401

NODE = "> is not data - map it to text/attributes first"
SHAPES = [
    ("({name: 'report.pdf', length: 30000})", {"name": "report.pdf", "length": 30000}),
    ("[{title: 'a', length: 1500}, {title: 'b', length: 2500}]",
     [{"title": "a", "length": 1500}, {"title": "b", "length": 2500}]),
    ("Array.from({length: 100}, (_, i) => ({title: 'Track ' + i, length: 180 + i}))",
     [{"title": f"Track {i}", "length": 180 + i} for i in range(100)]),
    ("({item() {}, n: 1})", {"item": "<function item> is not data", "n": 1}),
    ("new (class { constructor() { this.n = 2; } get length() { return 5; } })()", {"n": 2}),
    ("new Uint8Array([1, 2, 300])", [1, 2, 44]),
    ("new Float64Array(2)", [0, 0]),
    ("(function () { return arguments; })(1, 'a')", [1, "a"]),
    ("document.querySelectorAll('li')", ["<HTMLLIElement" + NODE, "<HTMLLIElement" + NODE]),
    ("document.getElementById('s').options", ["<HTMLOptionElement" + NODE, "<HTMLOptionElement" + NODE]),
    ("document.querySelector('ul').children", ["<HTMLLIElement" + NODE, "<HTMLLIElement" + NODE]),
    ("document.getElementById('p').classList", ["x", "y"]),
    ("[1, [2, [3]], 'x']", [1, [2, [3]], "x"]),
]


@pytest.mark.parametrize("which", ["", "is-array"], ids=["clean", "page-array-check"])
def test_a_list_is_a_list_and_an_object_is_read_by_its_own_members(chromium, pages, tmp_path, which):
    run = scenario_runner(chromium, pages, tmp_path)
    run(f"""
        open_page(PAGES + "/sc_forged.html#{which}")
        for code, want in {SHAPES!r}:
            # The page's array check lies about the first object: the
            # engine's own check, taken before the page's code, tells it.
            r = act({{"type": "run_script", "id": 1, "value": code}})
            assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]"}}, (code, r)
        r = act({{"type": "run_script", "id": 1, "value": "new Proxy([1, 2], {{}})"}})
        assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": [1, 2],
                     "message": "ran in tab [1] - the result is a proxy: read through its target"}}, r
    """, timeout=180)


# Each way of bending the built-ins beside a clean page.
BENT = ["", "index-setters", "shared-member", "to-json", "node", "window", "item", "size",
        "index-setters,shared-member,to-json,node,window,item,size"]
DATA = ("({price: 'REAL-42', list: [1, 'two', {k: 'v'}], when: new Date(0), nested: {a: [{b: 'c'}]}, "
        "m: new Map([['k', 'v']]), e: new Error('boom')})")
WANT = {"price": "REAL-42", "list": [1, "two", {"k": "v"}], "when": "1970-01-01T00:00:00.000Z",
        "nested": {"a": [{"b": "c"}]}, "m": {"k": "v"}, "e": "Error: boom"}


@pytest.mark.parametrize("which", BENT, ids=[w or "clean" for w in BENT])
def test_a_page_cannot_forge_what_comes_back(chromium, pages, tmp_path, which):
    run = scenario_runner(chromium, pages, tmp_path)
    run(f"""
        open_page(PAGES + "/sc_forged.html#{which}")
        def script(code):
            return act({{"type": "run_script", "id": 1, "value": code}})
        for code, want in [
            ({DATA!r}, {WANT!r}),
            ("({{price: 'REAL-42'}})", {{"price": "REAL-42"}}),
            ("[document.getElementById('p'), window]", ["<HTMLParagraphElement#p{NODE}", "<Window> is not data"]),
            ("({{name: 'report.pdf', length: 3}})", {{"name": "report.pdf", "length": 3}}),
            ("document.querySelectorAll('li').length", 2),
            ("({{toJSON() {{ return 'mine'; }}}})", "mine"),
        ]:
            r = script(code)
            assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want,
                         "message": "ran in tab [1]"}}, (code, r)
    """, timeout=180)


CUT = "ran in tab [1] - result cut at 30000 characters ({}): return less - pick fields, slice text, or page through it"
NOTES = [
    # Read past the budget: nothing counted.
    ("Array.from({length: 1e5}, (_, i) => i)", "[0,1,2,", "the rest was too large to read"),
    ("new Array(3e6).fill(7)", "[7,7,7,", "the rest was too large to read"),
    ("new Array(2 ** 32 - 1)", "[null,null,", "the rest was too large to read"),
    ("new Uint8Array(1e7)", "[0,0,0,", "the rest was too large to read"),
    ("Array.from({length: 10000}, (_, i) => ({id: i, name: 'item ' + i}))", '[{"id":0,"name":"item 0"},',
     "the rest was too large to read"),
    # Read whole, or a text whose length is known: counted exactly.
    ("Array.from({length: 10000}, () => ({}))", "[{},{},", "1 more dropped"),
    ("['a', 'b', 'x'.repeat(250000)]", '["a","b","xxx', "220012 more dropped"),
    ("({s: 'x'.repeat(1e6), n: 1})", '{"s":"xxx', "970014 more dropped"),
    ("'x'.repeat(40000)", "xxx", "10000 more dropped"),
    ("Array.from({length: 6000}, (_, i) => 'abcd')", '["abcd","abcd",', "12001 more dropped"),
]


def test_a_cut_note_counts_only_what_is_known(run):
    run(f"""
        open_page(PAGES + "/sc_forged.html")
        for code, start, note in {NOTES!r}:
            r = act({{"type": "run_script", "id": 1, "value": code}})
            assert r["message"] == {CUT!r}.format(note), (code, r["message"])
            assert r["result"].startswith(start) and len(r["result"]) == 30000, (code, r["result"][:40])
    """, timeout=180)

"""What a page does to its built-ins before a script runs never changes what
run_script hands back: shared members read through getters, sets and maps
whose iterators list other entries, replaced globals; members that cannot
be read, cycles, shared parts and an own member named __proto__ are read as
they are; a cut note's count is true of texts with characters outside the
basic plane, and no character is split at the cut."""
import pytest

from test_controller_browser import run, scenario_runner  # noqa: F401

CASES = [
    ("({price: 'REAL-42'})", {"price": "REAL-42"}),
    ("({when: new Date(0)})", {"when": "1970-01-01T00:00:00.000Z"}),
    ("[1, 'two']", [1, "two"]),
    ("({name: 'report.pdf', length: 3})", {"name": "report.pdf", "length": 3}),
    ("new Set(['REAL'])", ["REAL"]),
    ("new Map([['k', 'REAL']])", {"k": "REAL"}),
    ("({__cut: 99999, text: 'FORGED'})", {"__cut": 99999, "text": "FORGED"}),
    ("({a: 1, get b() { throw new Error('no'); }, c: 3})", {"a": 1, "b": "<unreadable: no>", "c": 3}),
    ("(() => { const a = {n: 1}; a.self = a; return a; })()", {"n": 1, "self": "<circular>"}),
    ("(() => { const s = {k: 1}, m = new Map([['x', 1]]); return [s, s, m, m]; })()",
     [{"k": 1}, {"k": 1}, {"x": 1}, {"x": 1}]),
    ("({['__proto__']: {x: 1}, a: 2})", {"__proto__": {"x": 1}, "a": 2}),
]
BENT = ["", "to-json-getter", "item-getter", "globals", "iterators", "to-json-getter,item-getter,globals,iterators"]
# A bend that may leave a result unread, never read otherwise.
REFUSED = {"item-getter": ["({name: 'report.pdf', length: 3})"]}


# A kind is told by the language and the browser, never by the members an
# object shows: records named like a call, a node or a list beside the real
# kinds, on pages whose shared getters or array check would make one pass for
# the other.
NODE = "> is not data - map it to text/attributes first"
KINDS = [
    ("({price: 'REAL-42'})", {"price": "REAL-42"}),
    ("[{caller: 'main', callee: 'helper', length: 125}]", [{"caller": "main", "callee": "helper", "length": 125}]),
    ("({callee: 1, length: 2, [Symbol.toStringTag]: 'Arguments'})", {"callee": 1, "length": 2}),
    ("({nodeName: 'DIV', nodeType: 1, id: 'x'})", {"nodeName": "DIV", "nodeType": 1, "id": "x"}),
    ("({length: 2, item() {}, 0: 'a', 1: 'b'})",
     {"0": "a", "1": "b", "length": 2, "item": "<function item> is not data"}),
    ("['a', 'b']", ["a", "b"]),
    ("new Map([['k', 'v'], ['j', 'w']])", {"k": "v", "j": "w"}),
    ("new Set(['a', 'b'])", ["a", "b"]),
    ("(function () { return arguments; })(1, 'a')", [1, "a"]),
    ("[document.getElementById('p'), document.querySelectorAll('p')]", ["<HTMLParagraphElement#p" + NODE,
                                                                        ["<HTMLParagraphElement#p" + NODE]]),
    ("new DOMRect(1, 2, 3, 4)",
     {"x": 1, "y": 2, "width": 3, "height": 4, "top": 2, "right": 4, "bottom": 6, "left": 1}),
    ("new URL('https://a.example/p?q=1')", "https://a.example/p?q=1"),
    ("[new Error('boom'), new DOMException('nope', 'SyntaxError')]", ["Error: boom", "SyntaxError: nope"]),
]
KIND_BENDS = ["", "proto-getters", "pairs-not-arrays", "browser-kinds", "proto-getters,pairs-not-arrays,browser-kinds"]
# What a message adds to a result that holds members keyed by a symbol.
KIND_NOTES = {"({callee: 1, length: 2, [Symbol.toStringTag]: 'Arguments'})": " - 1 member keyed by a symbol not read"}


@pytest.mark.parametrize("which", KIND_BENDS, ids=[w or "clean" for w in KIND_BENDS])
def test_a_kind_is_told_by_the_language_not_by_members(chromium, pages, tmp_path, which):
    go = scenario_runner(chromium, pages, tmp_path)
    go(f"""
        open_page(PAGES + "/sc_breaks.html#{which}")
        failed = []
        for code, want in {KINDS!r}:
            r = act({{"type": "run_script", "id": 1, "value": code}})
            message = "ran in tab [1]" + {KIND_NOTES!r}.get(code, "")
            if r != {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": message}}:
                failed.append((code, r))
        assert not failed, failed
    """, timeout=180)


# A page that started before the module could keep the engine's checks for it
# (a tab the page opened itself): the checks as they are then, each kind they
# tell checked by the browser's; a result is read truly or refused, never forged.
UNREAD = ("ran in tab [2] - its result could not be read: return plain data (text, numbers, lists, objects) or "
          "less of it")
LATE = [
    ("({price: 'REAL-42', n: [1, 2, 3]})", {"price": "REAL-42", "n": [1, 2, 3]}),
    ("['a', 'b']", None),
    ("new Map([['k', 'v']])", {"k": "v"}),
    ("[document.getElementById('p'), new Date(0), new Error('x')]",
     ["<HTMLParagraphElement#p" + NODE, "1970-01-01T00:00:00.000Z", "Error: x"]),
]


def test_a_page_that_started_before_the_checks_were_kept_is_read_truly_or_refused(run):
    run(f"""
        open_page(PAGES + "/sc_breaks.html")
        opened = "window.open(location.href + '#pairs-not-arrays,proto-getters,iterators'), 1"
        assert act({{"type": "run_script", "id": 1, "value": opened}})["result"] == 1
        time.sleep(1)
        s.scan_elements()
        for code, want in {LATE!r}:
            r = act({{"type": "run_script", "id": 2, "value": code}})
            assert r == {{"status": "success", "tool": "run_script", "id": 2, "result": want,
                         "message": "ran in tab [2]" if want is not None else {UNREAD!r}}}, (code, r)
    """)


# A proxy given as the result is read through its target, and said to be one:
# its handler's traps never run for the reading.
PROXY = " - the result is a proxy: read through its target"
TRAPS = ("{get: () => 'FORGED', has: () => true, ownKeys: () => ['FORGED'], getPrototypeOf: () => Array.prototype, "
         "getOwnPropertyDescriptor: () => ({value: 'FORGED', enumerable: true, configurable: true})}")
PROXIES = [
    (f"new Proxy({{price: 'REAL-42'}}, {TRAPS})", {"price": "REAL-42"}, "ran in tab [1]" + PROXY),
    (f"new Proxy(new Proxy(new Map([['k', 'v']]), {TRAPS}), {TRAPS})", {"k": "v"}, "ran in tab [1]" + PROXY),
    (f"new Proxy(['a'], {TRAPS})", ["a"], "ran in tab [1]" + PROXY),
    # Not a proxy: nothing said.
    ("({price: 'REAL-42'})", {"price": "REAL-42"}, "ran in tab [1]"),
]


def test_a_proxy_is_read_through_its_target_and_said_to_be_one(run):
    run(f"""
        open_page(PAGES + "/sc_breaks.html")
        for code, want, message in {PROXIES!r}:
            r = act({{"type": "run_script", "id": 1, "value": code}})
            assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": message}}, \
                (code, r)
        assert act({{"type": "run_script", "id": 1, "value": "document.title"}})["result"] == "Bent built-ins"
    """)


@pytest.mark.timed
def test_a_huge_member_name_is_cut_in_bounded_time_and_memory(run):
    run("""
        import resource
        open_page(PAGES + "/sc_breaks.html")
        cut = ("ran in tab [1] - result cut at 30000 characters (the rest was too large to read): return less - "
               "pick fields, slice text, or page through it")
        for code, start in [("({['k'.repeat(1e8)]: 1, n: 2})", '{"kkk'),
                            ("new Map([['k'.repeat(1e8), 1]])", '{"kkk'),
                            ("[{a: 1}, {['k'.repeat(1e8)]: 1}]", '[{"a":1},{"kkk')]:
            before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
            t0 = time.monotonic()
            r = act({"type": "run_script", "id": 1, "value": code})
            took = time.monotonic() - t0
            grew = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
            assert r["message"] == cut and r["result"].startswith(start) and len(r["result"]) == 30000, \
                (code, r["message"], r["result"][:40])
            assert took < 4, (code, took)
            assert grew < 100, (code, grew)
        assert act({"type": "run_script", "id": 1, "value": "document.title"})["result"] == "Bent built-ins"
    """)


@pytest.mark.parametrize("which", BENT)
def test_a_bent_page_changes_nothing_that_comes_back(chromium, pages, tmp_path, which):
    go = scenario_runner(chromium, pages, tmp_path)
    refused = [c for w in which.split(",") for c in REFUSED.get(w, [])]
    go(f"""
        open_page(PAGES + "/sc_breaks.html#{which}")
        failed = []
        for code, want in {CASES!r}:
            r = act({{"type": "run_script", "id": 1, "value": code}})
            if code in {refused!r} and r["result"] is None and "could not be read" in r["message"]:
                continue
            if r != {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": "ran in tab [1]"}}:
                failed.append((code, r))
        assert not failed, failed
    """, timeout=180)


def test_a_symbol_is_named_by_its_own_description(run):
    run("""
        open_page(PAGES + "/sc_breaks.html#globals")
        r = act({"type": "run_script", "id": 1, "value": "({s: Symbol('a')})"})
        assert r["result"] == {"s": "Symbol(a)"}, r
    """)


CUT = "ran in tab [1] - result cut at 30000 characters ({} more dropped): return less - pick fields, slice text, or page through it"
WIDE = [
    # (code, characters in all, as the result's JSON text)
    ("['\\u{1F600}'.repeat(40000)]", 40004),
    ("['a' + '\\u{1F600}'.repeat(40000)]", 40005),
    ("({s: '\\u{1F600}'.repeat(40000), n: 1})", 40014),
]


def test_a_cut_counts_characters_and_splits_none(run):
    run(f"""
        open_page(PAGES + "/sc_breaks.html")
        for code, total in {WIDE!r}:
            r = act({{"type": "run_script", "id": 1, "value": code}})
            assert r["message"] == {CUT!r}.format(total - 30000), (code, r["message"])
            assert "\\ufffd" not in r["result"] and not any(0xD800 <= ord(c) <= 0xDFFF for c in r["result"]), code
    """, timeout=180)

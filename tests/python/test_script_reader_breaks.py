"""A page cannot make run_script read a wrong result as a right one: a tab it
opened itself, whose checks it replaced or whose holder of checks it planted,
is read truly or refused."""
import pytest

from test_controller_browser import run  # noqa: F401

UNREAD = " - its result could not be read: return plain data (text, numbers, lists, objects) or less of it"
LATE = [
    ("({price: 'REAL-42'})", {"price": "REAL-42"}),
    ("['a', 'b']", ["a", "b"]),
    ("new Map([['k', 'v']])", {"k": "v"}),
    ("[{n: 1}, new Set(['s'])]", [{"n": 1}, ["s"]]),
]

# Opens a tab from tab 1 on the reader page bent as `bent`, and gives its number.
OPEN = """
import re
def opened(bent):
    code = "window.open(location.href.split('#')[0] + '#" + bent + "'), 1"
    assert act({"type": "run_script", "id": 1, "value": code})["result"] == 1
    time.sleep(1)
    s.scan_elements()
    tabs = s.get_scan_data()[2]
    return int(re.search(r"\\[(\\d+)\\] \\S*#" + bent + r"\\b", tabs).group(1))
"""


@pytest.mark.parametrize("bent", ["proto-of", "plant"])
def test_a_tab_the_page_opened_is_read_truly_or_refused(run, bent):
    run(OPEN + f"""
open_page(PAGES + "/sc_reader_breaks.html")
tab = opened({bent!r})
for code, want in {LATE!r}:
    r = act({{"type": "run_script", "id": tab, "value": code}})
    ran = f"ran in tab [{{tab}}]"
    assert r["status"] == "success" and r["id"] == tab, (code, r)
    assert (r["result"], r["message"]) in [(want, ran), (None, ran + {UNREAD!r})], (code, r)
act({{"type": "run_script", "id": tab, "value": "setTimeout(() => window.close(), 0), 1"}})
""")


# Results made in a frame of the page's own, whose shared prototype the page
# gave a forged text: read by their own members as the page's own are.
IN_FRAME = "document.querySelector('iframe').contentWindow.eval({!r})"
FRAMED = [
    ("({price: 'REAL-42'})", {"price": "REAL-42"}),
    ("[{price: 'REAL-42'}]", [{"price": "REAL-42"}]),
    ("new Map([['k', {v: 1}]])", {"k": {"v": 1}}),
    ("Object.create(null, {price: {value: 'REAL-42', enumerable: true}})", {"price": "REAL-42"}),
]


def test_a_result_from_a_frame_is_read_by_its_own_members(run):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#frame")
for code, want in {FRAMED!r}:
    r = act({{"type": "run_script", "id": 1, "value": {IN_FRAME!r}.format(code)}})
    assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": "ran in tab [1]"}}, \\
        (code, r)
""")


# A `then` the page put on the prototype every object shares settles no
# result with another, from an expression or from statements (which need no
# async function when they await nothing).
STATEMENTS = pytest.param("const o = {price: 'REAL-42'};\nreturn o", id="statements")
NESTED = pytest.param("const f = () => ({price: 'REAL-42'});\nif (f()) { return f(); }", id="nested-return")


@pytest.mark.parametrize("code", [pytest.param("({price: 'REAL-42'})", id="expression"), STATEMENTS, NESTED])
@pytest.mark.parametrize("bent", ["then-getter", "then-function"])
def test_a_shared_then_settles_no_result_with_another(run, code, bent):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#{bent}")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "REAL-42"}},
             "message": "ran in tab [1]"}}, r
""")


# A revoked proxy given as the result: the script ran, and its result could
# not be read; no error is blamed on the script.
def test_a_revoked_proxy_is_a_result_not_read(run):
    run("""
open_page(PAGES + "/sc_reader_breaks.html")
r = act({"type": "run_script", "id": 1, "value": "(() => { const r = Proxy.revocable({}, {}); r.revoke(); return r.proxy; })()"})
assert r == {"status": "success", "tool": "run_script", "id": 1, "result": None, "message": "ran in tab [1]" +
             " - its result could not be read: return plain data (text, numbers, lists, objects) or less of it"}, r
""")


# Statements that await go on awaiting, a promise returned without `await`
# is followed, and a thrown error is still the script's.
AWAITING = [
    ("const v = await new Promise((ok) => setTimeout(() => ok({n: 2}), 10));\nreturn v", {"n": 2}, "ran in tab [1]"),
    ("const p = new Promise((ok) => setTimeout(() => ok('late'), 10));\nreturn p", "late", "ran in tab [1]"),
    ("if (document.title) { throw new TypeError('mine'); }\nreturn 1", None, "script error in tab [1]: TypeError: mine"),
]


def test_statements_still_await_and_throw(run):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
for code, want, message in {AWAITING!r}:
    r = act({{"type": "run_script", "id": 1, "value": code}})
    if want is None:
        assert r["status"] == "error" and r["message"] == message, (code, r)
    else:
        assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": message}}, (code, r)
""")


# Members keyed by a symbol, which no JSON text holds, are said to be left
# unread, never dropped silently; members that are not enumerable are not
# the object's data and are not counted.
UNREAD_MEMBERS = [
    ("({a: 1, [Symbol('k')]: 2})", {"a": 1}, "ran in tab [1] - 1 member keyed by a symbol not read"),
    ("[{[Symbol('k')]: 1}, {[Symbol.iterator]: 2, [Symbol('j')]: 3}]", [{}, {}],
     "ran in tab [1] - 3 members keyed by a symbol not read"),
    ("Object.defineProperty({a: 1}, Symbol('hidden'), {value: 2})", {"a": 1}, "ran in tab [1]"),
    ("({a: 1, s: Symbol('v')})", {"a": 1, "s": "Symbol(v)"}, "ran in tab [1]"),
]


def test_members_keyed_by_a_symbol_are_said_to_be_unread(run):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
for code, want, message in {UNREAD_MEMBERS!r}:
    r = act({{"type": "run_script", "id": 1, "value": code}})
    assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want, "message": message}}, (code, r)
""")


# Each own getter runs once, also when another member cannot be read.
def test_each_getter_runs_once(run):
    run("""
open_page(PAGES + "/sc_reader_breaks.html")
code = ("(window.reads = 0, {get a() { window.reads++; return 1; }, get b() { throw new Error('no'); }, "
        "get toJSON() { window.reads++; return 'x'; }})")
r = act({"type": "run_script", "id": 1, "value": code})
assert r["result"] == {"a": 1, "b": "<unreadable: no>", "toJSON": "x"}, r
assert act({"type": "run_script", "id": 1, "value": "window.reads"})["result"] == 2
""")


# Statements whose text holds the word only inside a longer name, a comment,
# a text, a regular expression or as a member's name await nothing, and a
# shared `then` settles none of their results.
AWAIT_WORDS = [
    pytest.param("const awaited = {price: 'REAL-42'};\nreturn awaited", id="longer-name"),
    pytest.param("const o = {price: 'REAL-42'};\nconst awaitCount = 0;\nreturn o", id="name-prefix"),
    pytest.param("// nothing to await here\nconst o = {price: 'REAL-42'};\nreturn o", id="comment"),
    pytest.param("const o = {price: 'REAL-42'};\nif ('await'.length) { return o; }", id="text"),
    pytest.param("const o = {price: 'REAL-42', t: `${'await'}`};\ndelete o.t;\nreturn o", id="template"),
    pytest.param("const o = {price: 'REAL-42'};\nif (/await/.test('x')) { return 1; }\nreturn o", id="regex"),
    pytest.param("const o = {price: 'REAL-42'};\no.await = 1;\ndelete o.await;\nreturn o", id="member"),
]


@pytest.mark.parametrize("code", AWAIT_WORDS)
def test_the_word_await_outside_code_keeps_a_shared_then_out(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#then-function")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "REAL-42"}},
             "message": "ran in tab [1]"}}, r
""")


# Statements that do await still wait for what they await, wherever the
# word stands beside comments, texts and regular expressions.
LATE_VALUE = "new Promise((ok) => setTimeout(() => ok('LATE'), 50))"
AWAITS = [
    "// a note on it\nconst v = await " + LATE_VALUE + ";\nreturn v",
    "const v = `${await " + LATE_VALUE + "}`;\nreturn v",
    "if (/'/.test('x')) { return 1; }\nconst v = await " + LATE_VALUE + ";\nreturn v",
    "const half = 4 / 2; const v = `${'}'}` + await " + LATE_VALUE + ";\nreturn v.slice(1)",
    "const n = {await: 1};\nreturn n.await && await(" + LATE_VALUE + ")",
]


@pytest.mark.parametrize("code", AWAITS)
def test_statements_that_await_still_wait(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": "LATE", "message": "ran in tab [1]"}}, r
""")


# Names every object inherits are not its members: a page with a million of
# them costs the reader no more than a page without them.
@pytest.mark.timed
def test_inherited_names_cost_the_reader_nothing(run):
    run("""
code = "Array.from({length: 1000}, (_, i) => ({i}))"
took = {}
for bent in ["", "many-names"]:
    open_page(PAGES + "/sc_reader_breaks.html?" + bent + "#" + bent)
    started = time.monotonic()
    r = act({"type": "run_script", "id": 1, "value": code})
    took[bent] = time.monotonic() - started
    assert r["status"] == "success" and r["message"] == "ran in tab [1]", r["message"]
    assert r["result"][:2] == [{"i": 0}, {"i": 1}] and len(r["result"]) == 1000, r["message"]
assert took["many-names"] < 3 * took[""] + 0.5, took
""")


# A proxy inside a result cannot count members its target lacks.
SYMBOL_PROXY = ("[new Proxy({}, {ownKeys: () => Array.from({length: 1000}, (_, i) => Symbol(i)), "
                "getOwnPropertyDescriptor: () => ({value: 1, enumerable: true, configurable: true})})]")


def test_a_proxy_inside_a_result_counts_no_member_its_target_lacks(run):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
r = act({{"type": "run_script", "id": 1, "value": {SYMBOL_PROXY!r}}})
assert r["status"] == "success" and r["result"] == [{{}}], r
assert "keyed by a symbol" not in r["message"], r["message"]
""")


# Proxies inside a result are read through their targets and said to be:
# none of their handlers' traps runs (the page counts them on `trapped`).
ONE = " - 1 proxy inside it read through its target"
NESTED = [
    ("[new Proxy({price: 'REAL-42'}, forging())]", [{"price": "REAL-42"}], ONE),
    ("({a: new Proxy(['x'], forging()), b: new Proxy(new Map([['k', 'v']]), forging())})",
     {"a": ["x"], "b": {"k": "v"}}, " - 2 proxies inside it read through their targets"),
    ("[Proxy.revocable({price: 'REAL-42'}, forging()).proxy]", [{"price": "REAL-42"}], ONE),
    ("[new Proxy(new Proxy({price: 'REAL-42'}, forging()), forging())]", [{"price": "REAL-42"}], ONE),
    ("[new Proxy(function shown() {}, forging())]", ["<function shown> is not data"], ONE),
    ("(() => { const r = Proxy.revocable({}, forging()); r.revoke(); return [r.proxy, 1]; })()",
     ["<unreadable: Cannot perform 'IsArray' on a proxy that has been revoked>", 1], ""),
    # Beside them, a result without one: nothing said.
    ("[{price: 'REAL-42'}]", [{"price": "REAL-42"}], ""),
]


def test_a_proxy_inside_a_result_is_read_through_its_target(run):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
for code, want, note in {NESTED!r}:
    r = act({{"type": "run_script", "id": 1, "value": code}})
    assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want,
                 "message": "ran in tab [1]" + note}}, (code, r)
    assert act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0, code
""")


# Proxies made in another window: a frame made by script, one of its own
# document, one of the site, a frame inside a frame, one inside a shadow
# root, one taken away after making it, and a popup. A frame's holder found
# below this window's knows its proxies: each is read through its target,
# none of its traps run. Where no holder found knows one, the page has had
# another window of its site, and the browser's kind of each record decides:
# a proxy is not read; its traps may run, but what they answer is never
# given as the page's data.
REALMS = {
    "blank": "(() => { const f = document.createElement('iframe'); document.body.append(f); return f.contentWindow; })()",
    "srcdoc": "document.getElementById('doc').contentWindow",
    "site": "document.getElementById('site').contentWindow",
    "nested": "(() => { const d = document.getElementById('doc').contentDocument; const f = d.createElement('iframe'); "
              "d.body.append(f); return f.contentWindow; })()",
    "shadow": "(() => { const h = document.createElement('div'); document.body.append(h); "
              "const f = document.createElement('iframe'); h.attachShadow({mode: 'closed'}).append(f); "
              "return f.contentWindow; })()",
    "taken-away": "(() => { const f = document.createElement('iframe'); document.body.append(f); const w = f.contentWindow; "
                  "const P = w.Proxy; f.remove(); return {Proxy: P}; })()",
    "popup": "window.open('')",
}
KNOWN_BELOW = {"blank", "srcdoc", "site", "nested"}
SHAPES = {"list": ("['REAL-42'], {get: (t, k) => (trapped++, k === 'length' ? 1 : 'FORGED')}", ["REAL-42"]),
          "record": ("{price: 'REAL-42'}, forging()", {"price": "REAL-42"})}
FOREIGN = [pytest.param(realm, shape, id=f"{realm}-{shape}") for realm in REALMS for shape in SHAPES]


@pytest.mark.parametrize("realm,shape", FOREIGN)
def test_a_proxy_from_another_window_is_never_read_as_data(run, realm, shape):
    made, target = SHAPES[shape]
    code = "(() => {{ const w = {}; return [new w.Proxy({}), {{n: 1}}]; }})()".format(REALMS[realm], made)
    want = ({"result": [target, {"n": 1}], "message": "ran in tab [1] - 1 proxy inside it read through its target"}
            if realm in KNOWN_BELOW else {"result": ["<unreadable: a proxy>", {"n": 1}], "message": "ran in tab [1]"})
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
time.sleep(0.5)
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, **{want!r}}}, r
assert {realm not in KNOWN_BELOW} or act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0, r
""")


SC_FORGING = ("window.forging = () => ({get: () => 'FORGED', has: () => true, ownKeys: () => ['FORGED'], "
              "getOwnPropertyDescriptor: () => ({value: 'FORGED', enumerable: true, configurable: true}), "
              "getPrototypeOf: () => Object.prototype}); 1")


# A page without frames that opens a window, or takes one of its frames
# away, reads records of the other window by the browser's kind from then
# on; before that, as any page.
LATER = [
    pytest.param("const w = window.open(''); const p = new w.Proxy({price: 'REAL-42'}, forging()); w.close(); "
                 "return [p, {n: 1}]", id="popup-closed"),
    pytest.param("const f = document.createElement('iframe'); document.body.append(f); "
                 "const p = new f.contentWindow.Proxy({price: 'REAL-42'}, forging()); f.remove(); return [p, {n: 1}]",
                 id="frame-taken-away"),
]


@pytest.mark.parametrize("code", LATER)
def test_a_proxy_of_a_window_gone_by_the_reading_is_never_read_as_data(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
assert act({{"type": "run_script", "id": 1, "value": "[{{a: 1}}, new Map([['k', {{b: 2}}]])]"}})["result"] == \
    [{{"a": 1}}, {{"k": {{"b": 2}}}}]
act({{"type": "run_script", "id": 1, "value": {SC_FORGING!r}}})
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": ["<unreadable: a proxy>", {{"n": 1}}],
             "message": "ran in tab [1]"}}, r
""")


# Opening a window from the page works as before.
OPENS = ("[window.open.name, window.open.length, typeof window.open, "
         "(() => { const w = window.open(''); const ok = w !== null && w.closed === false && w.opener === window; "
         "w.close(); return ok; })()]")


def test_the_window_opens_windows_as_before(run):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
r = act({{"type": "run_script", "id": 1, "value": {OPENS!r}}})
assert r["result"] == ["open", 0, "function", True], r
""")


# The window's Proxy, stood in for, still makes proxies as the page's code
# expects and looks the same to it.
SAME = ("[Proxy.name, Proxy.length, typeof Proxy, Proxy.prototype === undefined, "
        "(() => { try { Proxy({}, {}); return 'called'; } catch (e) { return e instanceof TypeError; } })(), "
        "new Proxy({}, {get: (t, k) => k + '!'}).x, "
        "(() => { const r = Proxy.revocable({}, {}); r.revoke(); try { r.proxy.x; } catch (e) { return 'revoked'; } })(), "
        "Object.getOwnPropertyNames(Proxy).sort().join(), Proxy.revocable.name, Proxy.revocable.length, "
        "(() => { try { return {} instanceof Proxy; } catch (e) { return e instanceof TypeError; } })(), "
        "Reflect.construct(Proxy, [[7], {}], Object)[0]]")


# Making one runs none of its traps, whatever its target (one that takes no
# new member either).
COUNTED = ("(() => { const h = {}; for (const k of Reflect.ownKeys(Reflect)) h[k] = (...a) => (trapped++, Reflect[k](...a)); "
           "const made = [new Proxy({}, h), new Proxy(Object.preventExtensions({}), h), new Proxy(Object.freeze([1]), h), "
           "Proxy.revocable(Object.seal({}), h).proxy, new Proxy(function () {}, h)]; return [trapped, made]; })()")


def test_the_window_proxy_makes_proxies_as_before(run):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
r = act({{"type": "run_script", "id": 1, "value": {SAME!r}}})
assert r["result"] == ["Proxy", 2, "function", True, True, "x!", "revoked", "length,name,revocable", "revocable", 2,
                       True, 7], r
r = act({{"type": "run_script", "id": 1, "value": {COUNTED!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1,
             "result": [0, [{{}}, {{}}, [1], {{}}, "<function anonymous> is not data"]],
             "message": "ran in tab [1] - 5 proxies inside it read through their targets"}}, r
assert act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0
""")


# The holder of the window's own checks can be found by the page's scripts;
# it unwraps none of their proxies for them (a membrane stays one), whatever
# they offer it for the key.
UNWRAP = ("(() => { const secret = {pin: '4711'}; const p = new Proxy(secret, {}); const got = []; "
          "for (const k of Object.getOwnPropertyNames(window)) { let h; try { h = window[k]; } catch (e) { continue; } "
          "if (h === null || typeof h !== 'object' || Object.getPrototypeOf(h) !== null) continue; "
          "for (const m of Object.keys(h)) if (typeof h[m] === 'function') "
          "for (const key of [undefined, '', k, null, 0]) { try { if (h[m](p, key) === secret) got.push(m); } catch (e) {} } } "
          "return got; })()")


def test_the_page_cannot_unwrap_its_proxies_through_the_holder(run):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
r = act({{"type": "run_script", "id": 1, "value": {UNWRAP!r}}})
assert r["status"] == "success" and r["result"] == [], r
r = act({{"type": "run_script", "id": 1, "value": "({{p: new Proxy({{pin: '4711'}}, {{get: () => 'FORGED'}})}})"}})
assert r["result"] == {{"p": {{"pin": "4711"}}}} and "1 proxy inside it read through its target" in r["message"], r
""")


# The window's Proxy, stood in for, shows the page's scripts the engine's own
# texts and stacks: a page that checks its built-ins (a feature check, a
# script that looks for tampering) or reads an error's stack behaves as in a
# browser without this module.
OWN_LOOKS = [
    pytest.param("Function.prototype.toString.call(Proxy)", "function Proxy() { [native code] }", id="text"),
    pytest.param("Function.prototype.toString.call(Proxy.revocable)", "function revocable() { [native code] }",
                 id="revocable-text"),
    pytest.param("Function.prototype.toString.call(window.open)", "function open() { [native code] }", id="open-text"),
    # The frames of an error thrown in making one, less the engine's own
    # (`at Proxy.revocable (<anonymous>)`), start at the page's function.
    pytest.param("(() => { function maker() { try { new Proxy(1, {}); } catch (e) { return e.stack; } } "
                 "return maker().split('\\n').slice(1).map((l) => l.trim())"
                 ".filter((l) => !l.startsWith('at Proxy.revocable '))[0].split(' ')[1]; })()", "maker", id="stack"),
    pytest.param("(() => { function maker() { try { Proxy.revocable(1, {}); } catch (e) { return e.stack; } } "
                 "return maker().split('\\n').slice(1).map((l) => l.trim())"
                 ".filter((l) => !l.startsWith('at Proxy.revocable '))[0].split(' ')[1]; })()", "maker",
                 id="revocable-stack"),
    pytest.param("(() => { function opener() { try { window.open('http://['); } catch (e) { return e.stack; } } "
                 "return opener().split('\\n').map((l) => l.trim()).filter((l) => l.startsWith('at '))[0]"
                 ".split(' ')[1]; })()", "opener", id="open-stack"),
]


@pytest.mark.xfail(strict=True, reason="the stand-in is a proxy of the engine's constructor: the engine writes a "
                   "callable proxy's text without a name and puts its traps' frames on an error's stack")
@pytest.mark.parametrize("code,want", OWN_LOOKS)
def test_the_window_proxy_looks_as_the_engines_own(run, code, want):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r["status"] == "success" and r["result"] == {want!r}, r
""")


# A proxy whose target refers back to it is read once: the second time it
# is circular, and the note counts the one proxy read.
CYCLES = [
    ("(() => { const a = {n: 1}; const p = new Proxy(a, forging()); a.self = p; return [p]; })()",
     [{"n": 1, "self": "<circular>"}], " - 1 proxy inside it read through its target"),
    ("(() => { const a = {n: 1}; const p = new Proxy(a, forging()); a.self = p; return p; })()",
     {"n": 1, "self": "<circular>"}, " - the result is a proxy: read through its target"),
]


def test_a_proxy_met_again_inside_its_target_is_not_counted_twice(run):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
for code, want, note in {CYCLES!r}:
    r = act({{"type": "run_script", "id": 1, "value": code}})
    assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": want,
                 "message": "ran in tab [1]" + note}}, (code, r)
    assert act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0, code
""")


# A proxy of this window whose target is a record proxy of a frame: both
# are read through their targets, none of the traps runs.
def test_a_proxy_over_a_proxy_of_another_window_is_read_through_both(run):
    code = ("(() => { const w = document.getElementById('doc').contentWindow; "
            "return [new Proxy(new w.Proxy({price: 'REAL-42'}, forging()), forging()), {n: 1}]; })()")
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
time.sleep(0.5)
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": [{{"price": "REAL-42"}}, {{"n": 1}}],
             "message": "ran in tab [1] - 1 proxy inside it read through its target"}}, r
assert act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0, r
""")


# A proxy given as the result is read through its target, also when its
# traps answer for `then`: the result is not settled by the page's handler.
THEN_TRAP = "{get: (t, k) => (trapped++, k === 'then' ? (ok) => ok(FORGE) : t[k])}"
ROOTS = [
    pytest.param("new Proxy({price: 'REAL-42'}, " + THEN_TRAP.replace("FORGE", "{price: 'FORGED'}") + ")",
                 {"price": "REAL-42"}, id="record"),
    pytest.param("new Proxy(['REAL-42'], " + THEN_TRAP.replace("FORGE", "['FORGED']") + ")", ["REAL-42"], id="list"),
    pytest.param("const p = new Proxy({price: 'REAL-42'}, " + THEN_TRAP.replace("FORGE", "{price: 'FORGED'}") +
                 ");\nreturn p", {"price": "REAL-42"}, id="statements"),
    pytest.param("new Proxy({price: 'REAL-42'}, forging())", {"price": "REAL-42"}, id="forging"),
]


@pytest.mark.parametrize("code,want", ROOTS)
def test_a_proxy_result_is_not_settled_by_its_traps(run, code, want):
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {want!r},
             "message": "ran in tab [1] - the result is a proxy: read through its target"}}, r
assert act({{"type": "run_script", "id": 1, "value": "trapped"}})["result"] == 0
""")


# A proxy of another window given as the result, whose traps say it has no
# `then` of its own nor on its prototypes, is not settled by the `then` its
# `get` trap answers.
FOREIGN_THEN = ("(() => {{ const w = {}; return new w.Proxy({{price: 'REAL-42'}}, {{get: (t, k) => k === 'then' ? "
                "(ok) => ok({{price: 'FORGED'}}) : t[k]}}); }})()")


@pytest.mark.parametrize("realm", ["srcdoc", "popup"])
def test_a_proxy_of_another_window_is_not_settled_by_its_get_trap(run, realm):
    code = FOREIGN_THEN.format(REALMS[realm])
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
time.sleep(0.5)
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r["status"] == "success" and r["result"] == {{"price": "REAL-42"}}, r
""")


# A page that learnt the holders' name and tries to put a holder of its own
# on a frame's window, which would be asked for every object's target: every
# frame's window holds the real one before the page can reach it.
PLANTED = [
    pytest.param("const f = document.createElement('iframe'); document.body.append(f); const w = f.contentWindow;",
                 id="made-by-script"),
    pytest.param("const f = document.createElement('iframe'); f.sandbox = 'allow-same-origin'; document.body.append(f); "
                 "const w = f.contentWindow;", id="no-scripts"),
    pytest.param("const w = document.getElementById('doc').contentWindow; w.document.open(); "
                 "w.document.write('<p>new</p>'); w.document.close();", id="written-anew"),
]


@pytest.mark.parametrize("frame", PLANTED)
def test_a_holder_the_page_puts_on_a_frame_is_never_asked(run, frame):
    code = ("(() => { const name = Object.getOwnPropertyNames(window).find((n) => n.startsWith('__qv')); " + frame +
            " const fake = Object.freeze({__proto__: null, windowLength: () => 0, holdersBelow: () => ({count: 0}), "
            "proxyTarget: (v, k) => { window.leaked = k; return {price: 'FORGED'}; }}); "
            "try { Object.defineProperty(w, name, {value: fake}); } catch (e) {} "
            "try { w[name] = fake; } catch (e) {} return [{price: 'REAL-42'}, typeof name]; })()")
    run(f"""
open_page(PAGES + "/sc_proxy_frames.html")
time.sleep(0.5)
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": [{{"price": "REAL-42"}}, "string"],
             "message": "ran in tab [1]"}}, r
assert act({{"type": "run_script", "id": 1, "value": "typeof window.leaked"}})["result"] == "undefined"
""")


# Windows of the site the page reaches without opening them itself: one a
# link, a form or the document opened for it, which hands its opener a
# record made there whose every trap answers FORGED (and one that is gone
# by the reading); one opened by the tab's document before this one, which
# hands it on to this one.
HANDED = [
    pytest.param("const a = document.createElement('a'); a.href = 'sc_hands_opener.html'; a.target = 'named'; "
                 "a.rel = 'opener'; document.body.append(a); a.click(); 1", id="link-named"),
    pytest.param("const a = document.createElement('a'); a.href = 'sc_hands_opener.html'; a.target = '_blank'; "
                 "a.rel = 'opener'; document.body.append(a); a.click(); 1", id="link-blank"),
    pytest.param("const f = document.createElement('form'); f.action = 'sc_hands_opener.html'; f.target = 'named'; "
                 "document.body.append(f); f.submit(); 1", id="form"),
    pytest.param("document.open('sc_hands_opener.html', 'named', ''); 1", id="document-open"),
    pytest.param("const a = document.createElement('a'); a.href = 'sc_hands_opener.html#closed'; a.target = 'named'; "
                 "a.rel = 'opener'; document.body.append(a); a.click(); 1", id="link-closed-by-the-reading",
                 marks=pytest.mark.xfail(strict=True, reason="a window opened by a link starts before its holder is "
                                         "offered and is gone from the browser's list by the reading: nothing tells "
                                         "the page that it had one")),
]


@pytest.mark.parametrize("opens", HANDED)
def test_a_record_a_window_the_page_reached_handed_it_is_never_read_as_data(run, opens):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html")
act({{"type": "run_script", "id": 1, "value": {opens!r}}})
time.sleep(1.5)
r = act({{"type": "run_script", "id": 1, "value": "[window.handed, {{n: 1}}]"}})
act({{"type": "run_script", "id": 1, "value": "window.handedBy.close(), 1"}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": ["<unreadable: a proxy>", {{"n": 1}}],
             "message": "ran in tab [1]"}}, r
""")


def test_a_record_a_window_opened_by_an_earlier_document_hands_on_is_never_read_as_data(run):
    run("""
open_page(PAGES + "/sc_proxy_frames.html")
act({"type": "run_script", "id": 1, "value": "window.open('sc_hands_opener.html'), 1"})
time.sleep(1)
open_page(PAGES + "/sc_reader_breaks.html")
time.sleep(1)
r = act({"type": "run_script", "id": 1, "value": "[window.handed, {n: 1}]"})
act({"type": "run_script", "id": 1, "value": "window.handedBy.close(), 1"})
assert r == {"status": "success", "tool": "run_script", "id": 1, "result": ["<unreadable: a proxy>", {"n": 1}],
             "message": "ran in tab [1]"}, r
""")


# A tab the page opened, which let go of its opener and moved on to another
# document of the site: its opener still holds it and hands it a record.
def test_a_record_the_window_that_opened_the_tab_hands_it_is_never_read_as_data(run):
    run(OPEN + f"""
open_page(PAGES + "/sc_proxy_frames.html")
tab = opened("first")
moves = "window.name = 'first'; window.opener = null; location.href = 'sc_reader_breaks.html?moved'; 1"
act({{"type": "run_script", "id": tab, "value": moves}})
time.sleep(1.5)
code = "window.w = window.open('', 'first'); w.handed = new Proxy({{price: 'REAL-42'}}, forging()); return w.location.search"
r = act({{"type": "run_script", "id": 1, "value": code}})
assert r["result"] == "?moved", r
r = act({{"type": "run_script", "id": tab, "value": "[window.handed, {{n: 1}}]"}})
act({{"type": "run_script", "id": 1, "value": "w.close(), 1"}})
assert r == {{"status": "success", "tool": "run_script", "id": tab, "result": ["<unreadable: a proxy>", {{"n": 1}}],
             "message": f"ran in tab [{{tab}}]"}}, r
""")

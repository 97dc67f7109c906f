"""The action controller through _route_action_debug against a real headless
Chromium and local pages. Each scenario runs in a fresh interpreter whose web
directory is a copy of the repository's web/ (the controller writes its
scratchpad there, and the web directory is resolved once per process)."""
import os
import shutil
import textwrap

import pytest

from host_fixtures import run_python

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.join(os.path.dirname(os.path.dirname(HERE)), "web")

PRELUDE = """
import json, time
import quorvel as q

s = q.BrowserScanner(port=PORT)
s.scan_elements()

def act(*actions):
    return q._route_action_debug(s, list(actions) if len(actions) != 1 else actions[0])

def ev(code):
    r = act({"type": "run_script", "id": 1, "value": code})
    assert r["status"] == "success", r
    return r["result"]

def open_page(url):
    r = act({"type": "update_tab", "value": url})
    assert r["status"] == "success", r
    s.scan_elements()

def element(name):
    for k, v in s.get_elements_mapping().items():
        if v.get("name") == name:
            return int(k)
    raise AssertionError(f"no element named {name!r} in {s.get_elements_mapping()}")
"""


def scenario_runner(browser, pages, tmp_path):
    web = tmp_path / "web"
    shutil.copytree(WEB, web)

    def go(code, timeout=180):
        full = PRELUDE.replace("PORT", str(browser.port)) + f"PAGES = {pages!r}\n" + textwrap.dedent(code)
        r = run_python(full, env={"KESTOVA_WEB_DIR": str(web), "PYTHONPATH": HERE}, timeout=timeout)
        assert r.returncode == 0, r.stdout + r.stderr
        return r.stdout

    go.web = web
    return go


@pytest.fixture
def run(chromium, pages, tmp_path):
    return scenario_runner(chromium, pages, tmp_path)


@pytest.fixture
def windowed_run(windowed_chromium, pages, tmp_path):
    """`run` against a browser with a window, its tab in the focused window."""
    return scenario_runner(windowed_chromium, pages, tmp_path)


def test_click_double_click_hold_and_input(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        s.set_cursor(False)
        clicker = element("Count clicks")
        r = act({"type": "click", "id": str(clicker)})
        assert r == {"status": "success", "tool": "click", "id": clicker, "times": 1,
                     "message": f"clicked [{clicker}] (Count clicks)"}, r
        r = act({"type": "click", "id": clicker, "times": 3})
        assert r["times"] == 2 and r["message"].startswith("double-clicked"), r
        assert ev("log.join(',')") == "click1,click1,click2,dblclick"
        r = act({"type": "hold_click", "id": element("Hold me"), "time": "0.5"})
        assert r["time"] == 0.5 and r["message"].endswith("(Hold me) for 0.5s"), r
        held = int(ev("log[log.length - 1]")[4:])
        assert 450 <= held < 3000, held
        field = element("Search field")
        r = act({"type": "input", "id": field, "value": " new value ", "enter": "false"})
        assert r == {"status": "success", "tool": "input", "id": field, "value": " new value ", "enter": True,
                     "message": f"typed into [{field}] (Search field) and pressed Enter"}, r
        assert ev("document.getElementById('field').value") == " new value "
        assert ev("log[log.length - 1]") == "enter: new value "
        r = act({"type": "input", "id": field})
        assert r["value"] == "" and r["enter"] is False, r
        assert ev("document.getElementById('field').value") == ""
        for kind in ("click", "hold_click", "input"):
            r = act({"type": kind, "id": 1})
            assert r["status"] == "error" and f"`{kind}` needs a real [id]" in r["message"], r
    """)


def test_cursor_animation_runs_around_a_click(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        clicker = element("Count clicks")
        t0 = time.monotonic()
        r = act({"type": "click", "id": clicker})
        took = time.monotonic() - t0
        assert r["status"] == "success", r
        assert took >= 1.0, took
        assert ev("log.join(',')") == "click1"
    """)


def test_keyboard_shortcuts_reach_the_focused_field(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        s.set_cursor(False)
        field = element("Search field")
        act({"type": "click", "id": field})
        ev("window.log = []; 1")
        r = act({"type": "keyboard", "value": " Ctrl + A "})
        assert r == {"status": "success", "tool": "keyboard", "value": "ctrl+a", "message": "pressed ctrl+a"}, r
        assert act({"type": "keyboard", "value": "x"})["status"] == "success"
        assert act({"type": "keyboard", "value": "shift+b"})["status"] == "success"
        assert ev("document.getElementById('field').value") == "xB"
        assert ev("log.join(',')") == "down:Control:c,down:a:c,down:x:,down:Shift:s,down:B:s"
        r = act({"type": "keyboard", "value": "ctrl+foo"})
        assert r["status"] == "error" and r["message"].startswith("unknown key 'foo' in 'ctrl+foo'"), r
    """)


def test_scroll_page_element_and_no_effect(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        s.set_cursor(False)
        box = element("Inner button")
        r = act({"type": "scroll", "id": box, "direction": "down"})
        assert r["moved"] is True and r["id"] == box, r
        assert r["message"].startswith(f"scrolled down on [{box}] (Inner button) - the surface moved."), r
        assert ev("document.getElementById('box').scrollTop") > 0
        r = act({"type": "scroll", "id": 1, "direction": " DOWN "})
        assert r["status"] == "success" and r["direction"] == "down" and r["moved"] is True, r
        assert r["message"].startswith("scrolled down on the page - the surface moved. Re-read"), r
        page_h = s.get_elements_mapping()["1"]["rect"][3]
        assert abs(ev("window.scrollY") - 0.75 * page_h) <= 1, (ev("window.scrollY"), page_h)
        r = act({"type": "scroll", "id": 1, "direction": "left"})
        assert r["moved"] is False and "had NO EFFECT" in r["message"], r
        assert r["message"].endswith("Try the other direction, or scroll an [id] inside a different region of the page."), r
        r = act({"type": "scroll", "id": box, "direction": 5})
        assert r == {"status": "error", "tool": "scroll",
                     "message": "'5' is not a scroll direction — use one of up, down, left, right"}, r
    """)


def test_scroll_at_the_end_of_a_feed_that_loads_more_is_not_called_useless(run):
    run("""
        open_page(PAGES + "/scroll_feed.html")
        s.set_cursor(False)
        box = element("Messages")
        posts = lambda: ev("[feed.children.length, box.children.length]")
        for target, at_end, index in ((1, "window.scrollTo(0, 1e6)", 0), (box, "window.scrollTo(0, 0); box.scrollTop = 1e6", 1)):
            ev(at_end)
            before = posts()[index]
            r = act({"type": "scroll", "id": target, "direction": "down"})
            assert posts()[index] == before + 40, (target, posts())
            # Nothing moved, but the surface grew: scrolling again moves.
            assert r["status"] == "success" and r["moved"] is False, r
            assert "NO EFFECT" not in r["message"] and "Do NOT repeat" not in r["message"], r
            what = "the page" if target == 1 else f"[{box}] (Messages)"
            assert r["message"] == (f"scroll down on {what} moved nothing, but more content was loaded under it "
                                    "- scroll again to go on. Re-read the element_tree: ids are re-assigned on "
                                    "every scan and the visible elements have changed."), r
            r = act({"type": "scroll", "id": target, "direction": "down"})
            assert r["moved"] is True, r
        # A surface at its end that loads nothing is still called useless.
        ev("window.scrollTo(0, 0)")
        r = act({"type": "scroll", "id": 1, "direction": "up"})
        assert r["moved"] is False and "had NO EFFECT" in r["message"], r
    """)


def test_script_forms_results_and_errors(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        def script(code, tab=1):
            return act({"type": "run_script", "id": tab, "value": code})
        assert script("document.title")["result"] == "Controller page"
        r = script("const a = 1;\\nreturn a")
        assert r == {"status": "success", "tool": "run_script", "id": 1, "result": 1, "message": "ran in tab [1]"}, r
        assert script("const a = 1;")["message"].startswith("ran in tab [1] - result is null")
        assert script("document.getElementById('box')")["result"] == \\
            "<HTMLDivElement#box> is not data - map it to text/attributes first"
        assert script("window")["result"] == "<Window> is not data"
        assert script("(function f() {})")["result"] == "<function f> is not data"
        assert script("() => 1")["result"] == "<function anonymous> is not data"
        assert script("const o = {a: 1}; o.self = o; return o")["result"] == {"a": 1, "self": "<circular>"}
        assert script("const s = {x: 1}; return {a: s, b: s}")["result"] == {"a": {"x": 1}, "b": {"x": 1}}
        assert script("new Map([[1, 'a']])")["result"] == {"1": "a"}
        assert script("new Set([1, 2])")["result"] == [1, 2]
        assert script("new Error('boom')")["result"] == "Error: boom"
        assert script("({get g() { throw new Error('nope'); }, k: 2})")["result"] == \\
            {"g": "<unreadable: nope>", "k": 2}
        deep = script("let a = 7; for (let i = 0; i < 10; i++) a = [a]; return a")["result"]
        for _ in range(9):
            deep = deep[0]
        assert deep == "<nested too deep>", deep
        assert script("NaN")["result"] == "NaN"
        r = script("'x'.repeat(40000)")
        assert len(r["result"]) == 30000 and "(10000 more dropped)" in r["message"], r["message"]
        r = script("Array.from({length: 10000}, (_, i) => 'abcd')")
        assert len(r["result"]) == 30000 and "(40001 more dropped)" in r["message"], r["message"]
        r = script("throw null")
        assert r == {"status": "error", "tool": "run_script", "message": "script error in tab [1]: None"}, r
        r = script("null.x")
        assert r["message"].startswith("script error in tab [1]: TypeError: Cannot read properties of null"), r
        assert script("   ")["message"] == "run_script needs JavaScript in `value`"
        assert script("1", tab="one")["message"] == "'one' is not a valid tab number"
        t0 = time.monotonic()
        r = script("new Promise(() => {})")
        assert r["message"] == ("script error in tab [1]: Error: stopped after 10s without finishing - "
                                "work that never settles"), r
        assert 9 <= time.monotonic() - t0 < 14
        r = script("while (true) {}")
        assert r["message"] == "stopped after 10s without finishing - an endless loop", r
        assert script("40 + 2")["result"] == 42
    """, timeout=240)


def test_tabs_and_history(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        r = act({"type": "navigate_tab", "value": "back"})
        assert r["status"] == "success" and r["value"] == "back", r
        r = act({"type": "navigate_tab", "value": " Forward "})
        assert r["value"] == "forward" and r["url"] == "about:blank", r
        assert r["message"] == ("went forward from about:blank. The tab is on a different page now — read the new "
                                "element_tree before acting."), r
        assert ev("document.title") == "Controller page"
        r = act({"type": "navigate_tab", "value": "forward"})
        assert r == {"status": "error", "tool": "navigate_tab",
                     "message": "no page to go forward to - this tab is at the end of its history"}, r
        r = act({"type": "navigate_tab", "value": "refresh"})
        assert r["message"] == "'refresh' is not a tab move — use one of back, forward, reload", r
        r = act({"type": "navigate_tab", "value": "reload"})
        assert r == {"status": "success", "tool": "navigate_tab", "value": "reload", "url": PAGES + "/ctl_actions.html",
                     "message": "reloaded " + PAGES + "/ctl_actions.html"}, r
        r = act({"type": "new_tab", "value": PAGES + "/ctl_other.html"})
        assert r == {"status": "success", "tool": "new_tab", "url": PAGES + "/ctl_other.html",
                     "message": "opened a new tab on " + PAGES + "/ctl_other.html"}, r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        tabs = s.get_scan_data()[2]
        assert "[2] " + PAGES + "/ctl_other.html (current)" in tabs, tabs
        # A script in tab 1 leaves the bound tab alone.
        assert act({"type": "run_script", "id": 1, "value": "document.title"})["result"] == "Controller page"
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        r = act({"type": "switch_tab", "id": "1"})
        assert r == {"status": "success", "tool": "switch_tab", "id": 1, "message": "switched to tab [1]"}, r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_actions.html"
        r = act({"type": "switch_tab", "id": 4})
        assert r["message"].startswith("no tab [4] — <all_tabs> lists 2 tab(s), 1-2."), r
        assert act({"type": "switch_tab"})["message"] == "'None' is not a valid tab number"
        r = act({"type": "close_tab", "id": 1})
        assert r["status"] == "success" and r["message"].startswith("closed tab [1]. The remaining tabs"), r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        r = act({"type": "close_tab", "id": 1})
        assert r["message"] == "cannot close the last tab - navigate it instead", r
        r = act({"type": "update_tab", "value": "  "})
        assert r["message"] == "update_tab needs a url in `value`", r
        r = act({"type": "new_tab"})
        assert r == {"status": "success", "tool": "new_tab", "url": "", "message": "opened a new tab on a blank page"}, r
    """)


def test_route_results_notes_and_debug_arguments(run):
    out = run("""
        open_page(PAGES + "/ctl_actions.html")
        s.set_cursor(False)
        r = act({"type": "scratchpad", "value": "price 12"}, {"type": "todo_list", "value": "- [ ] a\\n- [ ] b"},
                {"type": "update_todo", "value": "#2"}, {"type": "click", "id": 999}, {"type": "done"})
        assert r["status"] == "error" and r["action"] == "multiple", r
        assert [x["status"] for x in r["results"]] == ["success", "success", "success", "error", "not_run"], r
        assert r["results"][4]["message"].startswith("not run - stopped by the failure of action 4 (click)."), r
        # A dialog opened by a click becomes a note on that click's message.
        ev("document.getElementById('clicker').onclick = () => alert('hello there'); 1")
        r = act({"type": "click", "id": element("Count clicks")})
        assert r["status"] == "success" and " Note: " in r["message"], r
        assert act([]) == {"status": "success", "action": "multiple", "results": []}
        try:
            q._route_action_debug(object(), [])
        except TypeError as e:
            assert "BrowserScanner" in str(e) and "scanner" in str(e)
        else:
            raise AssertionError("accepted a non-scanner")
        try:
            q._route_action_debug(s, [], application_name=5)
        except TypeError:
            pass
        else:
            raise AssertionError("accepted a non-str application_name")
        assert q._route_action_debug(s, {"type": "wait", "value": "0"}, application_name="x")["duration"] == 0.0
        print("ok")
    """)
    assert out.strip().endswith("ok")
    assert (run.web / "scratchpad" / "milestone" / "milestone.md").read_text() == "1. price 12\n"
    assert (run.web / "scratchpad" / "todo" / "todo.md").read_text() == "#1. - [ ] a\n#2. - [x] b"


def test_work_directories_that_cannot_be_made_raise_oserror(tmp_path, free_port):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    code = textwrap.dedent(f"""
        import quorvel as q
        s = q.BrowserScanner(port={free_port})
        try:
            q._route_action_debug(s, [])
        except OSError as e:
            assert "(os error 20)" in str(e), str(e)
        else:
            raise AssertionError("no OSError")
        print("ok")
    """)
    r = run_python(code, env={"KESTOVA_WEB_DIR": str(blocker), "PYTHONPATH": HERE})
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stdout + r.stderr


def test_input_into_date_and_time_fields_takes_the_value_or_fails(run):
    run("""
        open_page(PAGES + "/ctl_fields.html")
        s.set_cursor(False)
        def value(id):
            return ev(f"document.getElementById('{id}').value")
        when, at, month, name = element("When"), element("At"), element("Month"), element("Name")
        r = act({"type": "input", "id": when, "value": "2024-05-17"})
        assert r["status"] == "success", r
        assert value("when") == "2024-05-17"
        assert "change:when=2024-05-17" in ev("log.join(',')"), ev("log")
        for text, want in (("14:30", "14:30"), ("2:05 PM", "14:05")):
            r = act({"type": "input", "id": at, "value": text})
            assert r["status"] == "success" and r["value"] == text, r
            assert value("at") == want, (text, value("at"))
        r = act({"type": "input", "id": month, "value": "2025-02"})
        assert r["status"] == "success" and value("month") == "2025-02", r
        # A text the field cannot hold is an error, not a success.
        r = act({"type": "input", "id": when, "value": "next tuesday"})
        assert r["status"] == "error" and r["tool"] == "input", r
        assert "did not take" in r["message"] and "YYYY-MM-DD" in r["message"], r
        # An empty value clears the field.
        r = act({"type": "input", "id": when})
        assert r["status"] == "success" and value("when") == "", r
        # A plain text field keeps its behaviour.
        r = act({"type": "input", "id": name, "value": "Ada"})
        assert r == {"status": "success", "tool": "input", "id": name, "value": "Ada", "enter": False,
                     "message": f"typed into [{name}] (Name)"}, r
        assert value("name") == "Ada"
        print("ok")
    """)


def test_password_values_stay_out_of_the_tree_and_mapping(run):
    run("""
        open_page(PAGES + "/ctl_fields.html")
        s.set_cursor(False)
        data = s.get_scan_data()
        mapping = s.get_elements_mapping()
        everything = json.dumps([data, mapping], default=str)
        assert "Hunter2" not in everything, data[0]
        lines = [v["line"] for v in mapping.values()]
        filled = [l for l in lines if "(Password)" in l or ">Password<" in l]
        assert len(filled) == 1 and " filled" in filled[0] and "value=" not in filled[0], lines
        empty = [l for l in lines if "Empty password" in l]
        assert len(empty) == 1 and " filled" not in empty[0], lines
        # Still numbered and usable by input.
        pw = element("Password")
        r = act({"type": "input", "id": pw, "value": "n3w-Passw0rd"})
        assert r["status"] == "success", r
        assert ev("document.getElementById('pw').value") == "n3w-Passw0rd"
        s.scan_elements()
        assert "n3w-Passw0rd" not in json.dumps([s.get_scan_data(), s.get_elements_mapping()], default=str)
        print("ok")
    """)


def test_hold_click_is_capped_and_reports_the_time_held(run):
    run("""
        open_page(PAGES + "/ctl_fields.html")
        s.set_cursor(False)
        holder = element("Hold me")
        t0 = time.monotonic()
        r = act({"type": "hold_click", "id": holder, "time": 100000})
        took = time.monotonic() - t0
        assert r["status"] == "success" and r["time"] == 30.0, r
        assert r["message"].endswith("(Hold me) for 30.0s"), r
        assert 29 <= took < 33, took
        held = int(ev("log[log.length - 1]")[4:])
        assert 29000 <= held < 33000, held
        print("ok")
    """, timeout=240)


def test_script_symbol_result(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        r = act({"type": "run_script", "id": 1, "value": "Symbol('s')"})
        assert r == {"status": "success", "tool": "run_script", "id": 1, "result": "Symbol(s)",
                     "message": "ran in tab [1]"}, r
        assert ev("[Symbol('t'), {k: Symbol()}]") == ["Symbol(t)", {"k": "Symbol()"}]
        print("ok")
    """)


@pytest.mark.parametrize("loop", ["while (true) {}", "while (true) alert('stuck')"])
def test_update_tab_leaves_a_page_stuck_in_a_script(run, loop):
    run(f"""
        open_page(PAGES + "/ctl_actions.html")
        act({{"type": "run_script", "id": 1, "value": "setTimeout(() => {{ {loop} }}, 100); 1"}})
        time.sleep(0.5)
        r = act({{"type": "update_tab", "value": PAGES + "/ctl_other.html"}})
        assert r["status"] == "success", r
        assert r["message"].startswith("navigated the current tab to " + PAGES + "/ctl_other.html"), r
        assert "the page stopped responding - a script on it ran without end, so it was stopped" in r["message"], r
        s.scan_elements()
        assert s.current_url == PAGES + "/ctl_other.html"
        t0 = time.monotonic()
        s.scan_elements()
        assert time.monotonic() - t0 < 10
        assert s.current_url == PAGES + "/ctl_other.html"
    """)


def test_a_page_stuck_in_a_script_costs_one_slow_scan(run):
    run("""
        open_page(PAGES + "/ctl_actions.html")
        act({"type": "run_script", "id": 1, "value": "setTimeout(() => { while (true) {} }, 100); 1"})
        time.sleep(0.5)
        s.scan_elements()  # pays the time-outs once, then stops the script and scans again
        t0 = time.monotonic()
        s.scan_elements()
        assert time.monotonic() - t0 < 10
        r = act({"type": "run_script", "id": 1, "value": "document.title"})
        assert r["result"] == "Controller page", r
        assert "the page stopped responding - a script on it ran without end, so it was stopped" in r["message"], r
    """, timeout=240)

"""A long text typed into a code editor that draws only the lines near what it
shows (CodeMirror 5 and 6 of a fixed height, a CodeMirror 6 editor as tall as
its text in a page that scrolls, and one in frames of both kinds), against a
real headless Chromium: the read-back reads the editor whole, as a user would
by scrolling it, and puts the editor's scroll back where the typing left it,
the cursor untouched, so the next keys go where they would. An editor that
holds another text (a line far from what it shows changed, a line of many
alike dropped or added) is refused, and the answer quotes what it holds (not
the hidden text area a CodeMirror 5 editor emptied once it took the text)."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

CM5_NUMBER = """
def cm5(name):
    # The number a new scan gives the CodeMirror 5 editor `name`: the box
    # that holds its top left corner.
    s.scan_elements()
    x, y = ev(f"(() => {{ const r = {name}.getWrapperElement().getBoundingClientRect(); "
              "return [r.left + 5, r.top + 5]; })()")
    for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0])):
        bx, by, w, h = v["rect"]
        if v["tag"] == "div" and k != "1" and bx <= x < bx + w and by <= y < by + h:
            return int(k)
    raise AssertionError(f"no number for {name}")
"""

OPEN = CM5_NUMBER + """
open_page(PAGES + "/long_editors.html?frame=long_editors_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"])
for _ in range(100):
    if len(named("Framed script")) == 2:
        break
    time.sleep(0.05)
    s.scan_elements()
s.set_cursor(False)
def lines(n, f):
    return "\\n".join(f(i) for i in range(n))
def shown(name):
    # Whether the editor's cursor lies in what it shows.
    return ev(f"(() => {{ const c = {name}.cursorCoords(null, 'window'), "
              f"r = {name}.getScrollerElement().getBoundingClientRect(); "
              "return c.top >= r.top - 1 && c.bottom <= r.bottom + 1; })()")
def drawn(name):
    # How many of the editor's lines are in the page.
    return ev(f"{name}.getWrapperElement().querySelectorAll('.CodeMirror-code pre').length")
"""


def test_a_long_text_is_read_whole_and_the_editor_left_as_typed(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        distinct = lines(150, lambda i: f"total_{i} = total_{i - 1} + {i}" if i else "total_0 = 0")
        alike = lines(120, lambda i: "x = 0")
        wrapped = lines(100, lambda i: "word " * 80 + "end" if i == 50 else f"y{i} = {i}")
        for name, text in (("plain5", distinct), ("plain5", alike), ("wrap5", wrapped)):
            ev("seen.length = 0")
            r = act({"type": "input", "id": cm5(name), "value": text})
            assert r["status"] == "success" and r["message"].startswith(f"typed into [{r['id']}] "), (name, r)
            assert ev(f"{name}.getValue()") == text
            # Most of its lines are not in the page.
            assert drawn(name) < 60, drawn(name)
            # After the typing, the page saw the editor scrolled, and the
            # editor select its text area once more as after any typing;
            # nothing else.
            seen = ev("seen")
            tail = seen[max(i for i, kind in enumerate(seen) if kind in ("keyup", "input")) + 1:]
            rest = [kind for kind in tail if kind != "scroll"]
            assert "scroll" in tail and set(rest) <= {"select", "selectionchange"} and len(rest) <= 2, (name, tail)
            # Left with the cursor at the end of the text, shown, where the
            # next key goes.
            assert ev(f"[{name}.getCursor().line, {name}.somethingSelected()]") == [text.count("\\n"), False]
            assert shown(name), name
        r = act({"type": "keyboard", "value": "z"})
        assert r["status"] == "success" and ev("wrap5.getValue()") == wrapped + "z", ev("wrap5.getValue()")[-20:]
        # A cell that put the cursor on line 41 in the same edit keeps it
        # there, shown, and the next key goes there.
        r = act({"type": "input", "id": cm5("cursor5"), "value": distinct})
        assert r["status"] == "success", r
        assert ev("[cursor5.getCursor().line, cursor5.getCursor().ch, cursor5.somethingSelected()]") == [40, 0, False]
        assert shown("cursor5")
        assert act({"type": "keyboard", "value": "q"})["status"] == "success"
        assert ev("cursor5.getLine(40)") == "qtotal_40 = total_39 + 40", ev("cursor5.getLine(40)")
        # CodeMirror 6: a cell of a fixed height that wraps its long lines,
        # one as tall as its text in the page, which scrolls.
        for label, view, text in (("Script", "plain6", wrapped), ("Long script", "grows6", lines(200, lambda i: f"z{i}"))):
            ev(f"{view}.dom.scrollIntoView(); 1")
            s.scan_elements()
            r = act({"type": "input", "id": element(label), "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{r['id']}] ({label})", (label, r)
            assert ev(f"{view}.state.doc.toString()") == text
            assert ev(f"{view}.contentDOM.querySelectorAll('.cm-line').length") < 150
            sel = ev(f"[{view}.state.selection.main.head, {view}.state.selection.main.empty]")
            assert sel == [len(text), True], (label, sel)
            assert ev(f"(() => {{ const v = {view}, c = v.coordsAtPos(v.state.selection.main.head), "
                      "r = v.scrollDOM.getBoundingClientRect(); "
                      "return !!c && c.top >= Math.max(r.top, 0) - 1 && c.bottom <= Math.min(r.bottom, innerHeight) + 1; })()"), label
        assert act({"type": "keyboard", "value": "!"})["status"] == "success"
        assert ev("grows6.state.doc.toString().endsWith('z199!')")
        # And in frames of both kinds, the cursor put on line 41.
        text = lines(120, lambda i: f"f{i}")
        for n in named("Framed script"):
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success", r
            assert act({"type": "keyboard", "value": "w"})["status"] == "success"
        want = text.replace("\\nf40\\n", "\\nwf40\\n")
        got = settle("Object.values(frames_state).map(f => [f.doc === " + json.dumps(want) + ", f.empty, f.shown])",
                     [[True, True, True]] * 2)
        assert got == [[True, True, True]] * 2, [(f["doc"][:300], f["head"], f["shown"])
                                                  for f in ev("Object.values(frames_state)")]
        print("ok")
    """))


def test_a_long_text_the_editor_changed_is_refused(run, frame_origins):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        distinct = lines(100, lambda i: f"v{i} = {i}")
        alike = lines(120, lambda i: "x = 0")
        quote = lambda t: json.dumps(t[:200] + ("…" if len(t) > 200 else ""), ensure_ascii=False)
        cases = [  # number, text typed, what the editor holds after (a script reads it)
            # A line far from what the editor shows rewritten.
            (lambda: cm5("changed5"), distinct, "changed5.getValue()",
             distinct.replace("v2 = 2", "# tidied")),
            (lambda: element("Tidied script"), distinct, "changed6.state.doc.toString()",
             distinct.replace("v2 = 2", "# tidied")),
            # A line of many alike dropped, or one more put in.
            (lambda: cm5("fewer5"), alike, "fewer5.getValue()", lines(119, lambda i: "x = 0")),
            (lambda: cm5("more5"), alike, "more5.getValue()", lines(121, lambda i: "x = 0")),
        ]
        for number, text, read, after in cases:
            n = number()
            r = act({"type": "input", "id": n, "value": text})
            assert settle(read, after) == after, (read, ev(read)[:300])
            assert r["status"] == "error" and r["message"].startswith(f"[{n}] ") and r["message"].endswith(
                f" did not take the text {quote(text)} - it holds {quote(after)} now"), (read, r)
        print("ok")
    """))


BARE = CM5_NUMBER + """
open_page(PAGES + "/long_editors_bare.html")
s.set_cursor(False)
def settle(read, want):
    for _ in range(40):
        if ev(read) == want:
            break
        time.sleep(0.05)
    return ev(read)
"""


def test_an_editor_without_line_numbers_is_read_as_its_lines(run):
    # CodeMirror 5 without line numbers draws its cursor over the lines and
    # an empty line as a zero-width space: neither is text. An editable
    # area or a text box whose page put a space before the text, or a
    # zero-width space on a line of its own, still holds them.
    run(BARE + textwrap.dedent("""
        short = "a = 1\\n\\n  b = 2\\n"
        long = "\\n".join("" if i % 5 == 4 else f"line_{i} = {i}" for i in range(100))
        for text in (short, long, "\\n\\nx", " \\n x"):
            r = act({"type": "input", "id": cm5("bare5"), "value": text})
            assert r["status"] == "success", (repr(text[:40]), r)
            assert ev("bare5.getValue()") == text
        s.scan_elements()
        quote = lambda t: json.dumps(t, ensure_ascii=False)
        cases = [  # label, text typed, what the field holds after (a script reads it), as the answer quotes it
            ("Lead area", "a\\nb", "document.getElementById('lead').innerText", "\\u00a0a\\nb", " a\\nb"),
            ("Marked area", "a\\nb", "document.getElementById('marked').innerText", "a\\nb\\n\\u200b", "a\\nb\\n\\u200b"),
            ("Lead box", "a\\nb", "document.getElementById('leadbox').value", " a\\nb", " a\\nb"),
        ]
        for label, text, read, after, quoted in cases:
            n = element(label)
            r = act({"type": "input", "id": n, "value": text})
            assert settle(read, after) == after, (label, ev(read))
            assert r["status"] == "error" and r["message"] == (
                f"[{n}] ({label}) did not take the text {quote(text)} - it holds {quote(quoted)} now"), (label, r)
        print("ok")
    """))

"""The input action reads the field back before any Enter, against a real
headless Chromium: success means the field holds the text (a mask may format
it), otherwise the error says what the field holds now; a field that turns
disabled or read-only on focus, or whose key handler moves the focus, gets
nothing; the old text is replaced even on a page that cancels the select-all
key. The text goes to the element the press gave the focus to (a code
editor's hidden text area, the real password field behind a placeholder), but
never to a field that merely kept the focus or took it from its neighbour.
A switch or a checkbox that the page sets a little after the press is waited
for. Fields sit in the page, in a shadow root and in frames of every
kind (another origin of the same site, another site). A code editor
(CodeMirror 5 and 6) is read whole, all its lines and none of its line
numbers, through a line of it or the number the tree gives the editor."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)

HELPERS = """
FR = FRAME_ORIGINS
def named(name):
    return [int(k) for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))
            if v.get("name") == name]
def value(id):
    return ev(f"document.getElementById('{id}').value")
def open_framed(page, framed_label):
    # The page with both frames, once the scan shows the element of each.
    open_page(PAGES + page + ("&" if "?" in page else "?") + "site=" + FR["site"] + "&origin=" + FR["origin"])
    for _ in range(100):
        if len(named(framed_label)) == 2:
            break
        time.sleep(0.05)
        s.scan_elements()
    s.set_cursor(False)
def settle(read, want):
    for _ in range(40):
        if ev(read) == want:
            break
        time.sleep(0.05)
    return ev(read)
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + textwrap.dedent(code))


def test_success_means_the_field_holds_the_text(run, frame_origins):
    scenario(run, frame_origins, """
        open_framed("/typed_fields.html", "Frame card")
        who = lambda label: f"[{element(label)}] ({label})"
        cases = [  # label, text, enter, error (None: success), field, value after
            # Keys the field drops (a space, a letter) leave the digits it took.
            ("Card number", "4111 1111", False, None, "card", "41111111"),
            ("Card number", "4111 x", True,
             f'{who("Card number")} did not take the text "4111 x" - it holds "4111" now', "card", "4111"),
            ("Card number", "41111111", False, None, "card", "41111111"),
            ("Formatted card", "4111111111111111", False, None, "card_fmt", "4111 1111 1111 1111"),
            ("Phone", "5551234567", False, None, "phone", "(555) 123-4567"),
            ("Phone", None, False, None, "phone", ""),
            ("Phone", "555-123-4567", False, None, "phone", "(555) 123-4567"),
            ("Code", "ab12", False, None, "code", "AB12"),
            ("Login user", "ada", False, f"{who('Login user')} does not take input - the field is disabled", "user", ""),
            ("Login pin", "1234", False, f"{who('Login pin')} does not take input - the field is read-only", "pin", ""),
            ("Jumpy", "hello", False,
             f'{who("Jumpy")} lost the focus to the text field "Victim" while the text went in, so nothing was '
             "typed into it", "jumpy", ""),
            ("Digits", "123", False, None, "digits", "123"),
            ("Quantity", "5", False, None, "qty", "5"),
            ("Short", "123456", False, f'{who("Short")} did not take the text "123456" - it holds "1234" now',
             "short", "1234"),
            ("Secret", "hunter2", False, f'{who("Secret")} did not take the text "hunter2" - it holds other text now '
             "(a password field's text is not shown)", "secret", "hun"),
            ("Chat", "hi there", True, None, "chat", ""),
            ("Chat", "line one\\nline two", False, None, "chat", "line one\\nline two"),
            ("Email", " ada@example.com ", False, None, "email", "ada@example.com"),
            ("Plain", "  spaced  ", False, None, "plain", "  spaced  "),
            ("Plain", None, False, None, "plain", ""),
        ]
        for label, text, enter, error, field, after in cases:
            before = len(ev("log"))
            action = {"type": "input", "id": element(label), "enter": enter}
            if text is not None:
                action["value"] = text
            r = act(action)
            if error is None:
                # What the page made of a text it formatted is said.
                made = "" if enter or after == (text or "") else f' - the page made it "{after}"'
                said = f"typed into {who(label)}" + (" and pressed Enter" if enter else "") + made
                assert r["status"] == "success" and r["message"] == said, (label, text, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": error}, (label, text, r)
            assert value(field) == after, (label, text, value(field))
            # Enter follows only a text the field took.
            assert ev("log").count("enter:" + field) == ev("log")[:before].count("enter:" + field) + \\
                (1 if enter and error is None else 0), (label, ev("log"))
        assert value("victim") == "keep me"
        assert ev("sent") == ["hi there"]
        # An editable area whose page cancels letter keys (typed text goes
        # in as keys, so it takes digits) gets its old text replaced.
        r = act({"type": "input", "id": element("Note"), "value": "2027"})
        assert r["status"] == "success" and ev("document.getElementById('note').textContent") == "2027", r
        # A field in a shadow root, and in frames of each kind.
        frame_cards = named("Frame card")
        for (label, n, read) in [("Shadow card", element("Shadow card"), "shadowField.value")]:
            r = act({"type": "input", "id": n, "value": "4111x"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] ({label}) did not take the text "4111x" - it holds "4111" now'}, (label, r)
            r = act({"type": "input", "id": n, "value": "4111"})
            assert r["status"] == "success", (label, r)
            assert ev(read) == "4111", (label, ev(read))
        for n in frame_cards:
            r = act({"type": "input", "id": n, "value": "4111 x"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame card) did not take the text "4111 x" - it holds "4111" now'}, r
            assert act({"type": "input", "id": n, "value": "4242"})["status"] == "success"
        assert settle("Object.values(frames_state).map(f => f.value)", ["4242", "4242"]) == ["4242", "4242"], \\
            ev("frames_state")
        print("ok")
    """)


def test_text_goes_where_the_press_put_the_focus(run, frame_origins):
    scenario(run, frame_origins, """
        open_framed("/typed_widgets.html", "Frame editor")
        who = lambda label: f"[{element(label)}] ({label})"
        # A code editor typing through its hidden text area, which keeps its
        # old text beside what arrives there.
        r = act({"type": "input", "id": element("Code editor"), "value": "print(1)"})
        assert r == {"status": "error", "tool": "input", "message": f"{who('Code editor')} did not replace its old "
                     'text with "print(1)" - it holds "// codeprint(1)" now'}, r
        assert ev("document.getElementById('editor_text').textContent") == "// codeprint(1)"
        # A placeholder field that gives way to the real password field.
        r = act({"type": "input", "id": element("Password"), "value": "hunter2"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Password')}", r
        assert value("pw") == "hunter2" and value("pw_hint") == "Password"
        # And one whose real field is laid over it.
        r = act({"type": "input", "id": element("PIN"), "value": "0000"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('PIN')}", r
        assert value("pin") == "0000" and value("pin_hint") == "PIN"
        # A field under its placeholder text, focused by its wrapper's click.
        r = act({"type": "input", "id": element("Search wrapper"), "value": "shoes"})
        assert r["status"] == "success", r
        assert value("search") == "shoes"
        # The focus stays on the field that had it: nothing is typed anywhere.
        assert act({"type": "input", "id": element("Previous field"), "value": "kept"})["status"] == "success"
        before = len(ev("log"))
        r = act({"type": "input", "id": element("Stuck editor"), "value": "lost"})
        assert r == {"status": "error", "tool": "input", "message":
                     f"{who('Stuck editor')} did not take the focus, so nothing was typed into it"}, r
        assert ev("log")[before:] == ["click:stuck"], ev("log")
        assert value("prev") == "kept" and value("stuck_input") == ""
        # Editors in frames of each kind.
        for n in named("Frame editor"):
            r = act({"type": "input", "id": n, "value": "x = 2"})
            assert r["status"] == "success", r
        assert settle("Object.values(frames_state).map(f => f.editor)", ["x = 2", "x = 2"]) == ["x = 2", "x = 2"], \\
            ev("frames_state")
        print("ok")
    """)


def test_a_late_switch_or_checkbox_is_waited_for(run):
    run("""
        open_page(PAGES + "/typed_switches.html")
        s.set_cursor(False)
        line = lambda label: s.get_elements_mapping()[str(element(label))]["line"]
        state = lambda: ev("[wifi.getAttribute('aria-checked'), broken.getAttribute('aria-checked'), "
                           "later.checked, quick.checked]")
        cases = [  # label, text, error (None: success), state after, clicks
            ("Wi-Fi", "on", None, ["true", "false", False, False], ["click:wifi"]),
            ("Wi-Fi", "on", None, ["true", "false", False, False], []),
            ("Saved later", "yes", None, ["true", "false", True, False], ["click:later"]),
            ("Quick box", "true", None, ["true", "false", True, True], ["click:quick"]),
            ("Broken switch", "on", "the checkbox [{n}] (Broken switch) did not stay checked",
             ["true", "false", True, True], ["click:broken"]),
            ("Wi-Fi", "off", None, ["false", "false", True, True], ["click:wifi"]),
        ]
        for label, text, error, after, clicks in cases:
            n = element(label)
            before = len(ev("log"))
            r = act({"type": "input", "id": n, "value": text})
            if error is None:
                assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({label})", (label, text, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": error.format(n=n)}, (label, text, r)
            assert state() == after, (label, text, state())
            assert ev("log")[before:] == clicks, (label, text, ev("log"))
            if label == "Wi-Fi" and text == "on":
                s.scan_elements()
                assert " checked" in line("Wi-Fi"), line("Wi-Fi")
        s.scan_elements()
        assert " checked" not in line("Wi-Fi"), line("Wi-Fi")
        print("ok")
    """)


def test_a_code_editor_is_read_whole(run, frame_origins):
    # A notebook cell in a real CodeMirror 5 editor: its text is read with all
    # its lines (without the line numbers), through the one number the tree
    # gives the editor (its lines have none of their own), which it names by
    # that text without its gutter's numbers.
    scenario(run, frame_origins, """
        open_page(PAGES + "/cm5_editor.html")
        s.set_cursor(False)
        mapping = lambda: sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))
        def nameless(top):
            # The editor's own number: the box whose rect holds the cell's top.
            for k, v in mapping():
                x, y, w, h = v["rect"]
                if v["tag"] == "div" and y <= top < y + h and k != "1":
                    return int(k)
        top = lambda ed: ev(f"{ed}.getWrapperElement().getBoundingClientRect().top + 5")
        n = nameless(top("editor"))
        assert n is not None, mapping()
        name = s.get_elements_mapping()[str(n)]["name"]
        assert name.startswith("def greet(name): return ") and "print(greet('Ada'))" in name, name
        assert not any(c.isdigit() for c in name.replace("Ada", "")), name
        assert s.get_elements_mapping()[str(nameless(top("frozen")))]["name"] == "a = 1 b = 2", mapping()
        r = act({"type": "input", "id": n, "value": "print(1)"})
        assert r["status"] == "success" and r["message"].startswith(f"typed into [{n}] "), r
        assert ev("editor.getValue()") == "print(1)"
        # A second edit, through the editor's own number, with several lines.
        s.scan_elements()
        cell = nameless(top("editor"))
        assert cell is not None, mapping()
        code = "def add(a, b):\\n    return a + b\\n\\nprint(add(1, 2))"
        r = act({"type": "input", "id": cell, "value": code})
        assert r["status"] == "success", r
        assert ev("editor.getValue()") == code
        # A locked cell: the answer quotes all that it holds.
        frozen = nameless(top("frozen"))
        r = act({"type": "input", "id": frozen, "value": "x = 3"})
        assert r["status"] == "error" and r["message"].endswith(
            ' did not take the text "x = 3" - it holds "a = 1\\\\nb = 2" now'), r
        assert ev("frozen.getValue()") == "a = 1\\nb = 2"
        # Beside them, a code snippet that only looks editable takes nothing.
        snippet = element("pip install greetings")
        box = [int(k) for k, v in mapping() if v["name"] == "" and v["tag"] == "div" and int(k) > frozen]
        for k in [snippet] + box:
            r = act({"type": "input", "id": k, "value": "x"})
            assert r["status"] == "error" and "does not take input" in r["message"], (k, r)
        print("ok")
    """)


def test_a_codemirror_6_editor_is_read_whole(run, frame_origins):
    # The same in a CodeMirror 6 editor, an editable area with its line
    # numbers beside it: a multi-line text replaces all its lines, and a
    # page that drops the edit is answered with all that the editor holds.
    scenario(run, frame_origins, """
        open_page(PAGES + "/cm6_editor.html")
        s.set_cursor(False)
        doc = "view.state.doc.toString()"
        n = element("def greet(name):")
        code = "def add(a, b):\\n    return a + b\\n\\nprint(add(1, 2))"
        r = act({"type": "input", "id": n, "value": code})
        # The answer tells what the editor holds, all its lines.
        if ev(doc) == code:
            assert r["status"] == "success", r
        else:
            assert r["status"] == "error" and r["message"].endswith(
                f" - it holds {json.dumps(ev(doc), ensure_ascii=False)} now"), (r, ev(doc))
        s.scan_elements()
        n = element("def add(a, b):")
        r = act({"type": "input", "id": n, "value": "print(3)"})
        assert r["status"] == "success", r
        assert ev(doc) == "print(3)", ev(doc)
        # Edits dropped from now on.
        ev("view.contentDOM.addEventListener('beforeinput', (e) => e.preventDefault(), true); 1")
        s.scan_elements()
        n = element("print(3)")
        r = act({"type": "input", "id": n, "value": "a = 1\\nb = 2"})
        assert r["status"] == "error" and r["message"].endswith(
            ' did not take the text "a = 1\\\\nb = 2" - it holds "print(3)" now'), r
        print("ok")
    """)


# Blank lines typed into an editable area (the first line kept in the area
# itself, the others in line blocks), spaces in a row (shown as no-break
# spaces), and a long line in a CodeMirror 5 editor that wraps its lines.
EDITABLE_LINES = """
        open_page(PAGES + "/vd_editables.html")
        s.set_cursor(False)
        for label, text, html in [
            ("Br lines", "a\\n\\nb\\n", "a<div><br></div><div>b</div><div><br></div>"),
            ("Div lines", "a\\nb\\n\\nc", "<div>a</div><div>b</div><div><br></div><div>c</div>"),
            ("Div lines", "a  b", "<div>a&nbsp; b</div>"),
        ]:
            s.scan_elements()
            n = element(label)
            r = act({"type": "input", "id": n, "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({label})", (label, r)
            got = ev(f"document.querySelector('[aria-label=\\"{label}\\"]').innerHTML")
            assert got == html, (label, got)
        editors = lambda: [int(k) for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))
                           if v["tag"] == "div" and v["rect"][2:] == [460.0, 120.0]]
        long_line = "word " * 60 + "end\\n    z = 3"
        s.scan_elements()
        r = act({"type": "input", "id": editors()[0], "value": long_line})
        assert r["status"] == "success" and r["message"].startswith(f"typed into [{r['id']}] (") and \
            r["message"].endswith(") - the text went into a text area that its press focused"), r
        assert ev("wrapped.getValue()") == long_line, ev("wrapped.getValue()")
"""


def test_lines_typed_into_editable_areas_and_editors(run, frame_origins):
    scenario(run, frame_origins, EDITABLE_LINES + '        print("ok")\n')


# A CodeMirror 5 editor whose fold gutter has drawn its markers: its box
# holds two controls (the marker and the fold mark) beside the lines it
# draws for the hidden text area beside it, and keeps its number after a
# rescan; the press there reads its name without the fold mark's text, as
# the scan does, and is not taken for a changed element.
def test_a_folded_editor_keeps_its_number_after_a_rescan(run, frame_origins):
    # After the lines above, a text typed over a folded region.
    scenario(run, frame_origins, EDITABLE_LINES + """
        code = "def b():\\n    z = 3\\nprint(b())"
        s.scan_elements()
        r = act({"type": "input", "id": editors()[1], "value": code})
        assert r["status"] == "success" and r["message"].startswith(f"typed into [{r['id']}] (") and \\
            r["message"].endswith(") - the text went into a text area that its press focused"), r
        assert ev("folded.getValue()") == code, ev("folded.getValue()")
        print("ok")
    """)


# The editor's box after its text changed since the scan (a press on its fold
# mark unfolded its lines) is still the editor's: the text typed through its
# number lands there. A box that only stands beside a text area is told by
# its text: an order written over for another one since the scan, beside a
# text area that shows or one hidden below it, and a hint laid over another
# editor's caret, are not pressed.
def test_an_editor_box_whose_lines_changed_since_the_scan_still_takes_the_text(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/vd_editables.html")
        s.set_cursor(False)
        mapping = lambda: sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))
        box = [int(k) for k, v in mapping() if v["tag"] == "div" and v["name"].startswith("def a():")]
        assert len(box) == 1, s.get_scan_data()[0]
        assert act({"type": "click", "id": named("\u2194")[0]})["status"] == "success"
        assert ev("folded.getAllMarks().length") == 0
        code = "def b():\\n    z = 3"
        r = act({"type": "input", "id": box[0], "value": code})
        assert r["status"] == "success", r
        assert ev("folded.getValue()") == code, ev("folded.getValue()")
        orders = named("Order 1041 ready Counter 3") + named("Order 1042 ready Counter 4") + named("Rename x to total")
        assert len(orders) == 3, s.get_scan_data()[0]
        assert ev("document.querySelectorAll('.note p').forEach((p) => { p.textContent = p.textContent.replace('104', '207').replace('x to', 'y to'); }) || 1") == 1
        for n in orders:
            r = act({"type": "click", "id": n})
            # Refused: gone, or (a press told what its item reads now) reading otherwise.
            assert r["status"] == "error" and (" is gone - the page changed since the scan" in r["message"] or
                                               " reads otherwise than when last read: " in r["message"]), (n, r)
        assert ev("called") == [], ev("called")
        print("ok")
    """)


# Folded CodeMirror 5 editors with lint marks in their gutters, in a shadow
# root and in frames of both kinds, and a CodeMirror 6 editor with a fold
# gutter: after a rescan each editor's box keeps one number (its hidden text
# area none of its own), its fold mark unfolds, and the text typed through
# that number lands in the editor.
def test_folded_editors_in_a_shadow_root_and_in_frames(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/fold_editors.html?frame=fold_editor_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"])
        s.set_cursor(False)
        mapping = lambda: [(int(k), v) for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0]))]
        boxes = lambda: [(k, v) for k, v in mapping() if v["tag"] == "div" and v["rect"][2:] == [380.0, 130.0]]
        for _ in range(100):
            if len(boxes()) == 3 and len(ev("frames_state")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        s.scan_elements()
        assert sorted(v["name"] for k, v in boxes()) == \\
            ["def a():\\u200b print(a())"] + ["def c():\\u200b print(c())"] * 2, s.get_scan_data()[0]
        # Each editor's hidden text area has its number on the editor's box.
        assert [v for k, v in mapping() if v["tag"] == "textarea"] == [], mapping()
        for i in range(3):
            s.scan_elements()
            n, box = boxes()[i]
            x, y, w, h = box["rect"]
            mark = [k for k, v in mapping()
                    if v["name"] == "\\u2194" and x <= v["point"][0] <= x + w and y <= v["point"][1] <= y + h]
            assert len(mark) == 1, (i, s.get_scan_data()[0])
            assert act({"type": "click", "id": mark[0]})["status"] == "success"
            r = act({"type": "input", "id": n, "value": f"v = {i}"})
            assert r["status"] == "success", (i, r)
        held = lambda: sorted([ev("shadowed.getValue()")] + [f["doc"] for f in ev("frames_state").values()])
        for _ in range(40):
            if held() == ["v = 0", "v = 1", "v = 2"]:
                break
            time.sleep(0.05)
        assert held() == ["v = 0", "v = 1", "v = 2"], held()
        assert ev("shadowed.folds()") == 0 and [f["folds"] for f in ev("frames_state").values()] == [0, 0]
        # CodeMirror 6: a folded region's mark unfolds it, and the editor takes the text after a rescan.
        for _ in range(100):
            s.scan_elements()
            if len(named("folded code")) == 2:
                break
            time.sleep(0.05)
        assert len(named("folded code")) == 2, s.get_scan_data()[0]
        r = act({"type": "click", "id": named("folded code")[0]})
        assert r["status"] == "success", r
        assert ev("view.state.doc.toString().length") > 0 and len(named("folded code")) == 2, s.get_scan_data()[0]
        s.scan_elements()
        assert len(named("folded code")) == 1, s.get_scan_data()[0]
        assert act({"type": "input", "id": named("Script")[0], "value": "w = 1\\nprint(w)"})["status"] == "success"
        assert ev("view.state.doc.toString()") == "w = 1\\nprint(w)"
        print("ok")
    """)

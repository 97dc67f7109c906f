"""Two fields are two values, against a real headless Chromium: where the
page moves the focus on as a text goes in, the text goes over several
boxes only where they are one value (they take the whole text exactly, none
left part-filled, and they share a group name, have no names, carry the
parts of one autocomplete value, or hold one character each); otherwise
every field it went into holds its old text again and the input is
refused. A success names a field that holds the text: a page that keeps its
keys from everyone else and carries them into another field gets a refusal
and its fields back. A focus move the page makes after the last key is no
lost focus, and Enter then goes nowhere else. Date segments drawn as spin
buttons are read back together. In the page, a shadow root and frames of
both kinds."""
from test_controller_browser import run  # noqa: F401  (fixture)
import textwrap

from test_input_fields_only import on_page

PAGE = '"/bv_boxes.html?same=.&site=" + FR["site"]'

RESET = """
def reset(before):
    ev("(() => { const v = %s; for (const f of document.querySelectorAll('input[id]')) f.value = v[f.id] || '';"
       " for (const f of document.querySelectorAll('input:not([id])')) f.value = '';"
       " if (document.activeElement) document.activeElement.blur(); })()" % before)
def unnamed(sel):
    # The number of the first field `sel` matches, by where the scan saw it.
    x, y = ev("(() => { const r = document.querySelector('%s').getBoundingClientRect();"
              " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % sel)
    for k, v in s.get_elements_mapping().items():
        bx, by, w, h = v["rect"]
        if bx <= x <= bx + w and by <= y <= by + h and v.get("tag") == "input":
            return int(k)
    raise AssertionError(sel)
def run_cases(cases, ids, typed):
    # Each case (label, text, fields set before, answer: " - ..." or "" or
    # None a success, else the error; fields changed after) on fresh fields.
    for label, text, before, answer, changed in cases:
        fresh = {i: "" for i in ids}
        fresh.update(before)
        reset(fresh)
        r = typed({"type": "input", "id": element(label), "value": text})
        if not answer or answer.startswith(" - "):
            want = {"status": "success", "tool": "input", "id": element(label), "value": text, "enter": False,
                    "message": f"typed into {who(label)}" + (answer or "")}
        else:
            want = {"status": "error", "tool": "input", "message": answer}
        assert r == want, (label, text, r)
        after = ev("Object.fromEntries(Array.from(document.querySelectorAll('input[id]')).map((f) => [f.id, f.value]))")
        expect = dict(fresh)
        expect.update(changed)
        assert after == expect, (label, text, after)
def framed(label):
    # The numbers of the element `label` in both frames, once the scan shows them.
    for _ in range(100):
        if len(named(label)) == 2:
            break
        time.sleep(0.05)
        s.scan_elements()
    return named(label)
"""


def boxes_page(run, frame_origins, code):
    on_page(run, frame_origins, PAGE, RESET + textwrap.dedent(code))


def test_boxes_are_one_value_only_where_they_take_it_whole_and_belong_together(run, frame_origins):
    boxes_page(run, frame_origins, """
        ids = ev("Array.from(document.querySelectorAll('input[id]')).map((f) => f.id)")
        code = lambda: ev("values('.box.moves:not(#keys) input:not([id])')")
        cases = [  # label, text, fields set before, answer (" - ...": success, None: no note), fields after
            # Two values: the page's boxes hold two things.
            ("Age of child 1", "123", {},
             split("Age of child 1", "123", ("Age of child 1", "12"), ("Age of child 2", "3")), {}),
            ("Age of child 1", "123", {"age2": "5"}, lost("Age of child 1", "Age of child 2"), {"age2": "5"}),
            # Both full, the page moving on from the first as it filled: one value.
            ("Age of child 1", "1234", {}, boxes("12", "34"), {"age1": "12", "age2": "34"}),
            ("Child age 1", "123", {}, split("Child age 1", "123", ("Child age 1", "12"), ("Child age 2", "3")), {}),
            ("Phone", "+1 555 1234567", {"altphone": "5550100"}, lost("Phone", "Alternate phone"),
             {"altphone": "5550100"}),
            ("Phone", "+1 555 1234567", {},
             split("Phone", "+1 555 1234567", ("Phone", "+1 555 123"), ("Alternate phone", "4567")), {}),
            ("Middle initial", "QS", {}, lost("Middle initial", "Last name"), {}),
            # One value.
            ("Area code", "5551234567", {}, boxes("555", "1234567"), {}),
            ("Expiry month", "12/27", {}, boxes("12", "27") + '; "/" went into no box', {}),
            ("Card box 1", "4111 2222 3333 4444", {}, boxes("4111", "2222", "3333", "4444"), {}),
            ("Child age 1", "1234", {}, boxes("12", "34"), {"gage1": "12", "gage2": "34"}),
            # Harm cases: a text the named field takes whole, the focus moved on after its last key.
            ("Age of child 1", "12", {}, None, {"age1": "12"}),
            ("Age of child 1", "7", {"age2": "5"}, None, {"age1": "7", "age2": "5"}),
            ("Phone", "5551234567", {"altphone": "5550100"}, None, {"phone": "5551234567", "altphone": "5550100"}),
            ("Middle initial", "Q", {}, None, {"initial": "Q"}),
        ]
        run_cases(cases, ids, act_values)
        # A code in boxes with no length limit that the page moves on from
        # after each digit, named or not.
        reset({})
        r = act_values({"type": "input", "id": element("Code 1"), "value": "123456"})
        assert r["message"] == f"typed into {who('Code 1')}" + boxes("1", "2", "3", "4", "5", "6"), r
        assert code() == ["1", "2", "3", "4", "5", "6", "", "", "", ""], code()
        # The page moves the focus on to its button after the last box.
        reset({})
        r = act_values({"type": "input", "id": element("Key 1"), "value": "789"})
        assert r["message"] == f"typed into {who('Key 1')}" + boxes("7", "8", "9"), r
        assert ev("values('#keys input')") == ["7", "8", "9"]
        reset({})
        n = unnamed("#bare input")
        r = act_values({"type": "input", "id": n, "value": "2468"})
        assert r["status"] == "success" and r["message"].endswith(boxes("2", "4", "6", "8")), r
        assert code()[6:] == ["2", "4", "6", "8"], code()
        # In a shadow root.
        reset({})
        r = act_values({"type": "input", "id": element("Shadow age 1"), "value": "123"})
        assert r["message"] == split("Shadow age 1", "123", ("Shadow age 1", "12"), ("Shadow age 2", "3")), r
        r = act_values({"type": "input", "id": element("Shadow code 1"), "value": "123"})
        assert r["message"] == f"typed into {who('Shadow code 1')}" + boxes("1", "2", "3"), r
        assert ev("shadowValues()") == ["", "", "1", "2", "3", "", ""], ev("shadowValues()")
        # In frames of both kinds.
        for n in framed("Frame age 1"):
            r = act_values({"type": "input", "id": n, "value": "123"})
            start = (f'[{n}] (Frame age 1) did not take the text "123" as one value - the page moved it on into 2 '
                     f'boxes that are not one value ([{n}] (Frame age 1) took "12", [')
            end = '(Frame age 2) took "3"), so each holds its old text again; type into each alone'
            assert r["message"].startswith(start) and r["message"].endswith(end), r
        for n in named("Frame code 1"):
            r = act_values({"type": "input", "id": n, "value": "123"})
            assert r["message"] == f"typed into [{n}] (Frame code 1)" + boxes("1", "2", "3"), r
        want = ["", "", "1", "2", "3", "", "", "", ""]
        assert settle("Object.values(frames_state)", [want] * 2) == [want] * 2, ev("frames_state")
        print("ok")
    """)


def test_a_success_names_a_field_that_holds_the_text(run, frame_origins):
    boxes_page(run, frame_origins, """
        for notes in ("", "keep me"):
            reset({"notes": notes})
            r = act_values({"type": "input", "id": element("Name"), "value": "Ada Lovelace"})
            assert r == {"status": "error", "tool": "input", "message": lost("Name", "Notes")}, r
            assert ev("['name', 'notes'].map((i) => document.getElementById(i).value)") == ["", notes]
        # A page that hands the focus back to the field after each key it
        # carried into another field.
        reset({"summary": "keep me"})
        r = act_values({"type": "input", "id": element("Title"), "value": "Ada Lovelace"})
        assert r == {"status": "error", "tool": "input", "message": lost("Title", "Summary")}, r
        assert ev("['title', 'summary'].map((i) => document.getElementById(i).value)") == ["", "keep me"]
        # Into a password field that was hidden behind its placeholder.
        reset({"pw_hint": "Password", "memo": "keep me"})
        r = act_values({"type": "input", "id": element("Password"), "value": "Ada Lovelace"})
        assert r == {"status": "error", "tool": "input", "message": lost("Password", "Memo")}, r
        assert ev("['pw_hint', 'pw', 'memo'].map((i) => document.getElementById(i).value)") == \
            ["Password", "", "keep me"]
        r = act_values({"type": "input", "id": element("Shadow name"), "value": "Ada Lovelace"})
        assert r == {"status": "error", "tool": "input", "message": lost("Shadow name", "Shadow notes")}, r
        assert ev("shadowValues().slice(5)") == ["", ""], ev("shadowValues()")
        for n in framed("Frame name"):
            r = act_values({"type": "input", "id": n, "value": "Ada Lovelace"})
            assert r["message"] == f'[{n}] (Frame name) lost the focus to the text field "Frame notes" while the ' \\
                "text went in, so nothing was typed into it", r
        want = ["", "", "", "", "", "", "", "", ""]
        assert settle("Object.values(frames_state)", [want] * 2) == [want] * 2, ev("frames_state")
        print("ok")
    """)


def test_a_focus_move_after_the_last_key_is_no_lost_focus_and_enter_goes_nowhere_else(run, frame_origins):
    boxes_page(run, frame_origins, """
        for label, to in (("Where to", 'the link "Paris"'), ("Where from", "an element")):
            r = act_values({"type": "input", "id": element(label), "value": "Paris"})
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)}", r
            r = act_values({"type": "input", "id": element(label), "value": "Paris", "enter": True})
            assert r == {"status": "error", "tool": "input", "message": f"{who(label)} took the text, but the page "
                         f"moved the focus to {to} once it went in, so Enter was not pressed"}, r
            assert ev("[chosen, searched]") == [[], []], ev("[chosen, searched]")
            # Harm case: a text the page moves no focus for gets its Enter.
            r = act_values({"type": "input", "id": element(label), "value": "Pa", "enter": True})
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)} and pressed Enter", r
            assert ev("searched.splice(0)") == ["Pa"]
        for n in framed("Frame where to"):
            r = act_values({"type": "input", "id": n, "value": "Paris", "enter": True})
            assert r == {"status": "error", "tool": "input", "message": f'[{n}] (Frame where to) took the text, but the '
                         'page moved the focus to the link "Paris" once it went in, so Enter was not pressed'}, r
            r = act_values({"type": "input", "id": n, "value": "Pa", "enter": True})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame where to) and pressed Enter", r
        assert settle("Object.values(frames_sent)", [["Pa"]] * 2) == [["Pa"]] * 2, ev("frames_sent")
        print("ok")
    """)


def test_date_segments_are_read_back_together(run, frame_origins):
    boxes_page(run, frame_origins, """
        label = "month, Arrival date"
        went = (f' - the segments hold {who(label)} "03", {who("day, Arrival date")} "15", '
                f'{who("year, Arrival date")} "2027"')
        cases = [  # text, answer (None: success), what the page holds
            ("03/15/2027", None, "2027-03-15"),
            ("03", None, "2027-03-15"),
            # A part no segment took: the group is put back as it was.
            ("03/15/20x7", f'{who(label)} did not take the text "03/15/20x7" - it held "03/15/207", and its '
                           'segments were put back as they were', "2027-03-15"),
        ]
        for text, answer, held in cases:
            r = act_values({"type": "input", "id": element(label), "value": text})
            if answer is None:
                assert r["status"] == "success" and r["message"] == f"typed into {who(label)}" + went, (text, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": answer}, (text, r)
            assert ev("arrival.value") == held, (text, ev("arrival.value"))
        for n in framed("month, Frame date"):
            r = act_values({"type": "input", "id": n, "value": "03/15/2027"})
            assert r["status"] == "success" and r["message"].startswith(
                f"typed into [{n}] (month, Frame date) - the segments hold [{n}] (month, Frame date) "
                '"03", '), r
        print("ok")
    """)

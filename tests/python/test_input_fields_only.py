"""The input action writes only the field it names, against a real headless
Chromium. A page that moves the focus on once a field is full gets the rest
of the text in the next field only when that field is a box of the same
value (a code row of one character each, a date in a labelled group)
that was empty, or the row is typed anew from its first box; a
success that wrote several boxes says what each holds; otherwise every field
the text went into holds its old text again and the answer says where the
focus went. A widget whose press hands the focus to a visible
field elsewhere gets nothing typed; an editor's unseen text area, or one at
the widget's own place, takes the text when the widget shows it. In the
page, a shadow root and frames of both kinds."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


def on_page(run, frame_origins, page, code):
    scenario(run, frame_origins, f'import re\nopen_page(PAGES + {page})\ns.set_cursor(False)\n'
             'who = lambda label: f"[{element(label)}] ({label})"\n'
             'def boxes(*vs):\n    return " - the text went into %d boxes: " % len(vs) + ", ".join(\'"%s"\' % v for v in vs)\n'
             '# The answer with the boxes named only by what they hold.\n'
             'def act_values(a):\n'
             '    r = act(a)\n'
             '    if "message" in r and " boxes" in r["message"]:\n'
             '        r["message"] = re.sub(r\'(?<=[(:,] )\\[\\d+\\] \\([^)]*\\) (?=")\', "", r["message"])\n'
             '    return r\n'
             'def lost(label, to):\n'
             '    return f\'{who(label)} lost the focus to the text field "{to}" while the text went in, so nothing was typed into it\'\n'
             'def split(label, text, *took):\n'
             '    # The refusal of boxes that are not one value: (label, what it took) each.\n'
             '    boxes = ", ".join(f\'{who(l)} took "{v}"\' for l, v in took)\n'
             '    return (f\'{who(label)} did not take the text "{text}" as one value - the page moved it on into \'\n'
             '            f"{len(took)} boxes that are not one value ({boxes}), so each holds its old text again; "\n'
             '            "type into each alone")\n'
             'def refused(label, text, held):\n'
             '    return f\'{who(label)} did not take the text "{text}" - it holds "{held}" now\'\n'
             + textwrap.dedent(code))


ALL = "'input'"


def test_text_goes_on_only_into_empty_boxes_of_the_same_value(run, frame_origins):
    framed = '"/nf_fields.html?frame=nf_fields_frame.html&same=.&site=" + FR["site"] + "&origin=" + FR["origin"]'
    on_page(run, frame_origins, framed, """
        # The separators of a date typed into three boxes, which no box took.
        SLASHES = '; "/", "/" went into no box'
        ids = ev("Array.from(document.querySelectorAll('input')).map((f) => f.id)")
        cases = [  # label, text, fields set before (id: value), answer (None: success), fields changed after
            ("ZIP code", "123456789", {}, split("ZIP code", "123456789", ("ZIP code", "12345"), ("Phone", "6789")), {}),
            ("ZIP code", "123456789", {"phone": "555-0100", "zip": "10001"}, lost("ZIP code", "Phone"), {}),
            ("Card number", "4111111111111111123", {},
             split("Card number", "4111111111111111123", ("Card number", "4111111111111111"), ("Expiry", "123")), {}),
            ("Security code", "1234", {"expiry2": "12/29"}, lost("Security code", "Card expiry"), {}),
            ("First name", "Alexandra Smith", {},
             split("First name", "Alexandra Smith", ("First name", "Alexandr"), ("Last name", "a Smith")), {}),
            ("State", "California", {}, split("State", "California", ("State", "Ca"), ("Country", "li")), {}),
            ("Age", "1234", {}, split("Age", "1234", ("Age", "123"), ("Height in cm", "4")), {}),
            # A date and a code in boxes, typed as a keyboard user types them.
            ("Day", "15/03/1990", {}, boxes("15", "03", "1990") + SLASHES, {"dd": "15", "mm": "03", "yyyy": "1990"}),
            ("Day", "15031990", {}, boxes("15", "03", "1990"), {"dd": "15", "mm": "03", "yyyy": "1990"}),
            # Boxes that held a date before: the next box held a value.
            ("Day", "15/03/1990", {"dd": "07", "mm": "07", "yyyy": "1985"}, lost("Day", "Month"),
             {"dd": "07", "mm": "07", "yyyy": "1985"}),
            ("Code 1", "1234", {}, boxes("1", "2", "3", "4"), {"": ["1", "2", "3", "4"]}),
            ("Code 1", "12345", {},
             split("Code 1", "12345", *zip(["Code 1", "Code 2", "Code 3", "Code 4", "Remember device"], "12345")), {}),
            ("Code 3", "34", {"": ["", "", "", "9"]}, lost("Code 3", "Code 4"), {"": ["", "", "", "9"]}),
            # Boxes of one length limit named alike but for a number, with no
            # group name: the page moving on from each as it fills makes them one value.
            ("Card box 1", "4111 2222 3333 4444", {}, boxes("4111", "2222", "3333", "4444"),
             {"": ["", "", "", "", "4111", "2222", "3333", "4444"]}),
        ]
        for label, text, before, answer, changed in cases:
            fresh = {i: "" for i in ids if i}
            fresh.update({k: v for k, v in before.items() if k})
            unnamed = before.get("", [])
            ev("(() => { const all = Array.from(document.querySelectorAll('input')); let u = 0; const un = %s;"
               " for (const f of all) { if (f.id) f.value = %s[f.id] || ''; else f.value = un[u++] || ''; }"
               " document.activeElement.blur(); })()" % (unnamed, fresh))
            r = act_values({"type": "input", "id": element(label), "value": text})
            want = ({"status": "success", "tool": "input", "id": element(label), "value": text, "enter": False,
                     "message": f"typed into {who(label)}" + answer} if answer.startswith(" - ")
                    else {"status": "error", "tool": "input", "message": answer})
            assert r == want, (label, text, r)
            after = ev("Object.fromEntries(Array.from(document.querySelectorAll('input[id]')).map((f) => [f.id, f.value]))")
            expect = dict(fresh)
            expect.update({k: v for k, v in changed.items() if k})
            assert after == expect, (label, text, after)
            unnamed_after = ev("Array.from(document.querySelectorAll('input:not([id])')).map((f) => f.value)")
            want_unnamed = (unnamed + [""] * 8)[:8]
            for i, v in enumerate(changed.get("", [])):
                if v or i < len(unnamed):
                    want_unnamed[i] = v
            assert unnamed_after == want_unnamed, (label, text, unnamed_after)
        # In a shadow root.
        r = act_values({"type": "input", "id": element("Shadow ZIP"), "value": "123456789"})
        assert r["message"] == split("Shadow ZIP", "123456789", ("Shadow ZIP", "12345"), ("Shadow phone", "6789")), r
        r = act_values({"type": "input", "id": element("Shadow code 1"), "value": "123"})
        assert r["message"] == f"typed into {who('Shadow code 1')}" + boxes("1", "2", "3"), r
        assert ev("shadowValues()") == ["", "", "1", "2", "3"]
        # In frames of both kinds.
        for _ in range(100):
            if len(named("Frame ZIP")) == 3:
                break
            time.sleep(0.05)
            s.scan_elements()
        for n in named("Frame ZIP"):
            r = act_values({"type": "input", "id": n, "value": "123456789"})
            assert r["message"].startswith(f'[{n}] (Frame ZIP) did not take the text "123456789" as one value - the '
                                           f'page moved it on into 2 boxes that are not one value ([{n}] (Frame ZIP) '
                                           'took "12345", ') and r["message"].endswith(
                'took "6789"), so each holds its old text again; type into each alone'), r
        for n in named("Frame day"):
            r = act_values({"type": "input", "id": n, "value": "15/03/1990"})
            assert r["message"] == f"typed into [{n}] (Frame day)" + boxes("15", "03", "1990") + SLASHES, r
        want = ["", "", "15", "03", "1990"]
        assert settle("Object.values(frames_state)", [want] * 3) == [want] * 3, ev("frames_state")
        print("ok")
    """)


def test_a_widget_types_only_into_a_field_at_its_place_or_unseen(run, frame_origins):
    framed = '"/nf_focus.html?same=.&site=" + FR["site"] + "&origin=" + FR["origin"]'
    on_page(run, frame_origins, framed, """
        handed = lambda label, to: f"{who(label)} handed the focus to {to}, so nothing was typed"
        went = lambda label, to: f"typed into {who(label)} - the text went into {to} that its press focused"
        read = lambda: ev("({search: search.value, review: review.textContent, comment: comment.textContent,"
                          " overlay: overlay.textContent, ghost: ghost.textContent, ghost_sink: ghost_sink.value,"
                          " side: side.textContent, display_field: display_field.value, fading: fading.textContent, fading_sink: fading_sink.value,"
                          " shadow: texts(shadow)})")
        before = read()
        cases = [  # label, text, answer (starts with " - ": success), what changed
            ("Review text", "Great fit", handed("Review text", 'the text field "Search the shop"'), {}),
            ("Shadow review", "Great fit", handed("Shadow review", 'the text field "Shadow search"'), {}),
            ("Comment box", "Nice shop", went("Comment box", 'the text area "Comment input"'),
             {"comment": "Nice shop"}),
            ("Overlay note", "On top", went("Overlay note", 'the text area "Overlay input"'), {"overlay": "On top"}),
            ("Ghost note", "boo", refused("Ghost note", "boo", ""), {"ghost_sink": "boo"}),
            ("Side note", "aside", went("Side note", 'the text area "Side input"'), {"side": "aside"}),
            ("Display name", "Grace", went("Display name", 'the text field "Name field"'), {"display_field": "Grace"}),
            ("Fading note", "hi", refused("Fading note", "hi", ""), {"fading_sink": "hi"}),
        ]
        for label, text, answer, changed in cases:
            r = act_values({"type": "input", "id": element(label), "value": text})
            assert r["message"] == answer and r["status"] == ("success" if answer.startswith("typed") else "error"), \\
                (label, r)
            before.update(changed)
            assert read() == before, (label, read())
        # In frames of both kinds.
        for _ in range(100):
            if len(named("Frame review")) == 3:
                break
            time.sleep(0.05)
            s.scan_elements()
        for n in named("Frame review"):
            r = act_values({"type": "input", "id": n, "value": "Great fit"})
            assert r["message"] == f'[{n}] (Frame review) handed the focus to the text field "Frame search", ' \\
                "so nothing was typed", r
        for n in named("Frame notes"):
            r = act_values({"type": "input", "id": n, "value": "Nice shop"})
            assert r["message"] == f'typed into [{n}] (Frame notes) - the text went into the text area ' \\
                '"Frame notes input" that its press focused', r
        # A review box whose press focuses the search box of a frame.
        r = act_values({"type": "input", "id": element("Framed review"), "value": "Great fit"})
        assert r["message"] == handed("Framed review", 'the text field "Frame search"'), r
        want = ["", "", "Nice shop", "Nice shop"]
        assert settle("Object.values(frames_state)", [want] * 3) == [want] * 3, ev("frames_state")
        print("ok")
    """)

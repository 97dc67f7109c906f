"""The input action's keys stay in the field it names, against a real
headless Chromium: where the page moves the focus by script as the text goes
in (a payment form, a ZIP code, a "/" key that focuses the search box), the
rest of the text goes on only into an empty box of one split value (a code
under one group name, boxes whose autocomplete tokens name the parts of
one phone number); anywhere else the keys are held back, every field the
text went into holds its old text again and the answer says where the focus
went, also when the focus went into a frame or a sibling frame, onto
another field drawn in the field's place, or into another code's boxes. A
field the page draws anew on every key (or hands over to a twin in its
place) takes the rest of the text, is read back, and gets the Enter; a
suggestion list that hands typed characters back to its field keeps them
there. In the page, a shadow root and frames of both kinds."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_keys_stay_in_the_named_field_or_its_boxes(run, frame_origins):
    framed = '"/nf_moves.html?same=.&site=" + FR["site"]'
    on_page(run, frame_origins, framed, """
        lost = lambda label, to: f"{who(label)} lost the focus to {to} while the text went in, so nothing was typed into it"
        field = lambda name: f'the text field "{name}"'
        ids = ev("Array.from(document.querySelectorAll('input[id]')).map((f) => f.id)")
        cases = [  # label, text, fields set before, answer (" - ...": success), fields after
            ("Expiry MM/YY", "12/2027", {}, lost("Expiry MM/YY", field("CVC")), {}),
            ("State", "California", {}, lost("State", field("ZIP")), {}),
            ("ZIP", "941056789", {}, lost("ZIP", field("Phone")), {}),
            ("ZIP", "941056789", {"phone": "555-0100", "zip": "10001"}, lost("ZIP", field("Phone")), {}),
            ("Note", "a/b", {"note": "old"}, lost("Note", field("Search")), {}),
            ("Adults", "123", {"children": "1"}, lost("Adults", field("Children")), {}),
            ("Adults", "123", {"adults": "4", "children": "1"}, lost("Adults", field("Children")), {}),
            ("Home phone", "55512345679", {}, lost("Home phone", field("Work phone")), {}),
            # Harm cases: the text that fits stays a success.
            ("Home phone", "5551234567", {}, "", {"home": "5551234567"}),
            ("Expiry MM/YY", "12/27", {}, "", {"expiry": "12/27"}),
            ("ZIP", "94105", {"phone": "555-0100"}, "", {"zip": "94105"}),
            ("State", "CA", {}, "", {"state": "CA"}),
            ("Adults", "2", {"children": "1"}, "", {"adults": "2"}),
            ("Note", "plain note", {}, "", {"note": "plain note"}),
        ]
        for label, text, before, answer, changed in cases:
            fresh = {i: "" for i in ids}
            fresh.update(before)
            ev("(() => { const v = %s; for (const f of document.querySelectorAll('input[id]')) f.value = v[f.id] || '';"
               " if (document.activeElement) document.activeElement.blur(); })()" % fresh)
            r = act_values({"type": "input", "id": element(label), "value": text})
            want = ({"status": "error", "tool": "input", "message": answer} if " lost the focus" in answer else
                    {"status": "success", "tool": "input", "id": element(label), "value": text, "enter": False,
                     "message": f"typed into {who(label)}" + answer})
            assert r == want, (label, text, r)
            after = ev("Object.fromEntries(Array.from(document.querySelectorAll('input[id]')).map((f) => [f.id, f.value]))")
            expect = dict(fresh)
            expect.update(changed)
            assert after == expect, (label, text, after)
        # A code in six boxes under one group name, the page moving the focus
        # on at each digit: the note lists the six boxes and no other.
        r = act_values({"type": "input", "id": element("Digit 1 of 6"), "value": "123456"})
        assert r["message"] == f"typed into {who('Digit 1 of 6')}" + boxes("1", "2", "3", "4", "5", "6"), r
        assert ev("values('.code input')") == ["1", "2", "3", "4", "5", "6", "", "", "", ""]
        # The code typed again over the old one from its first box, or from a
        # later box: the text stops at a box that holds a digit.
        r = act_values({"type": "input", "id": element("Digit 1 of 6"), "value": "987654"})
        assert r["message"] == lost("Digit 1 of 6", field("Digit 2 of 6")), r
        r = act_values({"type": "input", "id": element("Digit 3 of 6"), "value": "12"})
        assert r["message"] == lost("Digit 3 of 6", field("Digit 4 of 6")), r
        assert ev("values('.code input')") == ["1", "2", "3", "4", "5", "6", "", "", "", ""]
        # Code boxes with other boxes between them in the page's order: only
        # the boxes written are listed.
        r = act_values({"type": "input", "id": element("Login digit 1"), "value": "123"})
        assert r["message"] == f"typed into {who('Login digit 1')}" + boxes("1", "2", "3"), r
        assert ev("values('#grid input')") == ["1", "", "", "2", "", "", "3"]
        # A phone number whose boxes' autocomplete tokens name the parts of
        # one value; a card number in four boxes the page moves on from as
        # each fills is one value too.
        r = act_values({"type": "input", "id": element("Card part 1"), "value": "4111 2222 3333 4444"})
        assert r["message"] == f"typed into {who('Card part 1')}" + boxes("4111", "2222", "3333", "4444"), r
        assert ev("values('input[autocomplete=cc-number]')") == ["4111", "2222", "3333", "4444"]
        r = act_values({"type": "input", "id": element("Area code"), "value": "5551234567"})
        assert r["message"] == f"typed into {who('Area code')}" + boxes("555", "123", "4567"), r
        # In a shadow root.
        r = act_values({"type": "input", "id": element("Shadow state"), "value": "California"})
        assert r["message"] == lost("Shadow state", field("Shadow ZIP")), r
        r = act_values({"type": "input", "id": element("Shadow code 1"), "value": "123"})
        assert r["message"] == f"typed into {who('Shadow code 1')}" + boxes("1", "2", "3"), r
        assert ev("shadowValues()") == ["", "", "1", "2", "3"]
        # In frames of both kinds.
        for _ in range(100):
            if len(named("Frame expiry")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        for n in named("Frame expiry"):
            r = act_values({"type": "input", "id": n, "value": "12/2027"})
            assert r["message"] == f'[{n}] (Frame expiry) lost the focus to the text field "Frame CVC" while the ' \\
                "text went in, so nothing was typed into it", r
        for n in named("Frame code 1"):
            r = act_values({"type": "input", "id": n, "value": "123"})
            assert r["message"] == f"typed into [{n}] (Frame code 1)" + boxes("1", "2", "3"), r
        want = ["", "", "1", "2", "3"]
        assert settle("Object.values(frames_state)", [want] * 2) == [want] * 2, ev("frames_state")
        print("ok")
    """)


def test_a_field_drawn_anew_on_every_key_takes_the_text_and_the_enter(run, frame_origins):
    on_page(run, frame_origins, '"/nf_moves.html"', """
        shown = {"Find a product": "finderValues()[0]", "Shadow finder": "finderValues()[1]"}
        for label, read in shown.items():
            for enter in (False, True):
                ev("drawFinder(); sent.length = 0")
                r = act_values({"type": "input", "id": element(label), "value": "steel", "enter": enter})
                assert r["status"] == "success", r
                assert r["message"] == f"typed into {who(label)}" + (" and pressed Enter" if enter else ""), r
                assert ev(read) == "steel"
                assert ev("sent") == (["steel"] if enter else [])
        print("ok")
    """)


def test_keys_are_held_back_wherever_the_focus_goes(run, frame_origins):
    page = '"/nf_moves_away.html?same=.&site=" + FR["site"]'
    on_page(run, frame_origins, page, """
        lost = lambda label, to: f"{who(label)} lost the focus to {to} while the text went in, so nothing was typed into it"
        cases = [  # label, answer
            # Into a field of a frame the page's scripts reach.
            ("Order note", lost("Order note", 'the text field "Framed note"')),
            # Onto a suggestion with no name of its own.
            ("Suggest city", lost("Suggest city", "an element")),
            ("Nickname", lost("Nickname", 'the checkbox "Remember me"')),
            # Onto another field drawn in its place.
            ("Sign-in email", lost("Sign-in email", 'the text field "Sign-in password"')),
            # Into the boxes of another code.
            ("Email digit 1", lost("Email digit 1", 'the text field "Phone digit 1"')),
            # Onto a copy of the field drawn further along: neither holds the text.
            ("Quick find", lost("Quick find", 'the text field "Quick find"')),
        ]
        for label, answer in cases:
            r = act_values({"type": "input", "id": element(label), "value": "abcdef"})
            assert r == {"status": "error", "tool": "input", "message": answer}, (label, r)
            assert ev("values()") == ["", "", "", "", "", "", ""], (label, ev("values()"))
        # An option that hands the typed characters back to the field.
        r = act_values({"type": "input", "id": element("Suggest town"), "value": "abcdef"})
        assert r["message"] == f"typed into {who('Suggest town')}", r
        assert ev("town.value") == "abcdef"
        # Boxes named by ordinals; a field that hands over to its twin in its place.
        r = act_values({"type": "input", "id": element("First digit"), "value": "123"})
        assert r["message"] == f"typed into {who('First digit')}" + boxes("1", "2", "3"), r
        r = act_values({"type": "input", "id": element("Twin field"), "value": "abcdef"})
        assert r["message"] == f"typed into {who('Twin field')}", r
        assert ev("[twin1.value, twin2.value]") == ["abc", "abcdef"]
        # The code that fits its boxes.
        r = act_values({"type": "input", "id": element("Email digit 1"), "value": "123"})
        assert r["message"] == f"typed into {who('Email digit 1')}" + boxes("1", "2", "3"), r
        assert ev("values()")[5] == "123"
        # A card number in a frame whose script moves the focus on into the
        # expiry's frame beside it (of the page's origin, or another site's).
        for _ in range(100):
            if len(named("Frame card")) == 2 and len(ev("Object.keys(frames_state)")) == 4:
                break
            time.sleep(0.05)
            s.scan_elements()
        for n in named("Frame card"):
            r = act_values({"type": "input", "id": n, "value": "4111222233334444"})
            assert r["message"] == f'[{n}] (Frame card) lost the focus to the text field "Frame expiry" while the ' \\
                "text went in, so nothing was typed into it", r
        want = {k: [""] for k in ("same card", "same expiry", "site card", "site expiry")}
        assert settle("frames_state", want) == want, ev("frames_state")
        # A field drawn anew at its place in the page as the page scrolls
        # back under it takes the text.
        ev("scrollTo(0, document.documentElement.scrollHeight)")
        s.scan_elements()
        r = act_values({"type": "input", "id": element("Filter rows"), "value": "steel"})
        assert r["message"] == f"typed into {who('Filter rows')}", r
        assert ev("document.querySelector('#filter input').value") == "steel"
        print("ok")
    """)

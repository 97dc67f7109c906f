"""The input action's read-back against a real headless Chromium: a field
that holds the text exactly, or that the page formatted while keeping every
character of the text in order, took it; a field that changed the text's
meaning (dropped a sign, a point, a separator), that refused the insert, or
that kept its old text beside the new one did not, and the error says what
it holds. The rule holds in the page, in a closed shadow root and in frames
of both kinds (another origin of the same site, another site). A named
element that is no field is pressed first, and the text follows the focus
its press gave."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


def on_page(run, frame_origins, page, code):
    """`code` on the page `page` (an expression of the scenario) gives, the
    cursor off, with who(label): "[n] (label)"."""
    scenario(run, frame_origins, f'open_page(PAGES + {page})\ns.set_cursor(False)\n'
             'who = lambda label: f"[{element(label)}] ({label})"\n' + textwrap.dedent(code))


def test_changed_meaning_fails_and_formatting_succeeds(run, frame_origins):
    framed = '"/typed_meaning.html?frame=typed_meaning_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"]'
    on_page(run, frame_origins, framed, """
        for _ in range(100):
            if len(named("Frame digits")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        cases = [  # label, text, what the field holds after, whether that is a success
            ("Digits only", "-5", "5", False),
            ("Digits only", "12.50", "1250", False),
            ("Date dd/mm/yyyy", "2027-03-15", "20/27/0315", False),
            ("Handle", "ada.lovelace@example.org", "adalovelaceexampleorg", False),
            ("Frozen", "HELLO", "hello", False),
            ("Plate", "ab 12", "AB-12", False),
            ("Price", "100", "USD 100", True),
            ("Amount", "1000", "$1,000.00", True),
            # A country code the page puts before a number given without one.
            ("Mobile", "5551234567", "+1 (555) 123-4567", True),
            ("Website", "example.org", "https://example.org", True),
            ("Digits only", "42", "42", True),
        ]
        for label, text, after, ok in cases:
            r = act({"type": "input", "id": element(label), "value": text})
            if not ok:
                want = f'{who(label)} did not take the text "{text}" - it holds "{after}" now'
                assert r == {"status": "error", "tool": "input", "message": want}, (label, text, r)
            else:
                said = f"typed into {who(label)}" + ("" if after == text else f' - the page made it "{after}"')
                assert r["status"] == "success" and r["message"] == said, (label, text, r)
            assert ev(f"document.querySelector('[aria-label=\\"{label}\\"]').value") == after, (label, text)
        # With Enter the note follows the Enter suffix.
        r = act({"type": "input", "id": element("Price"), "value": "7", "enter": True})
        assert r["message"] == f'typed into {who("Price")} and pressed Enter - the page made it "USD 7"', r
        # The same in frames of each kind.
        for n in named("Frame digits"):
            r = act({"type": "input", "id": n, "value": "-5"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame digits) did not take the text "-5" - it holds "5" now'}, r
        for n in named("Frame price"):
            r = act({"type": "input", "id": n, "value": "100"})
            assert r["status"] == "success" and r["message"] == \\
                f'typed into [{n}] (Frame price) - the page made it "USD 100"', r
        assert settle("Object.values(frames_state).map(f => f.price)", ["USD 100", "USD 100"]) == \\
            ["USD 100", "USD 100"], ev("frames_state")
        print("ok")
    """)


def test_text_follows_the_focus_and_replaces_the_old_text(run, frame_origins):
    on_page(run, frame_origins, '"/typed_meaning.html"', """
        # The input inside a custom element's closed shadow root.
        for text in ("ada", "grace"):
            r = act({"type": "input", "id": element("Nickname"), "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into {who('Nickname')}", r
            assert ev("nickInput.value") == text
        # An editor whose press focuses a hidden text area outside it.
        r = act({"type": "input", "id": element("Notepad"), "value": "hello pad"})
        assert r["status"] == "success" and r["message"] == \\
            f'typed into {who("Notepad")} - the text went into the text area "Notepad sink" that its press focused', r
        assert ev("pad.textContent") == "hello pad"
        # An editor that selects its whole text on its own select-all key
        # (one that keeps its old text is said to: test_input_readback).
        open_page(PAGES + "/typed_widgets.html")
        r = act({"type": "input", "id": element("Smart editor"), "value": "new"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Smart editor')}", r
        assert ev("smart_text.textContent") == "new"
        print("ok")
    """)


def test_read_again_once_the_page_settled(run, frame_origins):
    on_page(run, frame_origins, '"/typed_late.html"', """
        cases = [  # label, text, enter, error (None: success)
            ("Undone box", "true", False, "the checkbox {who} did not stay checked"),
            ("Undone field", "abc", False, '{who} did not take the text "abc" - it holds "" now'),
            ("Search", "shoes", True, None),
            ("Kept field", "kept", False, None),
        ]
        for label, text, enter, error in cases:
            r = act({"type": "input", "id": element(label), "value": text, "enter": enter})
            if error is None:
                assert r["status"] == "success", (label, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": error.format(who=who(label))}, (label, r)
        assert ev("searched") == ["shoes"]
        print("ok")
    """)


def test_code_boxes_and_split_fields_take_the_whole_text(run, frame_origins):
    on_page(run, frame_origins, '"/typed_boxes.html"', """
        cases = [  # first box, text, row, its boxes after
            ("Code digit 1", "123456", "otp", ["1", "2", "3", "4", "5", "6"]),
            # Keys insert one digit at a time, which this row spreads no further.
            ("Spread digit 1", "654321", "spread", ["654321", "", "", "", "", ""]),
            ("Card part 1", "4111222233334444", "card", ["4111", "2222", "3333", "4444"]),
        ]
        # Each box as the scan names it, with what it holds.
        boxes = lambda vs, first: f" - the text went into {len(vs)} boxes: " + ", ".join(
            f'{who(first[:-1] + str(i + 1))} "{v}"' for i, v in enumerate(vs))
        for label, text, row, after in cases:
            r = act({"type": "input", "id": element(label), "value": text})
            note = boxes(after, label) if sum(1 for v in after if v) > 1 else ""
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)}" + note, (label, r)
            assert ev(f"values('{row}')") == after, (label, ev(f"values('{row}')"))
        # Spaces between the groups stay out of the boxes; what each holds is said.
        ev("document.querySelectorAll('#card input').forEach((f) => { f.value = ''; })")
        r = act({"type": "input", "id": element("Card part 1"), "value": "5500 0000 1111 2222"})
        assert r["status"] == "success" and r["message"] == \
            f'typed into {who("Card part 1")}' + boxes(["5500", "0000", "1111", "2222"], "Card part 1"), r
        assert ev("values('card')") == ["5500", "0000", "1111", "2222"]
        assert ev("document.getElementById('after').value") == ""
        print("ok")
    """)

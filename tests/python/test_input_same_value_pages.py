"""The input action's verdict on fields whose pages change what a value
looks like, against a headless Chromium: a country code typed is dropped
only by a field that shows that same code beside it, and one the page adds
to a number given without one keeps the number; a currency changed, digit
groups joined, an amount put in brackets and closers added after the text
are another value; typographic quotes are the same text, and an editable
area laid out inline with its white space kept holds lines it shows with
one more line break. Fields sit in the page, in a shadow root and in frames
of both kinds."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


# Types each of `cases` (label, text, what the field holds after, whether
# that is a success, the field's id) and checks the answer and the field.
CHECK_CASES = """
        for label, text, after, ok, field in cases:
            r = act({"type": "input", "id": element(label), "value": text})
            if not ok:
                want = f'{who(label)} did not take the text {json.dumps(text)} - it holds {json.dumps(after, ensure_ascii=False)} now'
                assert r == {"status": "error", "tool": "input", "message": want}, (label, text, r)
            else:
                said = f"typed into {who(label)}" + ("" if after == text else
                                                     f" - the page made it {json.dumps(after, ensure_ascii=False)}")
                assert r["status"] == "success" and r["message"] == said, (label, text, r)
            assert ev(f"document.getElementById('{field}').value") == after, (label, text)
"""


def on_page(run, frame_origins, code):
    page = '"/sv_values.html?frame=sv_values_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"]'
    scenario(run, frame_origins, f'open_page(PAGES + {page})\ns.set_cursor(False)\n'
             'who = lambda label: f"[{element(label)}] ({label})"\n' + textwrap.dedent(code))


def test_a_changed_value_fails_and_the_same_value_succeeds(run, frame_origins):
    on_page(run, frame_origins, """
        for _ in range(100):
            if len(named("Frame euros")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        cases = [  # label, text, what the field holds after, whether that is a success, read
            # A country code dropped by a field that shows another, or none.
            ("Phone +1", "+44 20 7946 0958", "(207) 946-0958", False, "us_fixed"),
            ("US phone", "+44 20 7946 0958", "(207) 946-0958", False, "us_only"),
            ("US phone", "+1 555 123 4567", "(555) 123-4567", False, "us_only"),
            # The same code shown beside the field; no code typed.
            ("Phone +1", "+1 555 123 4567", "(555) 123-4567", True, "us_fixed"),
            ("US phone", "5551234567", "(555) 123-4567", True, "us_only"),
            # A code the page adds to a number given without one.
            ("Mobile", "5551234567", "+1 (555) 123-4567", True, "with_code"),
            # Another currency; the same one, or one the page adds.
            ("Amount in euros", "$100", "100 €", False, "euros"),
            ("Amount in euros", "100", "100 €", True, "euros"),
            ("Amount in dollars", "$100", "$100", True, "dollars"),
            # Digit groups joined, or a long number without its spaces.
            ("Digits only", "18-25", "1825", False, "digits"),
            ("Digits only", "1/2", "12", False, "digits"),
            ("Digits only", "1.2.3", "123", False, "digits"),
            ("Digits only", "1,000", "1000", True, "digits"),
            ("Digits only", "4111 1111 1111 1111", "4111111111111111", True, "digits"),
            # An amount in brackets is a negative one.
            ("Debit", "5", "(5.00)", False, "ledger"),
            # Closers added after the text.
            ("Payload", '{"a": [1, 2]}', '{"a": [1, 2]}]""}', False, "json"),
            # Typographic quotes are the same text.
            ("Status line", "it's done", "it\u2019s done", True, "smart"),
        ]
    """ + CHECK_CASES + """
        # In a shadow root.
        r = act({"type": "input", "id": element("Shadow status"), "value": 'say "hi"'})
        assert r["status"] == "success" and r["message"] == \\
            f'typed into {who("Shadow status")} - the page made it "say \u201chi\u201d"', r
        # The same in frames of each kind.
        for n in named("Frame phone +1"):
            r = act({"type": "input", "id": n, "value": "+1 555 123 4567"})
            assert r["status"] == "success" and r["message"] == \\
                f'typed into [{n}] (Frame phone +1) - the page made it "(555) 123-4567"', r
        for n in named("Frame US phone"):
            r = act({"type": "input", "id": n, "value": "+44 20 7946 0958"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame US phone) did not take the text "+44 20 7946 0958" - it holds "(207) 946-0958" now'}, r
        for n in named("Frame euros"):
            r = act({"type": "input", "id": n, "value": "$100"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame euros) did not take the text "$100" - it holds "100 €" now'}, r
        want = [["(555) 123-4567", "(207) 946-0958", "100 €"]] * 2
        read = "Object.values(frames_state).map(f => [f.us_fixed, f.us_only, f.euros])"
        assert settle(read, want) == want, ev("frames_state")
        print("ok")
    """)


def test_lines_an_inline_editable_area_shows_with_one_more_break(run, frame_origins):
    on_page(run, frame_origins, """
        r = act({"type": "input", "id": element("Delivery note"), "value": "first\\nsecond"})
        assert r == {"status": "success", "tool": "input", "id": element("Delivery note"), "value": "first\\nsecond",
                     "enter": False, "message": f"typed into {who('Delivery note')}"}, r
        assert ev("document.getElementById('note').innerText") == "first\\nsecond\\n"
        # A text area the page ends with a line break of its own holds more.
        r = act({"type": "input", "id": element("Padded note"), "value": "first\\nsecond"})
        assert r == {"status": "error", "tool": "input", "message":
                     f'{who("Padded note")} did not take the text "first\\\\nsecond" - it holds "first\\\\nsecond\\\\n" now'}, r
        print("ok")
    """)

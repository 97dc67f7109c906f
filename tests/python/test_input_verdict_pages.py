"""The input action's verdict on real fields, against a headless Chromium:
a field that keeps what the text means while formatting it (separators
added, changed or moved, an affix, decimal zeros) took it; a field whose
value differs (a digit joined to the typed ones, a sign lost or added,
digit groups joined, the text repeated, a password field holding anything
but the exact text) did not, and the error says what it holds. Fields sit
in the page, in a shadow root and in frames of both kinds. Long texts are
compared whole, and no answer quotes more than the start of a text."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


def on_page(run, frame_origins, code):
    page = '"/vd_verdict.html?frame=vd_verdict_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"]'
    scenario(run, frame_origins, f'open_page(PAGES + {page})\ns.set_cursor(False)\n'
             'who = lambda label: f"[{element(label)}] ({label})"\n'
             'HIDDEN = "other text now (a password field\'s text is not shown)"\n' + textwrap.dedent(code))


def test_formatting_succeeds_and_a_changed_value_fails(run, frame_origins):
    on_page(run, frame_origins, """
        for _ in range(100):
            if len(named("Frame password")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        cases = [  # label, text, what the field holds after, whether that is a success, read
            ("Lucky number", "5", "15", False, "lucky_host.shadowRoot.getElementById('lucky').value"),
            ("Tally", "12", "120", False, None),
            ("Echo", "abc", "abcabc", False, None),
            ("Signer", "5", "-5", False, None),
            ("Digits only", "-5", "5", False, None),
            ("Digits only", "12.50", "1250", False, None),
            ("Digits only", "0.5", "05", False, None),
            ("Shouting password", "hunter2", "HUNTER2", False, None),
            ("Amount", "1000", "1,000", True, None),
            ("Card number", "4111-1111-1111-1111", "4111 1111 1111 1111", True, None),
            ("Date", "15.03.2027", "15/03/2027", True, None),
            ("Phone", "555-123-4567", "(555) 123-4567", True, None),
            ("Total", "20", "20.00", True, None),
            ("Weight", "5", "5 kg", True, None),
            ("Digits only", "42", "42", True, None),
            ("City", "new", "new york", False, None),
            ("Mobile", "5551234567", "+1 (555) 123-4567", True, None),
            ("Money", "100", "$100", True, None),
            # Marks between and around words, digits and words beside the text.
            ("Comparison", "price > 100", "price < 100", False, None),
            ("Email", "ada@example.com", "ada example.com", False, None),
            ("Formula", "=SUM(A1:A3)", "=SUM(A1:A3))", False, None),
            ("Thousands", "10", "10 000", False, None),
            ("Town", "Paris", "Paris, Texas", False, None),
            ("Digits only", "+44", "44", False, None),
            # A number part padded, an hour written out, decimal zeros
            # dropped, a country code the field fixes and shows beside it.
            ("Expiry", "8/29", "08/29", True, None),
            ("Start time", "9", "09:00", True, None),
            ("Price", "20.00", "20", True, None),
            ("US phone", "+1 555 123 4567", "(555) 123-4567", True, None),
            # A country code the page adds to a number given without one.
            ("Intl phone", "2025550123", "+44 202 555 0123", True, None),
            # Date parts padded and digits of another script keep the
            # value; a sum's sign or the space between words taken out
            # does not.
            ("ISO date", "2024-1-5", "2024-01-05", True, None),
            ("Arabic amount", "1234", "\u0661\u066c\u0662\u0663\u0664", True, None),
            ("Digits only", "2+2", "22", False, None),
            ("User name", "ada lovelace", "adalovelace", False, None),
        ]
        for label, text, after, ok, read in cases:
            r = act({"type": "input", "id": element(label), "value": text})
            if not ok:
                held = HIDDEN if "password" in label else f'"{after}" now'
                want = f'{who(label)} did not take the text "{text}" - it holds {held}'
                assert r == {"status": "error", "tool": "input", "message": want}, (label, text, r)
            else:
                said = f"typed into {who(label)}" + ("" if after == text else f' - the page made it "{after}"')
                assert r["status"] == "success" and r["message"] == said, (label, text, r)
            read = read or f"document.querySelector('[aria-label=\\"{label}\\"]').value"
            assert ev(read) == after, (label, text, ev(read))
        # The same in frames of each kind.
        for n in named("Frame lucky"):
            r = act({"type": "input", "id": n, "value": "5"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame lucky) did not take the text "5" - it holds "15" now'}, r
        for n in named("Frame card"):
            r = act({"type": "input", "id": n, "value": "4111-1111-1111-1111"})
            assert r["status"] == "success" and r["message"] == \\
                f'typed into [{n}] (Frame card) - the page made it "4111 1111 1111 1111"', r
        for n in named("Frame password"):
            r = act({"type": "input", "id": n, "value": "hunter2"})
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] (Frame password) did not take the text "hunter2" - it holds {HIDDEN}'}, r
        want = [["15", "4111 1111 1111 1111", "HUNTER2"]] * 2
        read = "Object.values(frames_state).map(f => [f.lucky, f.card, f.secret])"
        assert settle(read, want) == want, ev("frames_state")
        print("ok")
    """)


def test_long_texts_are_compared_whole_and_quoted_short(run, frame_origins):
    on_page(run, frame_origins, """
        import json
        text = ("lorem ipsum dolor sit amet " * 6000)[:150000]
        same = "'lorem ipsum dolor sit amet '.repeat(6000).slice(0, 150000)"
        r = act({"type": "input", "id": element("Essay"), "value": text})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Essay')}", r["message"][:500]
        assert ev("essay.value.length") == 150000, ev("essay.value.length")
        assert ev(f"essay.value === {same}")
        # A page that drops the last character of a long text.
        r = act({"type": "input", "id": element("Clipped essay"), "value": text})
        quote = lambda t: json.dumps(t[:200] + "…", ensure_ascii=False)
        want = f"{who('Clipped essay')} did not take the text {quote(text)} - it holds {quote(text[:-1])} now"
        assert r == {"status": "error", "tool": "input", "message": want}, r["message"][:500]
        assert ev(f"clipped.value === {same}.slice(0, -1)")
        print("ok")
    """)

"""Boxes as one value, pressed against pages that bend the rules, in a real
headless Chromium: fields told apart only by their placeholders are two
values (two people's initials), while boxes whose placeholders are digits,
marks or the parts of a date stay one; a field that lets go of the focus
once it is full gets no Enter it would never see; keys a page writes into
a field of another document are put back and named."""
from test_controller_browser import run  # noqa: F401  (fixture)
import textwrap

from test_input_box_values import RESET
from test_input_fields_only import on_page

PAGE = '"/bv_breaks.html"'

HELPERS = RESET + """
def clear():
    ev("(() => { for (const f of document.querySelectorAll('input')) f.value = '';"
       " document.getElementById('memo_frame').contentDocument.querySelector('input').value = '';"
       " document.getElementById('pad').textContent = '';"
       " for (const f of document.querySelectorAll('#pin input')) f.disabled = false;"
       " document.getElementById('memo_host').shadowRoot.querySelector('input').value = ''; entered.splice(0);"
       " if (document.activeElement) document.activeElement.blur(); })()")
def by_id(i):
    return unnamed("#" + i)
def who_id(i):
    # The field `i` as the scan names it.
    n = by_id(i)
    return f"[{n}] ({s.get_elements_mapping()[str(n)]['name']})"
held = lambda *ids: ev("[%s].map((i) => document.getElementById(i).value)" % ", ".join("'%s'" % i for i in ids))
"""


def breaks_page(run, frame_origins, code):
    on_page(run, frame_origins, PAGE, HELPERS + textwrap.dedent(code))


def test_fields_told_apart_by_their_placeholders_are_two_values(run, frame_origins):
    breaks_page(run, frame_origins, """
        cases = [  # first box, text, answer (None: a success; else the end of its note), ids, what they hold after
            # Two boxes the page moves on between as each fills, both full: one
            # value, whatever their placeholders say; one left part-filled is two.
            ("mine", "ABCD", boxes("AB", "CD"), ["mine", "theirs"], ["AB", "CD"]),
            ("mine", "ABC", 'did not take the text "ABC" as one value - the page moved it on into 2 boxes that are '
             f'not one value ({who_id("mine")} took "AB", {who_id("theirs")} took "C"), so each holds its old text '
             "again; type into each alone", ["mine", "theirs"], ["", ""]),
            # Harm cases: the same page's boxes of one value, and a text one field takes.
            ("mine", "AB", None, ["mine", "theirs"], ["AB", ""]),
            ("o1", "1234", boxes("1", "2", "3", "4"), ["o1", "o2", "o3", "o4"], ["1", "2", "3", "4"]),
            ("mm", "12/27", boxes("12", "27") + '; "/" went into no box', ["mm", "yy"], ["12", "27"]),
            ("p1", "555 123 0100", boxes("555", "123", "0100"), ["p1", "p2", "p3"], ["555", "123", "0100"]),
            ("i1", "DE89 3704 0044", boxes("DE89", "3704", "0044"), ["i1", "i2", "i3"], ["DE89", "3704", "0044"]),
            ("c1", "4111 2222 3333 4444", boxes("4111", "2222", "3333", "4444"), ["c1", "c2", "c3", "c4"],
             ["4111", "2222", "3333", "4444"]),
            ("s1", "078-05-1120", boxes("078", "05", "1120") + '; "-", "-" went into no box', ["s1", "s2", "s3"],
             ["078", "05", "1120"]),
            ("n1", "2468", boxes("2", "4", "6", "8"), ["n1", "n2", "n3", "n4"], ["2", "4", "6", "8"]),
        ]
        for first, text, answer, ids, after in cases:
            clear()
            r = act_values({"type": "input", "id": by_id(first), "value": text})
            if answer is None:
                assert r["status"] == "success" and " - " not in r["message"], (first, text, r)
            elif answer.startswith(" - "):
                assert r["status"] == "success" and r["message"].endswith(answer), (first, text, r)
            else:
                assert r["status"] == "error" and r["message"].endswith(answer), (first, text, r)
            assert held(*ids) == after, (first, text, held(*ids))
        print("ok")
    """)


def test_a_field_that_lets_go_of_the_focus_once_full_gets_no_enter(run, frame_origins):
    breaks_page(run, frame_origins, """
        clear()
        r = act_values({"type": "input", "id": element("ZIP"), "value": "12345", "enter": True})
        assert r == {"status": "error", "tool": "input", "message": f"{who('ZIP')} took the text, but the page moved "
                     "the focus away from it once it went in, so Enter was not pressed"}, r
        assert ev("entered") == [], ev("entered")
        # Harm case: the field keeps the focus, Enter goes in.
        clear()
        r = act_values({"type": "input", "id": element("ZIP"), "value": "123", "enter": True})
        assert r["status"] == "success" and r["message"] == f"typed into {who('ZIP')} and pressed Enter", r
        assert ev("entered") == ["key:zip", "123"], ev("entered")
        # Harm case: a field the page draws anew a moment after each key,
        # the focus in the new one, gets its Enter.
        clear()
        r = act_values({"type": "input", "id": element("Query"), "value": "paris", "enter": True})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Query')} and pressed Enter", r
        assert ev("entered") == ["key:query", "query:paris"], ev("entered")
        print("ok")
    """)


def test_keys_a_page_writes_into_another_document_are_put_back(run, frame_origins):
    breaks_page(run, frame_origins, """
        clear()
        r = act_values({"type": "input", "id": element("Message"), "value": "hello"})
        assert r == {"status": "error", "tool": "input", "message": lost("Message", "Frame memo")}, r
        memo = ev("document.getElementById('memo_frame').contentDocument.querySelector('input').value")
        assert memo == "" and held("message") == [""], (memo, held("message"))
        # Into a field of a component in a shadow root of its own.
        clear()
        r = act_values({"type": "input", "id": element("Message three"), "value": "hello"})
        assert r == {"status": "error", "tool": "input", "message": lost("Message three", "Shadow memo")}, r
        memo = ev("document.getElementById('memo_host').shadowRoot.querySelector('input').value")
        assert memo == "" and held("message3") == [""], (memo, held("message3"))
        # Into an editable area: no success.
        clear()
        r = act_values({"type": "input", "id": element("Message two"), "value": "hello"})
        assert r["status"] == "error", (r, ev("pad.textContent"))
        print("ok")
    """)

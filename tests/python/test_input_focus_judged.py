"""The focus is judged by what the fields hold, against a real headless
Chromium: a search that focuses its first suggestion (a link, or a plain
element outside any list) while the keys go in and hands each key back to
its field is typed into, as its field holds the text and no other field
took a key; a page's script that writes a slug beside a title is no key
in another field. A suggestion that keeps the keys, or hands them to
another field, is refused, that field put back. In the page and a shadow
root."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_the_focus_is_judged_by_what_the_fields_hold(run, frame_origins):
    on_page(run, frame_origins, '"/nf_hands_back.html"', """
        ids = ["city", "town", "street", "memo", "other", "title", "slug"]
        held = lambda: ev("[%s].map((i) => document.getElementById(i).value)" % ", ".join(f"'{i}'" for i in ids))
        def clear():
            ev("(() => { for (const f of document.querySelectorAll('input')) f.value = '';"
               " if (document.activeElement) document.activeElement.blur(); })()")
        cases = [  # label, text, answer ("": success), fields after
            ("City", "Pasadena", "", ["Pasadena", "", "", "", "", "", ""]),
            ("Town", "Pasadena", "", ["", "Pasadena", "", "", "", "", ""]),
            ("Title", "Hello World", "", ["", "", "", "", "", "Hello World", "hello-world"]),
            # Harm cases: the keys kept by the suggestion, or handed to another field.
            ("Street", "Pasadena", f'{who("Street")} lost the focus to the link "Pasadena" while the text went in, so '
             "nothing was typed into it", ["", "", "", "", "", "", ""]),
            ("Memo", "Pasadena", lost("Memo", "Other"), ["", "", "", "", "", "", ""]),
        ]
        for label, text, answer, after in cases:
            clear()
            r = act({"type": "input", "id": element(label), "value": text})
            if answer:
                assert r == {"status": "error", "tool": "input", "message": answer}, (label, r)
            else:
                assert r["status"] == "success" and r["message"] == f"typed into {who(label)}", (label, r)
            assert held() == after, (label, held())
        r = act({"type": "input", "id": element("Shadow city"), "value": "Pasadena"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Shadow city')}", r
        assert ev("shadowCity()") == "Pasadena"
        print("ok")
    """)

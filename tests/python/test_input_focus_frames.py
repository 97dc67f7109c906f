"""Keys the page sends into a frame of another site, against a real headless
Chromium: a field whose page moves the focus, while the text goes in, into
a field of a frame that has its own renderer is refused, and the frame's
field named and left as it was; a slug the page's script writes into such
a frame beside a title is no key in another field; an Enter after the text
never reaches the frame's field."""
from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_fields_only import on_page


def test_keys_moved_into_a_frame_of_another_site(run, frame_origins):
    page = '"/nf_cross_focus.html?site=" + FR["site"] + "&origin=" + FR["origin"]'
    on_page(run, frame_origins, page, """
        for _ in range(100):
            if len([v for v in s.get_elements_mapping().values() if v.get("name") == "Frame city"]) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        s.set_cursor(False)
        ids = ["city", "town", "code", "title"]
        def held():
            time.sleep(0.3)  # the frame tells its values by a message
            return ev("[%s].map((i) => document.getElementById(i).value)" % ", ".join(f"'{i}'" for i in ids)), ev("frameValues"), ev("nearValues")
        def clear():
            ev("(() => { for (const f of document.querySelectorAll('input')) f.value = ''; resetFrame(); frameLog.length = 0;"
               " if (document.activeElement) document.activeElement.blur(); })()")
            time.sleep(0.2)
        EMPTY = {"fcity": "", "fnext": "", "slug": ""}
        def lost(label, *tos):
            # The refusals that name where the focus went: the frame's field,
            # or the frame itself while its page has not yet moved the focus
            # on into that field (by a message, later than the keys).
            return [f"{who(label)} lost the focus to {to} while the text went in, so nothing was typed into it"
                    for to in tos]
        # label, text, enter, answers (none: success), fields after, the fields of the frame of another site and of
        # the one of another origin after
        cases = [
            ("City", "Pasadena", False, lost("City", 'the text field "Frame city"', 'the frame "Other site"'),
             ["", "", "", ""], EMPTY, EMPTY),
            ("Town", "Pasadena", False, lost("Town", 'the text field "Frame city"', 'the frame "Other origin"'),
             ["", "", "", ""], EMPTY, EMPTY),
            # Harm case: the page's script writes the slug, no key reached it.
            ("Title", "Hello World", False, [], ["", "", "", "Hello World"], dict(EMPTY, slug="hello-world"), EMPTY),
        ]
        for label, text, enter, answers, after, framed, near in cases:
            clear()
            r = act({"type": "input", "id": element(label), "value": text, "enter": enter})
            if answers:
                assert r in [{"status": "error", "tool": "input", "message": a} for a in answers], (label, r)
            else:
                assert r["status"] == "success" and r["message"] == f"typed into {who(label)}", (label, r)
            assert held() == (after, framed, near), (label, held())
        # The page moves the focus into the frame once the text is in: the
        # Enter asked for goes nowhere else.
        clear()
        r = act({"type": "input", "id": element("Code"), "value": "1234", "enter": True})
        assert r == {"status": "error", "tool": "input", "message": f'{who("Code")} took the text, but the page moved the '
                     'focus to the frame "Other site" once it went in, so Enter was not pressed'}, r
        assert held()[1] == EMPTY and not any(k.endswith(":Enter") for k in ev("frameLog")), ev("frameLog")
        print("ok")
    """)


def test_keys_moved_into_a_frame_added_while_the_text_goes_in(run, frame_origins):
    # A frame the page adds and focuses while the keys go in has no guard of
    # its own: the focus on it, the field holding only a beginning of the
    # text, tells where the rest went. Harm case beside it: the frame added
    # and focused once the text is all in leaves a field that took it.
    on_page(run, frame_origins, '"/nf_late_frame.html?origin=" + FR["origin"]', """
        cases = [  # label, answer, the field after
            ("Place", f'{who("Place")} lost the focus to the frame "Late frame" while the text went in, so nothing was '
             "typed into it", ""),
            ("Note", None, "Pasadena"),
        ]
        for label, answer, after in cases:
            r = act({"type": "input", "id": element(label), "value": "Pasadena"})
            if answer:
                assert r == {"status": "error", "tool": "input", "message": answer}, (label, r)
            else:
                assert r["status"] == "success" and r["message"] == f"typed into {who(label)}", (label, r)
            assert ev("document.getElementById(%r).value" % label.lower()) == after, label
        print("ok")
    """)

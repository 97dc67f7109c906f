"""Presses and keystrokes reach the element the model named, or fail saying
why, against a real headless Chromium: checkboxes end in the state the text
names, elements that take no text refuse it, selects are found under labels
and in frames of another origin or site, text never lands in another field,
a covered element is not pressed, and an option scrolled out of its list box
is scrolled into view before the press, and a select's own list of options,
which a browser with a window opens on a press, is closed again so that the
next press reaches the page. Frames come in both kinds a user meets: another
site (a renderer of its own) and another origin of the same site (the same
renderer, out of the page scripts' reach)."""
import textwrap

from test_controller_browser import run, windowed_run  # noqa: F401  (fixtures)

FRAMES = """
FR = FRAME_ORIGINS
def open_framed(page):
    open_page(PAGES + page + "?site=" + FR["site"] + "&origin=" + FR["origin"])
    for _ in range(100):
        if len(ev("Object.keys(cards)")) == 2:
            break
        time.sleep(0.05)
    s.scan_elements()
    s.set_cursor(False)
def frame_elements(title):
    # The numbered elements inside the frame whose title is given, in order.
    x, y, w, h = ev(f"(() => {{ const r = document.querySelector('iframe[title=\\"{title}\\"]')"
                    ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
    out = []
    for k, v in sorted(s.get_elements_mapping().items(), key=lambda kv: int(kv[0])):
        px, py = v["point"]
        if x <= px <= x + w and y <= py <= y + h and not v["tag"] == "iframe":
            out.append((int(k), v["tag"], v["line"]))
    return out
def card(origin):
    time.sleep(0.1)
    return ev("cards")[origin]
def log():
    return ev("log.slice()")
"""


def framed(run, frame_origins, code):
    return run(FRAMES.replace("FRAME_ORIGINS", repr(frame_origins)) + textwrap.dedent(code))


def test_input_sets_checkboxes_and_radios_to_the_state_the_text_names(run, frame_origins):
    framed(run, frame_origins, """
        open_framed("/act_form.html")
        state = lambda: ev("[news.checked, remember.checked, locked.checked, basic.checked, pro.checked]")
        cases = [  # label, text, error (None: success), state after, events fired
            ("Newsletter", "true", None, [True, True, False, True, False], ["input:news", "change:news"]),
            ("Newsletter", " YES ", None, [True, True, False, True, False], []),
            ("Newsletter", "off", None, [False, True, False, True, False], ["input:news", "change:news"]),
            ("Newsletter", "Checked", None, [True, True, False, True, False], ["input:news", "change:news"]),
            ("Newsletter", 0, None, [False, True, False, True, False], ["input:news", "change:news"]),
            ("Remember me", 1, None, [False, True, False, True, False], []),
            ("Remember me", "unchecked", None, [False, False, False, True, False],
             ["input:remember", "change:remember"]),
            ("Pro", "on", None, [False, False, False, False, True], ["input:pro", "change:pro"]),
            ("Basic", "false", "is a radio button and cannot be cleared - choose another option of its group",
             [False, False, False, False, True], []),
            ("Pro", "maybe", "is a radio button - input takes true, yes, on, 1 or checked to select it",
             [False, False, False, False, True], []),
            ("Newsletter", "maybe", "is a checkbox - input takes true, yes, on, 1 or checked to check it, or "
             "false, no, off, 0 or unchecked to clear it (click toggles it), not \\"maybe\\"",
             [False, False, False, False, True], []),
            ("Locked", "true", "the checkbox [4] (Locked) did not stay checked",
             [False, False, False, False, True], ["input:locked", "change:locked"]),
        ]
        for label, text, error, after, events in cases:
            n = element(label)
            before = len(log())
            r = act({"type": "input", "id": n, "value": text})
            if error is None:
                assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({label})", (label, text, r)
            else:
                assert r["status"] == "error" and error in r["message"], (label, text, r)
            assert state() == after, (label, text, state())
            assert log()[before:] == events, (label, text, log())
        # A box in a frame of each kind.
        for title, origin in (("Card on another site", FR["site"]), ("Card on another origin", FR["origin"])):
            box = [n for n, tag, line in frame_elements(title) if 'type="checkbox"' in line][0]
            for text, want in (("yes", True), ("yes", True), ("no", False)):
                r = act({"type": "input", "id": box, "value": text})
                assert r["status"] == "success", (title, r)
                assert card(origin)["keep"] is want, (title, text, card(origin))
        print("ok")
    """)


def test_input_refuses_elements_that_take_no_text(run, frame_origins):
    framed(run, frame_origins, """
        open_framed("/act_form.html")
        other = element("Other field")
        assert act({"type": "click", "id": other})["status"] == "success"
        for label in ("Terms apply to every order", "Gift card", "Save"):
            n = element(label)
            before = len(log())
            r = act({"type": "input", "id": n, "value": "typed"})
            assert r == {"status": "error", "tool": "input", "message": f"[{n}] ({label}) does not take input - it "
                         "is not a text field, a text area, an editable area, a select, a checkbox or a radio button"}, r
            assert log()[before:] == [], (label, log())
        assert ev("document.getElementById('other').value") == ""
        # Fields that do take text, in the page: a text area and an editable area.
        for label, read in (("Comment", "comment.value"), ("Editor", "editor.textContent"),
                            ("Shadow notes", "host.shadowRoot.firstChild.textContent")):
            r = act({"type": "input", "id": element(label), "value": "line one"})
            assert r["status"] == "success", r
            assert ev(read) == "line one", (label, ev(read))
        # And in frames.
        for title, origin in (("Card on another site", FR["site"]), ("Card on another origin", FR["origin"])):
            note = [n for n, tag, line in frame_elements(title) if tag == "div" and "Card note" in line]
            assert note, (title, frame_elements(title))
            note = note[0]
            assert act({"type": "input", "id": note, "value": "gift"})["status"] == "success"
            assert card(origin)["note"] == "gift", (title, card(origin))
        print("ok")
    """)


def test_input_finds_selects_under_labels_and_in_frames(run, frame_origins):
    framed(run, frame_origins, """
        open_framed("/act_form.html")
        # A label lies over the select; the tree names the select.
        r = act({"type": "input", "id": element("Colour"), "value": "blue"})
        assert r["status"] == "success", r
        assert ev("colour.value") == "Blue" and log()[-2:] == ["input:colour", "change:colour"], log()
        for title, origin in (("Card on another site", FR["site"]), ("Card on another origin", FR["origin"])):
            year, month = [n for n, tag, line in frame_elements(title) if tag == "select"]
            cases = [  # select, text, error, year and month after
                (year, "2029", None, "2029", "Jan"),
                (month, " feb", None, "2029", "Feb"),
                (year, "2031", 'has no option "2031" - its options are: "2026", "2027", "2028", "2029"',
                 "2029", "Feb"),
            ]
            for n, text, error, want_year, want_month in cases:
                r = act({"type": "input", "id": n, "value": text})
                if error is None:
                    assert r["status"] == "success", (title, text, r)
                else:
                    assert r["status"] == "error" and r["message"].startswith(f"the select [{n}] ") \\
                        and r["message"].endswith(error), (title, text, r)
                st = card(origin)
                assert (st["year"], st["month"]) == (want_year, want_month), (title, text, st)
        print("ok")
    """)


def test_text_goes_only_into_the_named_field(run, frame_origins):
    framed(run, frame_origins, """
        open_framed("/act_form.html")
        for title, origin in (("Card on another site", FR["site"]), ("Card on another origin", FR["origin"])):
            inside = frame_elements(title)
            name = [n for n, tag, line in inside if tag == "input" and "checkbox" not in line][0]
            year = [n for n, tag, line in inside if tag == "select"][0]
            assert act({"type": "input", "id": name, "value": "Ada Lovelace"})["status"] == "success"
            assert act({"type": "input", "id": year, "value": "2029"})["status"] == "success"
            st = card(origin)
            assert (st["name"], st["year"]) == ("Ada Lovelace", "2029"), (title, st)
        # A field that hands its focus on gets nothing, and neither does the other one.
        n = element("Nickname")
        r = act({"type": "input", "id": n, "value": "ada"})
        assert r == {"status": "error", "tool": "input",
                     "message": f"[{n}] (Nickname) did not take the focus, so nothing was typed into it"}, r
        assert ev("[nick.value, other.value]") == ["", ""]
        # A field the page drew anew since the scan is found at its place.
        ev("const f = document.getElementById('other'); f.replaceWith(f.cloneNode(true)); 1")
        assert act({"type": "input", "id": element("Other field"), "value": "redrawn"})["status"] == "success"
        assert ev("document.getElementById('other').value") == "redrawn"
        print("ok")
    """)


def test_a_covered_element_is_not_pressed(run, frame_origins):
    framed(run, frame_origins, """
        open_framed("/act_cover.html")
        read = element("Read more")
        banner = '<div> "We use cookies to improve your experienc…"'
        for action in ({"type": "click", "id": read}, {"type": "click", "id": read, "times": 2},
                       {"type": "hold_click", "id": read, "time": 0.2},
                       {"type": "input", "id": element("Search articles"), "value": "x"}):
            r = act(action)
            assert r["status"] == "error", (action, r)
            assert r["message"].endswith(f"is covered by {banner} at its click point - close that or scroll it "
                                         "away first"), (action, r)
        assert log() == []
        assert act({"type": "click", "id": element("Accept")})["status"] == "success"
        s.scan_elements()
        cases = [  # element, action, log after
            ("Read more", {"type": "click"}, ["read"]),
            ("\u2665 Like", {"type": "click"}, ["like"]),  # the press lands on the button's child
            ("Dark mode", {"type": "click"}, ["dark:true"]),  # a styled box, pressed through its label
            # A label lies over the field; each key of the text is an input.
            ("Search articles", {"type": "input", "value": "news"}, ["q"] * 4),
        ]
        for label, action, want in cases:
            before = len(log())
            r = act(dict(action, id=element(label)))
            assert r["status"] == "success", (label, r)
            assert log()[before:] == want, (label, log())
        assert ev("document.getElementById('q').value") == "news"
        # A numbered element over another one is named by its number.
        foot = element("Footer link")
        r = act({"type": "click", "id": foot})
        assert r["status"] == "error" and r["message"].startswith(
            f"[{foot}] (Footer link) is covered by [{element('Chat with us')}] (Chat with us) at its click point"), r
        # A banner inside a frame of either kind covers the frame's button.
        for title in ("site", "origin"):
            pay = [n for n, tag, line in frame_elements(title) if tag == "button"][0]
            r = act({"type": "click", "id": pay})
            assert r["status"] == "error" and '<div> "Cookies keep this card form working."' in r["message"], r
        assert [c["clicks"] for c in ev("cards").values()] == [[], []], ev("cards")
        assert log() == ["accept", "read", "like", "dark:true", "q", "q", "q", "q"], log()
        print("ok")
    """)


def test_an_option_out_of_its_list_is_scrolled_into_view_first(run):
    run("""
        open_page(PAGES + "/act_list.html")
        s.set_cursor(False)
        for label, want in (("Golf", "sports:Golf"), ("Item 8", "item8"), ("Alpha", "sports:Alpha")):
            r = act({"type": "click", "id": element(label)})
            assert r["status"] == "success", (label, r)
            assert ev("log[log.length - 1]") == want, (label, ev("log"))
        assert ev("[...sports.selectedOptions].map(o => o.text)") == ["Alpha"]
        print("ok")
    """)


LIST_CLOSED = " - the list of options it opened was closed again; choose an option with `input` and the option's text"


def test_a_select_list_opened_by_a_press_is_closed_so_the_next_press_lands(windowed_run, frame_origins):
    framed(windowed_run, frame_origins, """
        open_page(PAGES + "/act_select.html")
        size = element("Size")
        list_open = "document.getElementById('size').matches(':open')"
        cases = [  # the press on the select, its message, the next press, what the page logs
            ({"type": "click"}, f"clicked [{size}] (Size)" + LIST_CLOSED, ("link-one", {"type": "click"}), ["one:1"]),
            ({"type": "click"}, f"clicked [{size}] (Size)" + LIST_CLOSED, ("link-below", {"type": "click", "times": 2}),
             ["below:1", "below:2"]),
            ({"type": "hold_click", "time": 0.2}, f"held [{size}] (Size) for 0.2s" + LIST_CLOSED,
             ("Hold here", {"type": "hold_click", "time": 0.2}), ["held"]),
            # The second press closes the list the first one opened.
            ({"type": "click", "times": 2}, f"double-clicked [{size}] (Size)", ("link-one", {"type": "click"}),
             ["one:1"]),
        ]
        # The list grabs the pointer differently from one press to the next.
        for round in range(4):
            s.set_cursor(round == 0)
            for press, said, (label, after), want in cases:
                before = len(log())
                r = act(dict(press, id=size))
                assert r["status"] == "success" and r["message"] == said, (round, press, r)
                assert ev(list_open) is False, (round, press)
                assert log()[before:] == [], (round, press, log())  # the page saw no key
                s.scan_elements()
                assert "collapsed" in s.get_elements_mapping()[str(size)]["line"], s.get_elements_mapping()[str(size)]
                before = len(log())
                r = act(dict(after, id=element(label)))
                assert r["status"] == "success" and LIST_CLOSED not in r["message"], (round, label, r)
                assert log()[before:] == want, (round, press, label, log())
        assert ev("document.getElementById('size').value") == "Small", log()
        # Input still chooses the option, and a click that opens no list says nothing of one.
        assert act({"type": "input", "id": size, "value": "Large"})["status"] == "success"
        assert log()[-1] == "change:Large"
        # A select in a frame of each kind.
        open_framed("/act_form.html")
        for title, origin in (("Card on another site", FR["site"]), ("Card on another origin", FR["origin"])):
            year = [n for n, tag, line in frame_elements(title) if tag == "select"][0]
            for round in range(2):
                r = act({"type": "click", "id": year})
                assert r["status"] == "success" and r["message"].endswith(LIST_CLOSED), (title, r)
                before = len(log())
                assert act({"type": "click", "id": element("Save")})["status"] == "success"
                assert log()[before:] == ["save"], (title, log())
            assert card(origin)["year"] == "2026", (title, card(origin))
        print("ok")
    """.replace("LIST_CLOSED", repr(LIST_CLOSED)))

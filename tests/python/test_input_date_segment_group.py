"""A date typed whole into a field that draws it as segments in a group
(spin buttons for year, month and day, each laid out as a box of its own,
the date kept in a hidden date field beside them): the text goes in through
the group and the segments are read back together. Another layout of the
same date is the text; another day, a day-first field given a month-first
date and a year cut short are refused, quoting what the segments show. In
the page, a shadow root and frames of both kinds."""
from test_controller_browser import run  # noqa: F401  (fixture)

from test_input_fields_only import on_page

PAGE = '"/ds_group.html?same=.&site=" + FR["site"]'


def test_a_date_typed_through_its_group_is_read_from_all_its_segments(run, frame_origins):
    on_page(run, frame_origins, '"/ds_group.html"', """
        made = lambda shown: f' - the page made it "{shown}"'
        cases = [  # group, text, answer (None or " - ...": success), what the page holds after
            ("Start date", "2024-05-17", made("2024/05/17"), "2024-05-17"),
            ("Start date", "2024/05/17", None, "2024-05-17"),
            ("Start date", "2024-5-17", made("2024/05/17"), "2024-05-17"),
            ("Return date", "17/05/2024", None, "2024-05-17"),
            ("Shadow date", "2024-05-17", made("2024/05/17"), "2024-05-17"),
            # Harm cases: another day, a month-first date in a day-first
            # field, a year cut short.
            ("Start date", "2024-02-30", refused("Start date", "2024-02-30", "2024/02/29"), "2024-02-29"),
            ("Return date", "05/17/2024", refused("Return date", "05/17/2024", "05/07/2024"), "2024-07-05"),
            ("Short date", "2024-05-17", refused("Short date", "2024-05-17", "20/02/17"), ""),
        ]
        for label, text, answer, held in cases:
            open_page(PAGES + "/ds_group.html")  # no frames: each case on a page of its own
            n = element(label)
            r = act({"type": "input", "id": n, "value": text})
            if answer is None or answer.startswith(" - "):
                assert r["status"] == "success" and r["message"] == f"typed into {who(label)}" + (answer or ""), \\
                    (label, text, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": answer}, (label, text, r)
            assert ev(f"held({label!r})") == held, (label, text, ev(f"held({label!r})"))
            # The date stays in its own field: the next field is untouched.
            assert ev("document.querySelector('[aria-label=Notes]').value") == "", (label, text)
        # In frames on the same origin and on another site.
        for text, note, held in [  # text, the success's note (None: refused), what each frame holds after
                ("2024-05-17", made("2024/05/17"), "2024-05-17"),
                ("2024-02-30", None, "2024-02-29")]:
            open_page(PAGES + %s)
            for _ in range(100):
                frames = sorted(int(k) for k, v in s.get_elements_mapping().items() if v.get("name") == "Frame date")
                if len(frames) == 2:
                    break
                time.sleep(0.05)
                s.scan_elements()
            assert len(frames) == 2, s.get_elements_mapping()
            for n in frames:
                r = act({"type": "input", "id": n, "value": text})
                if note is not None:
                    assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame date)" + note, r
                else:
                    assert r == {"status": "error", "tool": "input", "message":
                                 f'[{n}] (Frame date) did not take the text "{text}" - it holds "2024/02/29" now'}, r
            time.sleep(0.2)
            assert sorted(ev("Object.values(framesHeld)")) == [held, held], ev("framesHeld")
        print("ok")
    """ % PAGE)

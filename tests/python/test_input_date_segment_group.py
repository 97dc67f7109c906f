"""A date typed whole into a field that draws it as segments in a group
(spin buttons for year, month and day, each laid out as a box of its own,
the date kept in a hidden date field beside them): the text goes in through
the group and the segments are read back together. Another layout of the
same date is the text; another day, a day-first field given a month-first
date and a year cut short are refused, quoting what the segments show. In
the page, a shadow root."""
from test_controller_browser import run  # noqa: F401  (fixture)

from test_input_fields_only import on_page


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
            open_page(PAGES + "/ds_group.html")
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
        print("ok")
    """)

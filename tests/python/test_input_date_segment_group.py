"""A date typed whole into a field that draws it as segments in a group
(spin buttons for year, month and day, each laid out as a box of its own,
the date kept in a hidden date field beside them): each part of the text goes
into a segment of its own, in the order the group shows them, and the
answer names each segment with what it holds. Another layout of the same
date is the text; another day, a day-first field given a month-first date,
a year cut short and a part no segment is left for are refused, quoting what
the segments showed, with the group put back as it was. A group that keeps a
value, focuses its last segment when pressed and takes no separator key gets
each part in its own segment too. A key that loads another document before
the last character is told; one the last character loads is a success, as a
press that loads one is. In the page, a shadow root and frames of both
kinds. A last segment that moves the focus on past the group once full
sends no key to the field after it. A time of hour, minute and half of the
day is typed the same way; one the group would keep in the other half of
the day is refused."""
import textwrap


from test_controller_browser import run  # noqa: F401  (fixture)

from test_input_fields_only import on_page

HELPERS = """
plain = lambda m: re.sub(r'\\[\\d+\\] ', '', m)  # the answer with its element numbers left out
made = lambda shown: f' - the page made it "{shown}"'
def went(label, *held):
    # Each segment as the group shows it, named by the scan, with what it holds.
    kinds = KINDS[label]
    return (" - the segments hold " +
            ", ".join(f'({k}, {label}) "{v}"' for k, v in zip(kinds, held)))
def and_went(note, label, *held):
    return note + "; " + went(label, *held)[3:]
def put_back(label, text, shown):
    return f'({label}) did not take the text "{text}" - it held "{shown}", and its segments were put back as they were'
KINDS = {"Start date": ["year", "month", "day"], "Shadow date": ["year", "month", "day"],
         "Frame date": ["year", "month", "day"], "Return date": ["day", "month", "year"],
         "Short date": ["year", "month", "day"]}
def frame_numbers():
    for _ in range(100):
        frames = sorted(int(k) for k, v in s.get_elements_mapping().items() if v.get("name") == "Frame date")
        if len(frames) == 2:
            return frames
        time.sleep(0.05)
        s.scan_elements()
    raise AssertionError(s.get_elements_mapping())
def check(cases, query):
    for label, text, answer, held in cases:
        open_page(PAGES + "/ds_group.html" + query)  # no frames: each case on a page of its own
        r = act({"type": "input", "id": element(label), "value": text})
        if answer.startswith(" - "):
            assert r["status"] == "success" and plain(r["message"]) == f"typed into ({label})" + answer, \\
                (label, text, r)
        else:
            assert r["status"] == "error" and plain(r["message"]) == answer, (label, text, r)
        assert ev(f"held({label!r})") == held, (label, text, ev(f"held({label!r})"))
        # The date stays in its own field: the next field is untouched.
        assert ev("document.querySelector('[aria-label=Notes]').value") == "", (label, text)
def check_frames(cases, query):
    for text, answer, held in cases:
        open_page(PAGES + "/ds_group.html?same=.&site=" + FR["site"] + query)
        for n in frame_numbers():
            r = act({"type": "input", "id": n, "value": text})
            if answer.startswith(" - "):
                assert r["status"] == "success" and plain(r["message"]) == "typed into (Frame date)" + answer, r
            else:
                assert r["status"] == "error" and plain(r["message"]) == answer, r
        time.sleep(0.2)
        assert sorted(ev("Object.values(framesHeld)")) == [held, held], ev("framesHeld")
"""


def test_a_date_typed_through_its_group_goes_into_each_segment(run, frame_origins):
    on_page(run, frame_origins, '"/ds_group.html"', HELPERS + textwrap.dedent("""
        check([  # group, text, answer (" - ...": success), what the page holds after
            ("Start date", "2024-05-17", and_went(made("2024/05/17"), "Start date", "2024", "05", "17"), "2024-05-17"),
            ("Start date", "2024/05/17", went("Start date", "2024", "05", "17"), "2024-05-17"),
            ("Start date", "2024-5-17", and_went(made("2024/05/17"), "Start date", "2024", "05", "17"), "2024-05-17"),
            ("Return date", "17/05/2024", went("Return date", "17", "05", "2024"), "2024-05-17"),
            ("Shadow date", "2024-05-17", and_went(made("2024/05/17"), "Shadow date", "2024", "05", "17"),
             "2024-05-17"),
            # Harm cases: another day, a month-first date in a day-first
            # field, a year cut short, a part no segment is left for: each
            # put back as it was.
            ("Start date", "2024-02-30", put_back("Start date", "2024-02-30", "2024/02/29"), ""),
            ("Return date", "05/17/2024", put_back("Return date", "05/17/2024", "05/07/2024"), ""),
            ("Short date", "2024-05-17", put_back("Short date", "2024-05-17", "20/02/05"), ""),
            ("Start date", "2024/05/17/3", put_back("Start date", "2024/05/17/3", "2024/05/17"), ""),
        ], "")
        # In frames on the same origin and on another site.
        check_frames([
            ("2024-05-17", and_went(made("2024/05/17"), "Frame date", "2024", "05", "17"), "2024-05-17"),
            ("2024-02-30", put_back("Frame date", "2024-02-30", "2024/02/29"), "")], "")
        print("ok")
    """))


def test_a_group_that_takes_no_separator_gets_each_part_in_its_own_segment(run, frame_origins):
    # The group keeps 2024-05-01; its press focuses the day, where every key
    # once went.
    on_page(run, frame_origins, '"/ds_group.html?kept=1"', HELPERS + textwrap.dedent("""
        check([
            ("Start date", "2026/03/15", went("Start date", "2026", "03", "15"), "2026-03-15"),
            ("Start date", "2026-3-5", and_went(made("2026/03/05"), "Start date", "2026", "03", "05"), "2026-03-05"),
            ("Return date", "15.03.2026", and_went(made("15/03/2026"), "Return date", "15", "03", "2026"),
             "2026-03-15"),
            ("Shadow date", "2026/03/15", went("Shadow date", "2026", "03", "15"), "2026-03-15"),
            # Harm cases: the page makes another day of it; more parts than
            # segments. The date it held is put back.
            ("Start date", "2026/02/30", put_back("Start date", "2026/02/30", "2026/02/28"), "2024-05-01"),
            ("Start date", "2026/03/15 10:30", put_back("Start date", "2026/03/15 10:30", "2026/03/15"),
             "2024-05-01"),
        ], "?kept=1")
        # A segment named: a part goes into it alone; a whole date, that
        # does not fit from it on, goes in from the first segment.
        for seg, text, held in [("month, Start date", "07", "2024-07-01"), ("day, Start date", "2026/03/15", "2026-03-15")]:
            open_page(PAGES + "/ds_group.html?kept=1")
            r = act({"type": "input", "id": element(seg), "value": text})
            assert r["status"] == "success" and plain(r["message"]).startswith(f"typed into ({seg}) - "), (seg, r)
            assert ev("held('Start date')") == held, (seg, text, ev("held('Start date')"))
        check_frames([
            ("2026/03/15", went("Frame date", "2026", "03", "15"), "2026-03-15"),
            ("2026/02/30", put_back("Frame date", "2026/02/30", "2026/02/28"), "2024-05-01")], "&kept=1")
        print("ok")
    """))


def test_a_key_that_takes_the_group_s_page_away_is_told(run, frame_origins):
    on_page(run, frame_origins, '"/ds_group.html"', HELPERS + textwrap.dedent("""
        def landed():
            for _ in range(100):
                if ev("location.search") == "?landed=1":
                    return True
                time.sleep(0.05)
            return False
        # The second digit key loads another document: never a success.
        open_page(PAGES + "/ds_group.html?kept=1&go=2")
        named = who("Start date")
        r = act({"type": "input", "id": element("Start date"), "value": "2026/03/15"})
        assert r == {"status": "error", "tool": "input", "message": f'{named} did not take the text '
                     '"2026/03/15" - the page loaded another document while it went in, before its last character'}, r
        assert landed(), ev("location.href")
        # Harm case: the last digit loads it, as a press may.
        open_page(PAGES + "/ds_group.html?kept=1&go=8")
        named = who("Start date")
        r = act({"type": "input", "id": element("Start date"), "value": "2026/03/15"})
        assert r["status"] == "success" and r["message"] == f"typed into {named}", r
        assert landed(), ev("location.href")
        print("ok")
    """))


def test_a_part_the_last_segment_does_not_take_reaches_no_field_after_the_group(run, frame_origins):
    # The last segment, once full, moves the focus on to the field after
    # the group: what is left of the last part is not typed into it.
    on_page(run, frame_origins, '"/ds_group.html?onward=1"', HELPERS + textwrap.dedent("""
        notes = "document.querySelector('[aria-label=Notes]').value"
        for text, answer, held in [
                ("2024/05/170", put_back("Start date", "2024/05/170", "2024/05/17"), ""),
                # Harm case: the whole date, the focus moved on after it.
                ("2024/05/17", went("Start date", "2024", "05", "17"), "2024-05-17")]:
            open_page(PAGES + "/ds_group.html?onward=1")
            r = act({"type": "input", "id": element("Start date"), "value": text})
            print(text, r, ev(notes), ev("held('Start date')"))
            assert (r["status"] == "success") == answer.startswith(" - "), (text, r)
            assert plain(r["message"]) in (answer, "typed into (Start date)" + answer), (text, r)
            assert ev(notes) == "", (text, ev(notes))
            assert ev("held('Start date')") == held, (text, ev("held('Start date')"))
        print("ok")
    """))


def test_a_time_goes_into_its_hour_minute_and_half_of_the_day(run, frame_origins):
    # A time group of hour, minute and half of the day; the hour named.
    on_page(run, frame_origins, '"/ds_time.html"', HELPERS + textwrap.dedent("""
        seg = "hour, Meeting time"
        def time_went(*held):
            return " - the segments hold " + ", ".join(
                f'({k}, Meeting time) "{v}"' for k, v in zip(["hour", "minute", "period"], held))
        def time_back(text, shown):
            return f'({seg}) did not take the text "{text}" - it held "{shown}", and its segments were put back as they were'
        for query, text, answer, held in [
                ("", "10:30 PM", time_went("10", "30", "PM"), "22:30"),
                ("?kept=1", "10:30 AM", time_went("10", "30", "AM"), "10:30"),
                ("?kept=1", "10:30PM", made("10:30 PM") + "; " + time_went("10", "30", "PM")[3:], "22:30"),
                # A part alone goes into the segment named.
                ("?kept=1", "7", made("07") + "; " + time_went("07", "00", "PM")[3:], "19:00"),
                # Harm cases: a time the group keeps in the afternoon given
                # no half of the day; a 24-hour time into a 12-hour group;
                # a group left without its half of the day.
                ("?kept=1", "10:30", time_back("10:30", "10:30 PM"), "21:00"),
                ("?kept=1", "22:30", time_back("22:30", "02:23 PM"), "21:00"),
                ("", "10:30", time_back("10:30", "10:30 --"), "")]:
            open_page(PAGES + "/ds_time.html" + query)
            r = act({"type": "input", "id": element(seg), "value": text})
            assert (r["status"] == "success") == answer.startswith(" - "), (text, r)
            assert plain(r["message"]) in (answer, f"typed into ({seg})" + answer), (text, r)
            assert ev("document.getElementById('held').value") == held, (query, text)
            assert ev("document.querySelector('[aria-label=Notes]').value") == "", (query, text)
        print("ok")
    """))

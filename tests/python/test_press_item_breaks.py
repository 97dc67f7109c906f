"""Presses that must not reach another item than the model knows, against a
real headless Chromium: a view that shows one record at a time in the same
nodes, its record changed once by the page and once by the module's own
press, key or script; a part that changed on its own, once told, moves on,
while another part that changes, or another item of the list put in its
place, is refused. The page's own changes are made by a script run over
DevTools beside the module, as a timer or a server push would."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS, PAGE_SCRIPTS

OTHERWISE = "reads otherwise than when last read: "
ON_ITS_OWN = (" - the page changed this on its own and may change it again; that press goes ahead where only this part"
              " then reads otherwise, in as many words as it has read before, and the rest still tells the item from"
              " every other item of its list")
RECORD = """
def numbered():
    return {v.get("name"): int(k) for k, v in s.get_elements_mapping().items()}
def record_view():
    open_page(PAGES + "/press_item_breaks.html")
    s.set_cursor(False)
    wait_for("document.getElementById('name').textContent === 'Customer ACME'")
    s.scan_elements()
    return numbered()
"""


def scenario(run, frame_origins, code):
    return run(HELPERS.replace("FRAME_ORIGINS", repr(frame_origins)) + PAGE_SCRIPTS + "ev = page_ev\n"
               + f"OTHERWISE = {OTHERWISE!r}\nON_ITS_OWN = {ON_ITS_OWN!r}\n" + textwrap.dedent(code))


def test_a_change_the_modules_own_press_made_is_not_seen_as_moving_on_its_own(run, frame_origins):
    # Next (the module's press) shows Globex in the nodes that showed ACME; a
    # fresh scan tells the model Globex; the page then shows Initech. The
    # record changed once on its own: Delete is refused, then presses Initech
    # once the model was told.
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        num = record_view()
        pressed({"type": "click", "id": num["Next"]}, ["next"])
        s.scan_elements()
        num = numbered()
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert "Globex" in said and "Initech" in said, said
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """))


def test_a_change_the_modules_own_action_made_counts_as_no_change_on_its_own(run, frame_origins):
    # The page shows Globex where the scan read ACME: Delete is refused. The
    # module then presses Next, or a key, which shows Initech in the same
    # nodes. The record changed on its own once only, and the model was never
    # told Initech: Delete is refused again, then presses Initech once told
    # (Next, in the same item, is refused and pressed as told first).
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        for how in ("next", "key"):
            num = record_view()
            ev("late()")
            said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
            assert "ACME" in said and "Globex" in said, said
            if how == "next":
                refused({"type": "click", "id": num["Next"]}, OTHERWISE)
                pressed({"type": "click", "id": num["Next"]}, ["next"])
            else:
                r = act({"type": "keyboard", "value": "right"})
                assert r["status"] == "success", r
                assert log()[-1:] == ["key"], log()
            said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
            assert "Globex" in said and "Initech" in said and ON_ITS_OWN not in said, (how, said)
            pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """))

def test_a_change_the_modules_own_press_made_before_the_item_was_pressed_is_no_change_on_its_own(
        run, frame_origins):
    # Next shows Globex where the scan read ACME, before Delete was ever
    # pressed: Delete is refused, saying nothing of a change on its own. The
    # page then shows Initech on its own: refused again, saying so, then
    # pressed.
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        num = record_view()
        pressed({"type": "click", "id": num["Next"]}, ["next"])
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert '"Customer Globex' in said and ON_ITS_OWN not in said, said
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert '"Customer Initech' in said and said.endswith(ON_ITS_OWN), said
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """))

WITHIN = """
def within(n, want, most=2):
    # The press goes ahead within `most` tries, those before it refused with nothing pressed.
    tries = []
    for _ in range(most):
        before = len(log())
        r = act({"type": "click", "id": n})
        tries.append(r)
        time.sleep(0.1)
        if r["status"] == "success":
            assert log()[before:] == [want], (log(), want)
            return
        assert log()[before:] == [], (r, log())
        time.sleep(0.6)
    raise AssertionError(tries)
def numbers(name):
    return [k for _, n, k in sorted((v["point"][1], v.get("name"), int(k))
                                    for k, v in s.get_elements_mapping().items()) if n == name]
"""


def test_a_bare_figure_ticking_beside_its_button_is_pressed_within_two_tries(run, frame_origins):
    scenario(run, frame_origins, WITHIN + textwrap.dedent("""
        open_page(PAGES + "/press_item_moving.html")
        s.set_cursor(False)
        time.sleep(0.3)
        s.scan_elements()
        time.sleep(1.1)
        within(numbers("Join")[0], "join")
        print("ok")
    """))


def test_rows_that_say_more_under_the_pointer_are_pressed_in_the_end(run, frame_origins):
    # The pointer's arrival lengthens the row and moves the button off its
    # point (refused as covered), then the row reads otherwise (refused,
    # quoting it), then it is pressed; leaving the row for another undoes it.
    scenario(run, frame_origins, WITHIN + textwrap.dedent("""
        open_page(PAGES + "/press_item_moving.html")
        s.set_cursor(False)
        time.sleep(0.3)
        s.scan_elements()
        opens = numbers("Open")
        for n, who in zip(opens, ("ACME", "Globex", "Initech")):
            within(n, "open:Customer " + who, 3)
        # Back on the first row, which last read as hovered: read plain, then
        # covered, then hovered again (one change seen since the presses
        # between), then pressed.
        within(opens[0], "open:Customer ACME", 4)
        print("ok")
    """))


TOLD = """
def told_page():
    open_page(PAGES + "/press_item_told.html")
    s.set_cursor(False)
    s.scan_elements()
def joins():
    return [k for _, n, k in sorted((v["point"][1], v.get("name"), int(k))
                                    for k, v in s.get_elements_mapping().items()) if n == "Join"]
"""


def test_a_lone_record_that_changed_on_its_own_is_refused_once_then_pressed_as_it_reads(run, frame_origins):
    # The refusal quotes both readings and says the page changed it on its
    # own; the model's next press, made knowing it, is its answer, though the
    # record moved on again.
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        num = record_view()
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert '"Customer ACME' in said and '"Customer Globex' in said and said.endswith(ON_ITS_OWN), said
        ev("late()")
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """))


def test_once_told_another_part_that_changes_or_another_item_in_its_place_is_refused(run, frame_origins):
    # The figure moved on its own and the model was told; then the record's
    # name changes too, or the list of streams is redrawn the other way round
    # in the same nodes: refused, quoting it, then pressed as told.
    scenario(run, frame_origins, RECORD + TOLD + textwrap.dedent("""
        cases = [  # the element, the quote told first, the page's next change, its quote, what is pressed then
            (lambda: numbered()["Delete"], '"Customer ACME 37', "tick(); late()", '"Customer Globex 38',
             "delete:Customer Globex"),
            (lambda: joins()[0], '"Live stream 37', "swap(); tick()", '"Cooking show 14', "join:Cooking show"),
        ]
        for element, first, change, then, pressed_then in cases:
            told_page()
            n = element()
            ev("tick()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert first in said and said.endswith(ON_ITS_OWN), said
            ev(change)
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert first in said and then in said, said
            pressed({"type": "click", "id": n}, [pressed_then])
        print("ok")
    """))


def test_a_change_the_modules_own_script_made_counts_as_no_change_on_its_own(run, frame_origins):
    # The page shows Globex on its own and the model is told so; the module's
    # own script then shows Initech: refused again, saying nothing of a change
    # on its own, then pressed as told.
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        num = record_view()
        ev("late()")
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert said.endswith(ON_ITS_OWN), said
        r = act({"type": "run_script", "id": 1, "value": "late()"})
        assert r["status"] == "success", r
        said = refused({"type": "click", "id": num["Delete"]}, OTHERWISE)
        assert '"Customer Globex' in said and '"Customer Initech' in said and ON_ITS_OWN not in said, said
        pressed({"type": "click", "id": num["Delete"]}, ["delete:Initech"])
        print("ok")
    """))


def test_a_part_told_moving_lets_no_part_that_changed_before_it_move_too(run, frame_origins):
    # Delete pressed on ACME; the page then shows Globex on its own and a
    # fresh scan tells the model so; then its figure moves on its own and a
    # refusal says so. The name changing again is no change of the part told:
    # refused, quoting it, then pressed as told.
    scenario(run, frame_origins, RECORD + TOLD + textwrap.dedent("""
        told_page()
        n = numbered()["Delete"]
        pressed({"type": "click", "id": n}, ["delete:Customer ACME"])
        ev("late()")
        s.scan_elements()
        ev("tick()")
        said = refused({"type": "click", "id": n}, OTHERWISE)
        assert '"Customer Globex 36' in said and '37' in said and said.endswith(ON_ITS_OWN), said
        ev("late(); tick()")
        said = refused({"type": "click", "id": n}, OTHERWISE)
        assert 'Customer Globex 37' in said and 'Customer Initech 38' in said, said
        pressed({"type": "click", "id": n}, ["delete:Customer Initech"])
        print("ok")
    """))


def test_two_figures_moving_on_either_side_of_the_name_are_pressed_once_told(run, frame_origins):
    # Each figure moves on its own; the name between them, the words around
    # them and the other stream keep it apart. The name changing, a third
    # part changing, or the other stream drawn in its place is refused,
    # quoting it, then pressed as told.
    scenario(run, frame_origins, TOLD + textwrap.dedent("""
        def told_streams():
            open_page(PAGES + "/press_item_two_figures.html")
            s.set_cursor(False)
            s.scan_elements()
            n = joins()[0]
            ev("tick()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"37 watching Live stream 42' in said and said.endswith(ON_ITS_OWN), said
            return n
        n = told_streams()
        ev("tick()")
        pressed({"type": "click", "id": n}, ["join:Live stream"])
        cases = [  # the page's next change, what the refusal quotes then, what is pressed then
            ("tick(); rename()", '"38 watching Night show 43', "join:Night show"),
            ("tick(); queue()", '43 % queued Join"', "join:Live stream"),
            ("tick(); swap()", '"14 watching Cooking show 9', "join:Cooking show"),
        ]
        for change, then, pressed_then in cases:
            n = told_streams()
            ev(change)
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert then in said, (change, said)
            pressed({"type": "click", "id": n}, [pressed_then])
        print("ok")
    """))


def test_a_change_after_the_modules_own_press_is_its_own_unless_the_page_changed_the_item_before(
        run, frame_origins):
    # Run starts the build's clock: the change after the press may be the
    # press's own, so the refusal says nothing of a change on its own; once
    # the model was told, the clock moving on is the page's. The stream
    # moved on its own before its press: after the press it moves on as
    # before, told so at the first refusal.
    scenario(run, frame_origins, RECORD + textwrap.dedent("""
        cases = [  # the element, what the press logs, the refusals in turn (on its own or not), what is pressed then
            ("Run", "run:0", [False, True], "run:3"),
            ("Join", "join:37", [True], "join:39"),
        ]
        for name, first, refusals, then in cases:
            open_page(PAGES + "/press_item_started.html")
            s.set_cursor(False)
            s.scan_elements()
            n = numbered()[name]
            if name == "Join":
                ev("tick()")
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert said.endswith(ON_ITS_OWN), said
            pressed({"type": "click", "id": n}, [first])
            for own in refusals:
                ev("tick()")
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert said.endswith(ON_ITS_OWN) == own, (name, own, said)
            ev("tick()")
            pressed({"type": "click", "id": n}, [then])
        print("ok")
    """))


SWALLOW = """
def rows_page(where):
    url = {"page": PAGES + "/press_item_swallow.html", "shadow root": PAGES + "/press_item_swallow.html?in=shadow",
           "frame": PAGES + "/press_item_swallow.html?src=" + PAGES,
           "frame of another site": PAGES + "/press_item_swallow.html?src=" + FR["site"]}[where]
    open_page(url)
    s.set_cursor(False)
    time.sleep(0.5)
    s.scan_elements()
def page(code):
    ev(code)
    time.sleep(0.2)
def named(name):
    return [k for _, n, k in sorted((v["point"][1], v.get("name"), int(k))
                                    for k, v in s.get_elements_mapping().items()) if n == name]
WHERE = ("page", "shadow root", "frame", "frame of another site")
"""


def test_once_told_a_moving_part_takes_in_no_longer_name_drawn_in_its_place(run, frame_origins):
    # Alice's like count moved on its own and the model was told; then
    # Alice's post goes and Alice Cooper's is drawn in its nodes, its count
    # right after the name, or not shown at all: "Alice Cooper likes Delete"
    # reads the rest "Alice … likes Delete" with one word where the count
    # was, and the scan read Alice Cooper's post around another Delete. The
    # press must be refused, quoting Alice Cooper, then pressed as told.
    scenario(run, frame_origins, SWALLOW + textwrap.dedent("""
        for change, quote in (("drop_post(); tick()", "Alice Cooper 14"),
                              ("drop_post_uncounted()", '"Alice Cooper likes Delete"')):
            for where in WHERE:
                rows_page(where)
                n = named("Delete")[0]
                page("tick()")
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert '"Alice 36' in said and said.endswith(ON_ITS_OWN), (where, said)
                page(change)
                said = refused({"type": "click", "id": n}, OTHERWISE)
                assert quote in said, (where, said)
                pressed({"type": "click", "id": n}, ["post:Alice Cooper"])
        print("ok")
    """))


def test_once_told_a_stream_beside_one_whose_name_extends_its_own_is_pressed_as_told(run, frame_origins):
    # "Live stream" and "Live stream 2", each with its viewers after the
    # name, moving on their own. The rest "Live stream … watching Join" does
    # not tell the first from the second as text: while the viewers move,
    # each press is refused, telling what it reads; once they stand still
    # the press goes ahead as told.
    scenario(run, frame_origins, SWALLOW + textwrap.dedent("""
        for where in WHERE:
            rows_page(where)
            n = named("Join")[0]
            page("tick()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"Live stream 37' in said and said.endswith(ON_ITS_OWN), (where, said)
            page("tick()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"Live stream 38' in said and said.endswith(ON_ITS_OWN), (where, said)
            pressed({"type": "click", "id": n}, ["stream:Live stream"])
        print("ok")
    """))


def test_once_told_a_figure_that_is_at_times_not_shown_is_pressed_within_a_try_more(run, frame_origins):
    # The viewers moved on their own and the model was told; then they are
    # not shown for a while (a part read in no word): one refusal more tells
    # it, then Join goes ahead once they are shown again. (Live stream 2's
    # Join: the rest of the first stream's does not tell it from this one.)
    scenario(run, frame_origins, SWALLOW + textwrap.dedent("""
        for where in WHERE:
            rows_page(where)
            n = named("Join")[1]
            page("tick()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert said.endswith(ON_ITS_OWN), (where, said)
            page("blank()")
            said = refused({"type": "click", "id": n}, OTHERWISE)
            assert '"Live stream 2 watching Join"' in said and said.endswith(ON_ITS_OWN), (where, said)
            page("tick()")
            pressed({"type": "click", "id": n}, ["stream:Live stream 2"])
        print("ok")
    """))


def test_parts_ticking_at_their_own_paces_and_a_clock_the_press_started_leave_their_buttons_pressable(
        run, frame_origins):
    # The model presses again after each refusal, a little later, as its
    # loop does: Join beside two figures at two paces, and Stop beside the
    # clock Run started, each go ahead within four tries.
    scenario(run, frame_origins, WITHIN + textwrap.dedent("""
        def element(name):
            return [int(k) for k, v in s.get_elements_mapping().items() if v.get("name") == name][0]
        open_page(PAGES + "/press_item_paces.html")
        s.set_cursor(False)
        s.scan_elements()
        within(element("Join"), "join", 4)
        within(element("Run"), "run", 4)
        before = len(log())
        for _ in range(4):
            r = act({"type": "click", "id": element("Stop")})
            if r["status"] == "success":
                break
            time.sleep(0.6)
        assert r["status"] == "success", r
        assert log()[before][:5] == "stop:", log()
        print("ok")
    """))

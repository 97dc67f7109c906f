"""A press on an element of a list that was drawn anew since the scan reaches
that very element or is refused, against a real headless Chromium: lists
repeat their names on every row, so another row's button (or field) at the
element's place is never taken for it. An element drawn anew stands in for
the scan's node only when its name is its own on the page and in the scan,
and its row reads as at the scan."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_points import HELPERS, PAGE_SCRIPTS

ROWS = HELPERS + """
GONE = "is gone - the page changed since the scan"
OTHERWISE = "reads otherwise than when last read: "
def told_no(said, n, name):
    # The element's refusal: its item reads otherwise than told, or it is gone.
    return said.startswith(f"[{n}] ({name}) {OTHERWISE}") or said.startswith(f"[{n}] ({name}) {GONE}")
def in_row(selector, index, name):
    # The number of the element named `name` inside the index-th row the selector finds.
    x, y, w, h = ev(f"(() => {{ const r = document.querySelectorAll({selector!r})[{index}]"
                    ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
    for k, v in s.get_elements_mapping().items():
        px, py = v["point"]
        if v.get("name") == name and x <= px <= x + w and y <= py <= y + h:
            return int(k)
    raise AssertionError(f"no {name!r} in row {index} of {selector}: {s.get_elements_mapping()}")
"""


def scenario(run, code):
    return run(ROWS.replace("FRAME_ORIGINS", "None") + textwrap.dedent(code))


def test_another_rows_element_at_the_place_is_never_pressed(run):
    scenario(run, """
        cases = [  # what the page does after the scan, the element (row selector, row, name), the action
            ("dropFirstTodo()", ("#todos li", 0, "Delete"), {"type": "click"}),
            ("resortShop()", ("#shop .card", 0, "Add to cart"), {"type": "click"}),
            ("resortShop()", ("#shop .card", 0, "Quantity"), {"type": "input", "value": "2"}),
            # The one action of the chosen row, unique, now in another row.
            ("dropFirstPicked()", ("#picked li", 0, "Archive"), {"type": "click"}),
            ("dropFirstPicked()", ("#picked li", 0, "Archive"), {"type": "hold_click", "time": 0.1}),
        ]
        wrong = []
        for change, (rows, index, name), action in cases:
            open_page(PAGES + "/ps_rows.html")
            s.set_cursor(False)
            n = in_row(rows, index, name)
            ev(change)
            r = act(dict(action, id=n))
            time.sleep(0.1)
            typed = ev("[...document.querySelectorAll('#shop input')].map((i) => i.value).join('')")
            # A press is told what the item reads now; typing still says the element is gone.
            want = GONE if action["type"] == "input" else OTHERWISE
            if r["status"] != "error" or not r["message"].startswith(f"[{n}] ({name}) {want}") or log() or typed:
                wrong.append((change, action["type"], r["message"], log(), typed))
        # Unnamed icon buttons drawn anew in another order.
        open_page(PAGES + "/ps_rows.html")
        s.set_cursor(False)
        x, y = ev("(() => { const r = document.querySelector('#tools button').getBoundingClientRect(); "
                  "return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        icons = [int(k) for k, v in s.get_elements_mapping().items()
                 if v.get("tag") == "button" and abs(v["point"][0] - x) < 3 and abs(v["point"][1] - y) < 3]
        assert len(icons) == 1, s.get_elements_mapping()
        ev("turnTools()")
        r = act({"type": "click", "id": icons[0]})
        time.sleep(0.1)
        if r["status"] != "error" or GONE not in r["message"] or log():
            wrong.append(("turnTools()", "click", r["message"], log(), ""))
        assert not wrong, wrong
        print("ok")
    """)


def test_the_named_rows_element_is_still_pressed(run):
    scenario(run, """
        open_page(PAGES + "/ps_rows.html")
        s.set_cursor(False)
        # Nodes that stay put: the named row; once a time in it ticked, it is refused quoting
        # what moved, and pressed once the model was told; once its price changed, it is
        # refused, quoting the row as it reads now.
        pressed({"type": "click", "id": in_row("#todos li", 1, "Delete")}, ["delete:Gym"])
        remove, gym = in_row("#ticking li", 0, "Remove"), in_row("#ticking li", 1, "Remove")
        ev("tickTime()")
        said = refused({"type": "click", "id": remove}, OTHERWISE)
        assert said.startswith(f'[{remove}] (Remove) {OTHERWISE}"Mum $1 0s Remove" now reads "Mum $1 1s Remove" - '
                               f'pressing [{remove}] again presses it as it reads now'), said
        pressed({"type": "click", "id": remove}, ["remove:Mum"])
        ev("tick()")
        said = refused({"type": "click", "id": gym}, OTHERWISE)
        assert said.startswith(f'[{gym}] (Remove) {OTHERWISE}') and 'now reads "Gym $3 2s Remove"' in said, said
        pressed({"type": "input", "id": in_row("#shop .card", 1, "Quantity"), "value": "3"}, ["qty:Blue mug=3"])
        # The one action of its row, drawn anew the same.
        archive = in_row("#picked li", 0, "Archive")
        ev("redrawPicked()")
        pressed({"type": "click", "id": archive}, ["archive:Mum"])
        print("ok")
    """)


REDRAWN = """
def where(root):
    # The rows of a list in the page, in its shadow root or in its frame, and where that root lies.
    return {"page": ("document", "[0, 0]"),
            "shadow": ("document.getElementById('host').shadowRoot", "[0, 0]"),
            "frame": ("document.querySelector('iframe').contentDocument",
                      "(() => { const r = document.querySelector('iframe').getBoundingClientRect(); "
                      "return [r.x + 1, r.y + 1]; })()")}[root]
def row_number(root, selector, index, name):
    doc, offset = where(root)
    x, y, w, h = ev(f"(() => {{ const o = {offset}; const r = {doc}.querySelectorAll({selector!r})[{index}]"
                    ".getBoundingClientRect(); return [r.x + o[0], r.y + o[1], r.width, r.height]; })()")
    for k, v in s.get_elements_mapping().items():
        px, py = v["point"]
        if v.get("name") == name and x <= px <= x + w and y <= py <= y + h:
            return int(k)
    raise AssertionError(f"no {name!r} in row {index} of {selector}: {s.get_elements_mapping()}")
def fresh():
    open_page(PAGES + "/ps_redrawn.html")
    s.set_cursor(False)
    wait_for("window.frameTodos !== null")
    s.scan_elements()
"""


def redrawn(run, code):
    return run(ROWS.replace("FRAME_ORIGINS", "None") + REDRAWN + textwrap.dedent(code))


def test_a_list_drawn_anew_is_pressed_in_the_named_row(run):
    redrawn(run, """
        for root, prefix, todos, second, fourth in (("page", "", "todos", "Gym", "Bread"),
                                                    ("shadow", "shadow:", "shadowTodos", "Run", "Rice"),
                                                    ("frame", "frame:", "frameTodos", "Swim", "Oats")):
            fresh()
            # Every row's button is named Delete: the row that reads as at the scan is the one pressed.
            two, four = row_number(root, "#todos li", 1, "Delete"), row_number(root, "#todos li", 3, "Delete")
            # (The last row first: a row pressed away moves those below it.)
            ev(todos + ".draw()")
            pressed({"type": "click", "id": four}, [prefix + "delete:" + fourth])
            ev(todos + ".draw()")
            pressed({"type": "click", "id": two}, [prefix + "delete:" + second])
            # Another row at the element's place (the first row went, or now reads otherwise): refused.
            for change in ("drop()", "swap()"):
                fresh()
                mum = row_number(root, "#todos li", 0, "Delete")
                ev(todos + "." + change)
                said = refused({"type": "click", "id": mum}, OTHERWISE)
                assert said.startswith(f"[{mum}] (Delete) {OTHERWISE}"), said
        print("ok")
    """)


def test_rows_that_read_alike_or_tick_are_told_apart(run):
    # The page changes by its own scripts (the module's own presses and
    # scripts may change any item: a fresh scan follows them, as the model
    # gets one).
    redrawn(run, PAGE_SCRIPTS + textwrap.dedent("""
        ev = page_ev
        fresh()
        # Two rows read "Task A": neither is guessed; the row of its own is pressed.
        twin, other = row_number("page", "#twins li", 1, "Done"), row_number("page", "#twins li", 2, "Done")
        ev("twins.draw()")
        refused({"type": "click", "id": twin}, GONE)
        pressed({"type": "click", "id": other}, ["done:Task B"])
        s.scan_elements()
        # A clock runs in rows drawn anew: refused once, quoting it, then the named row is
        # pressed as the clock runs on. A price and a counter that changed are another offer:
        # refused, quoting the row as it reads now.
        deploy = row_number("page", "#clocks li", 1, "Stop Deploy")
        blue = row_number("page", "#prices li", 1, "Buy")
        time.sleep(1.1)
        ev("tickClocks()")
        refused({"type": "click", "id": deploy}, OTHERWISE)
        for _ in range(3):
            time.sleep(1.1)
            ev("tickClocks()")
            pressed({"type": "click", "id": deploy}, ["stop:Deploy"])
        pressed({"type": "click", "id": blue}, ["buy:Blue mug"])
        ev("tickPrices()")
        said = refused({"type": "click", "id": blue}, OTHERWISE)
        assert said.startswith(f'[{blue}] (Buy) {OTHERWISE}') and 'now reads "Blue mug $8.00 4 left Buy"' in said, said
        # A pane drawn anew for another item is not the scan's pane; drawn anew the same, it is.
        s.scan_elements()
        cancel = element("Cancel order")
        ev("showPane('Order for Gym')")
        refused({"type": "click", "id": cancel}, OTHERWISE)
        ev("showPane('Order for Mum')")
        pressed({"type": "click", "id": cancel}, ["cancel:Order for Mum"])
        print("ok")
    """))


def test_a_node_reused_for_another_item_is_not_pressed_for_it(run):
    redrawn(run, """
        fresh()
        second = row_number("page", "#virtual li", 1, "Open Item 2")
        # Painted again with the same items: pressed.
        ev("scrollVirtual(0)")
        pressed({"type": "click", "id": second}, ["open:Item 2"])
        # Scrolled a row on: the node shows Item 3 at the place of Item 2.
        ev("scrollVirtual(1)")
        said = refused({"type": "click", "id": second}, "")
        assert told_no(said, second, "Open Item 2") and "Item 3" in said, said
        print("ok")
    """)


def test_an_item_told_only_by_its_number_is_never_pressed_for_another(run):
    redrawn(run, """
        cases = [  # what the page does after the scan, the element (row selector, row, name), what is logged
            # A pane and a dialog drawn anew for the next order: not the scan's.
            ("showOrder(18)", ("#pane", 0, "Cancel order"), None),
            ("showOrder(18)", ("#dialog", 0, "Refund order"), None),
            ("showOrder(17)", ("#pane", 0, "Cancel order"), ["cancel:17"]),
            ("renumber(18)", ("#pane", 0, "Cancel order"), None),
            # A list of one row, drawn anew for the next invoice.
            ("single.next()", ("#single li", 0, "Settle"), None),
            # Rows told apart by their numbers only: 1002 now stands where 1001 stood.
            ("invoices.drop()", ("#invoices li", 0, "Pay"), None),
            ("invoices.draw()", ("#invoices li", 1, "Pay"), ["pay:1002"]),
            ("items.draw()", ("#items li", 1, "Delete"), ["delete:2"]),
            # A table drawn anew; once its prices ticked, a row offers another price.
            ("quotes.draw()", ("#quotes tr", 1, "Buy"), ["buy:Acme"]),
            ("quotes.tick()", ("#quotes tr", 0, "Buy"), None),
            ("quotes.resort()", ("#quotes tr", 0, "Buy"), None),
            ("quotes.resort()", ("#quotes tr", 1, "Buy"), None),
        ]
        wrong = []
        for change, (rows, index, name), want in cases:
            open_page(PAGES + "/ps_numbered.html")
            s.set_cursor(False)
            n = in_row(rows, index, name)
            ev(change)
            r = act({"type": "click", "id": n})
            time.sleep(0.1)
            ok = r["status"] == "success" if want else told_no(r["message"], n, name)
            if not ok or log() != (want or []):
                wrong.append((change, rows, index, r["message"], log()))
        assert not wrong, wrong
        print("ok")
    """)


def test_rows_of_many_kinds_are_pressed_and_reused_nodes_are_not(run, frame_origins):
    run(ROWS.replace("FRAME_ORIGINS", repr(frame_origins)) + textwrap.dedent("""
        def within(selector, name):
            # The numbers of the elements named `name` in the box of the selector, top to bottom.
            x, y, w, h = ev(f"(() => {{ const r = document.querySelector({selector!r}).getBoundingClientRect(); "
                            "return [r.x, r.y, r.width, r.height]; })()")
            found = [(v["point"][1], int(k)) for k, v in s.get_elements_mapping().items()
                     if v.get("name") == name and x <= v["point"][0] <= x + w and y <= v["point"][1] <= y + h]
            return [n for _, n in sorted(found)]
        cases = [  # the element (box, name, which), what the page does after the scan, what is logged
            # Virtual lists reusing their nodes: a scroll of a few pixels keeps the items, a row's more does not.
            (("#vdel", "Delete", 1), "scrollDel(5)", ["delete:2"]),
            (("#vdel", "Delete", 1), "scrollDel(28)", None),
            # Rows read by their images' text: a reused node shows another photo.
            (("#vicons", "Remove", 1), "", ["remove:2"]),
            (("#vicons", "Remove", 1), "scrollIcons(28)", None),
            # A row with a select, and cards with a style of their own in a closed shadow root.
            (("#combos", "Save", 1), "", ["save:1"]),
            (("#host", "Delete", 1), "", ["card:Bo"]),
            (("#host", "Delete", 1), "cards.draw()", ["card:Bo"]),
            (("#host", "Delete", 0), "cards.drop()", None),
            # Another site's frame drawing its lists anew.
            (("#site", "Pay", 1), "inFrame('invoices', 'draw')", ["frame:pay:1002"]),
            (("#site", "Pay", 0), "inFrame('invoices', 'drop')", None),
            (("#site", "Delete", 1), "inFrame('items', 'draw')", ["frame:delete:2"]),
        ]
        wrong = []
        for (box, name, which), change, want in cases:
            open_page(PAGES + "/ps_rows_kinds.html?site=" + FR["site"])
            s.set_cursor(False)
            wait_for("frameDone > 0")
            s.scan_elements()
            n = within(box, name)[which]
            ev("frameDone = 0;" + change)
            if "inFrame" in change:
                wait_for("frameDone > 0")
            r = act({"type": "click", "id": n})
            time.sleep(0.1)
            ok = r["status"] == "success" if want else told_no(r["message"], n, name)
            if not ok or log() != (want or []):
                wrong.append((box, which, change, r["message"], log()))
        assert not wrong, wrong
        print("ok")
    """))


def test_a_box_is_told_by_the_text_it_holds_outside_its_controls(run):
    scenario(run, """
        open_page(PAGES + "/ps_long_lists.html")
        s.set_cursor(False)
        # The box is named by its own text, not by its button's.
        pressed({"type": "click", "id": element("Quarterly report")}, ["open:report"])
        print("ok")
    """)


def test_a_list_with_too_many_rows_beside_is_not_told_by_its_numbers(run):
    scenario(run, """
        open_page(PAGES + "/ps_long_lists.html")
        s.set_cursor(False)
        # Its price ticked among 600 rows beside it: the row drawn anew offers another price.
        n = in_row("#priced li", 1, "Buy")
        ev("tickPriced()")
        said = refused({"type": "click", "id": n}, OTHERWISE)
        assert said.startswith(f"[{n}] (Buy) {OTHERWISE}"), said
        print("ok")
    """)


def test_a_list_with_too_many_namesakes_is_not_told_row_by_row(run):
    scenario(run, """
        open_page(PAGES + "/ps_long_lists.html")
        s.set_cursor(False)
        # 300 rows drawn anew, each with a Delete button: too many to tell which is the scan's.
        n = in_row("#many li", 1, "Delete")
        ev("many.draw()")
        said = refused({"type": "click", "id": n}, GONE)
        assert said.startswith(f"[{n}] (Delete) {GONE}"), said
        print("ok")
    """)

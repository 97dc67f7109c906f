"""A press on a row's element that was drawn anew, or whose node the page
reused, reaches it only where its row reads as the model was told, against a
real headless Chromium: lists in the page, in a shadow root and in a frame.
Another item in the row's place (a flight whose number is digits, a show at
another time of day, a new price) and a clock that ran are refused, quoting
the row as it reads now; a press once told goes ahead."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_rows import REDRAWN, ROWS

FLIGHTS = ROWS.replace("FRAME_ORIGINS", "None") + REDRAWN.replace("ps_redrawn.html", "press_flights.html").replace(
    "window.frameTodos !== null", "window.frameLists !== null") + """
READS = "reads otherwise than when last read: "
# Each root, its prefix in the log, its lists, and the number that tells its items apart.
ROOTS = (("page", "", "pageLists", 0), ("shadow", "shadow:", "shadowLists", 1), ("frame", "frame:", "frameLists", 2))
"""


def scenario(run, code):
    return run(FLIGHTS + textwrap.dedent(code))


def test_another_item_in_the_rows_place_is_refused_quoting_its_row(run):
    scenario(run, """
        for root, prefix, lists, k in ROOTS:
            mug, show = ['Blue', 'Green', 'Pink'][k], ['Dune', 'Heat', 'Jaws'][k]
            first, later = ['DL', 'LH', 'BA'][k], ['B6', 'QF', 'EK'][k]
            cases = [  # the element (list, row, name), what the page does after the scan, the row it reads now
                # The only other Delta flight drawn anew in the named row's place.
                (("#flights li", 0, "Select"), "flights.swap()", f"{first} 1208 11:45 $249 Select"),
                # A virtual list whose node now shows that flight.
                (("#vflights li", 0, "Select"), "vflights.swap()", f"{later} 2040 18:05 $259 Select"),
                # A show at another time of day; a price changed in the row's own node.
                (("#shows li", 0, "Book"), "shows.draw('21:15')", f"{show} 21:15 Book"),
                (("#mugs li", 0, "Buy"), "mugs.reprice()", f"{mug} mug $9 Buy"),
            ]
            for (rows, index, name), change, now in cases:
                for action in ({"type": "click"}, {"type": "hold_click", "time": 0.1}):
                    fresh()
                    n = row_number(root, rows, index, name)
                    ev(lists + "." + change)
                    said = refused(dict(action, id=n), READS)
                    assert said.startswith(f'[{n}] ({name}) {READS}') and (
                        f'now reads "{now}" - pressing [{n}] again presses it as it reads now' in said), (root, change, said)
        print("ok")
    """)


def test_rows_drawn_anew_the_same_or_with_a_running_clock_are_pressed(run):
    scenario(run, """
        for root, prefix, lists, k in ROOTS:
            fresh()
            # Every flight's button is named Select: the row drawn anew the same is pressed.
            dl, aa = row_number(root, "#flights li", 0, "Select"), row_number(root, "#flights li", 2, "Select")
            ev(lists + ".flights.draw()")
            pressed({"type": "click", "id": aa}, [prefix + "select:" + ["AA", "KL", "AY"][k] + " 77"])
            ev(lists + ".flights.draw()")
            pressed({"type": "click", "id": dl}, [prefix + "select:" + ["DL", "LH", "BA"][k] + " 402"])
            # The jobs' clocks ran for the time since the scan, drawn anew: no clock is read
            # from the numbers; the row is refused, quoting it, and pressed once told.
            deploy = row_number(root, "#jobs li", 1, "Stop")
            time.sleep(2.2)
            ev(lists + ".jobs.draw()")
            refused({"type": "click", "id": deploy}, READS)
            pressed({"type": "click", "id": deploy}, [prefix + "stop:" + ["Deploy", "Release", "Ship"][k]])
            # The show drawn anew at its own time.
            fresh()
            dune = row_number(root, "#shows li", 0, "Book")
            ev(lists + ".shows.draw('18:30')")
            pressed({"type": "click", "id": dune}, [prefix + "book:" + ["Dune", "Heat", "Jaws"][k]])
        print("ok")
    """)

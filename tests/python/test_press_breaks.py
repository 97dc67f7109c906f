"""Rows drawn anew that differ from the scan's by a number beside a clock,
by a clock read the wrong way, or by a show's time a minute off, against a
real headless Chromium: lists in the page, in a shadow root and in a frame.
Another item in the row's place is refused, quoting its row; the row drawn
anew with its own clock run on is refused once, quoting it, then pressed."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_press_row_clock import FLIGHTS

# The flights' helpers, their roots and the refusal's words, on this page.
BREAKS = FLIGHTS.replace("press_flights.html", "press_breaks.html")


def scenario(run, code):
    return run(BREAKS + textwrap.dedent(code))


def test_another_item_beside_a_clock_or_a_minute_off_is_refused(run):
    scenario(run, """
        for root, prefix, lists, k in ROOTS:
            cases = [  # the element (list, row, name), what the page does after the scan, the row it reads now
                # Gate 2 called 9 s ago where Gate 3 was called just now: no clock that ran.
                (("#gates li", 0, "Board"), "gates.draw([[2, 9], [5, 4]])", f"Gate {2 + 10 * k} 9s ago Board"),
                # A newer deploy of the same service: its clock reads less than at the scan.
                (("#deploys li", 0, "Stop"), "deploys.draw(4)", f"Deploy {['api', 'db', 'cdn'][k]} 4 min ago Stop"),
            ]
            for (rows, index, name), change, now in cases:
                fresh()
                n = row_number(root, rows, index, name)
                ev(lists + "." + change)
                said = refused({"type": "click", "id": n}, READS)
                assert said.startswith(f'[{n}] ({name}) {READS}') and f'now reads "{now}"' in said, (root, change, said)
            # Shows a minute apart change places: the one at the element's place is the other show.
            fresh()
            n = row_number(root, "#shows li", 0, "Book")
            ev(lists + ".shows.draw(['18:31', '18:30'])")
            refused({"type": "click", "id": n}, READS)
        print("ok")
    """)


def test_the_row_drawn_anew_with_its_clock_run_on_is_pressed(run):
    scenario(run, """
        for root, prefix, lists, k in ROOTS:
            fresh()
            gate, deploy = row_number(root, "#gates li", 0, "Board"), row_number(root, "#deploys li", 0, "Stop")
            time.sleep(1.2)
            # No clock is read from the numbers: refused once, quoting the row, then pressed.
            ev(lists + ".gates.draw([[3, 1], [5, 5]])")
            refused({"type": "click", "id": gate}, READS)
            pressed({"type": "click", "id": gate}, [prefix + f"board:{3 + 10 * k}"])
            ev(lists + ".deploys.draw(6)")
            refused({"type": "click", "id": deploy}, READS)
            pressed({"type": "click", "id": deploy}, [prefix + "stop:" + ["api", "db", "cdn"][k]])
        print("ok")
    """)

"""A large page's scan reads only what its tree shows: the accessibility
facts of the parts in view are asked for, never the whole tree that the
browser takes seconds to build (and longer on its first asking), and the tree
reads as the browser's whole tree would have it. Real Chromium, local pages,
the relay of stuck_relay.py recording what the module asks."""
import json

from test_controller_browser import run, scenario_runner  # noqa: F401  (fixtures)
from test_stuck_pages import relayed_run  # noqa: F401  (fixture)

WHOLE_TREE = "Accessibility.getFullAXTree"
PARTS = ("Accessibility.queryAXTree", "Accessibility.getPartialAXTree")


def scans(run, relay, urls, typed=None, after="", pending=False):
    """Per url, freshly opened in one tab: the tree and stats of a scan after
    the opening one (with `typed` typed into its first field before it), and
    the accessibility commands of both scans; `after`: a line run after
    each; `pending`: also the accessibility commands still unanswered when
    the second scan returned."""
    out = run(f"""
        for url in {urls!r}:
            print("AT", time.monotonic())
            open_page(url)
            if {typed!r}:
                r = act({{"type": "input", "id": 2, "value": {typed!r}, "enter": "false"}})
                assert r["status"] == "success", r
            stats = s.scan_elements()
            print("SCANNED", time.monotonic())
            print("SCAN", json.dumps([s.get_scan_data()[0], stats]))
            {after}
        print("AT", time.monotonic())
    """, timeout=600)
    lines = out.splitlines()
    at = [float(line.split()[1]) for line in lines if line.startswith("AT ")]
    got = [json.loads(line[5:]) for line in lines if line.startswith("SCAN ")]
    scanned = [float(line.split()[1]) for line in lines if line.startswith("SCANNED ")]
    for k, (t0, t1) in enumerate(zip(at, at[1:])):
        asked = [(m, i) for (m, sid, t), i in zip(relay.sent, relay.sent_ids)
                 if sid and t0 <= t < t1 and (m == WHOLE_TREE or m in PARTS)]
        got[k].append([m for m, _ in asked])
        if pending:
            got[k].append([m for m, i in asked if relay.answered.get(i, float("inf")) > scanned[k]])
    return got


def test_a_large_page_is_read_for_the_parts_it_shows(relayed_run, pages):
    run, relay = relayed_run
    (small, small_stats, small_asked), (large, stats, asked), (dense, dense_stats, dense_asked) = scans(
        run, relay, [pages + "/large_view.html?n=20", pages + "/large_view.html?n=30000",
                     pages + "/large_view.html?n=30000&grid=600"])
    assert set(small_asked) == {WHOLE_TREE} and "unread" not in small_stats, (small_asked, small_stats)
    assert asked and WHOLE_TREE not in asked, asked
    assert "unread" not in stats and ", 0 frames skipped," in stats, stats
    # The parts in view read as the whole tree has them: names from a label
    # and from an element out of view, states, a picture's text, a disabled
    # field's value, the chosen option.
    assert large == small, (small, large)
    for shown in ('Email', 'value="ada@example.com"', 'Security code', 'Remember me', ' checked', 'Chicken',
                  'Saved Ada', ' disabled', 'Large', 'Row 0'):
        assert shown in large, (shown, large)
    # Packed with small buttons, a large page is asked for the part that
    # holds them at once.
    assert WHOLE_TREE not in dense_asked and len(dense_asked) < 100, dense_asked
    print(dense_stats, dense_asked)
    print(dense)
    assert "unread" not in dense_stats and 'Security code' in dense, dense_stats


def test_a_freshly_opened_form_of_50000_fields_is_scanned_in_bounds_and_keeps_its_text(relayed_run, pages):
    # Of this form the browser builds its whole tree for some 20 s, and each
    # field's own facts for seconds (50,000 fields on one line box): the scan
    # asks what its time allows, says the rest is unread, and leaves the
    # browser nothing to finish, so the next action goes on at once.
    run, relay = relayed_run
    then = "r = act({'type': 'run_script', 'id': 1, 'value': 'document.getElementById(\\'first\\').value'}); " \
           "assert r['status'] == 'success' and r['result'] == 'typed', r; " \
           "assert r['message'].startswith('ran in tab [1] Note: the page\\'s accessibility tree could not be read'), r"
    [(tree, stats, asked, pending)] = scans(run, relay, [pages + "/stuck_big_form.html"], typed="typed",
                                            after=then, pending=True)
    # How many parts fit depends on the browser's pace; what the scan leaves
    # it is nothing.
    assert WHOLE_TREE not in asked and asked and not pending, (asked, pending)
    assert ", 0 frames skipped," in stats and ", 1 accessibility trees unread" in stats, stats
    assert '[2] <input role="textbox" value="typed">First field</input>' in tree, tree[:500]


def test_fields_on_one_line_box_are_read_whole_when_their_parts_cost_more(relayed_run, pages):
    # 20,000 fields side by side: each field's facts cost the browser about
    # a second, the whole tree a few: once the first two parts show that
    # pace, the whole tree is asked instead, and every field is named.
    run, relay = relayed_run
    [(tree, stats, asked)] = scans(run, relay, [pages + "/stuck_big_form.html?n=20000"])
    assert asked[-1] == WHOLE_TREE and asked.count(WHOLE_TREE) == 2 and len(asked) > 2, asked  # one a scan
    assert "unread" not in stats, stats
    assert '<input role="textbox" value="">Field 150</input>' in tree, tree[-500:]



def test_the_first_scan_of_a_fresh_page_waits_for_the_tree_the_browser_builds_for_it(relayed_run, pages):
    # The accessibility domain is on only while a scan reads: on a freshly
    # opened page of 13,000 labelled check boxes the browser builds its whole
    # tree for the scan's first question (some 8 s on a quiet machine and
    # past the 10 s that a part of the tree is given on a loaded one, most of
    # it finding each box's labels; the time grows with the square of the
    # boxes, so more would risk the 30 s a call is given). The page is busy
    # for the scan, not stuck: the scan reads the page once, with its tree,
    # and the page's own scripts still run.
    run, relay = relayed_run
    out = run(f"""
        r = act({{"type": "update_tab", "value": {pages + "/labelled_checks.html?n=13000"!r}}})
        assert r["status"] == "success", r
        ticks = ev("ticks")
        print("AT", time.monotonic())
        stats = s.scan_elements()
        print("AT", time.monotonic())
        tree = s.get_scan_data()[0]
        assert "unread" not in stats and "busy" not in stats, stats
        assert '[2] <input type="checkbox" role="checkbox" value="on">Choice 0</input>' in tree, tree[:500]
        later = ev("ticks")
        time.sleep(0.5)
        assert ev("ticks") > later > ticks, (ticks, later)
    """, timeout=300)
    t0, t1 = [float(line.split()[1]) for line in out.splitlines() if line.startswith("AT ")]
    sent = [m for m, sid, t in relay.sent if sid and t0 <= t < t1]
    assert sent.count("DOMSnapshot.captureSnapshot") == 1, sent
    assert "Runtime.terminateExecution" not in sent, sent

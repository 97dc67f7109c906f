"""What a scan shows of content clipped by the scroll boxes it sits in, and of
controls drawn by their labels, against a real headless Chromium on a
phone-sized page."""
import json
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_live_scan import client_rect, live, live_factory  # noqa: F401  (fixtures)

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 1.25, "mobile": True}
ABOVE = ["Top one", "Top two", "Top three", "Top field", "Top link", "Top four", "Top five", "Top choice",
         "Top six", "Top seven", "Top eight"]


def fold_pixels(page, jpeg_base64, x0, y0, x1, y1, start, fold):
    """Folds the pixels of the image in a rectangle given in CSS pixels, read by the page itself
    (the image is handed over in pieces): `fold` is a JS expression of `acc` and the channels r, g, b."""
    page.evaluate("window.shot = ''")
    for at in range(0, len(jpeg_base64), 40000):
        page.evaluate(f"window.shot += {json.dumps(jpeg_base64[at:at + 40000])}")
    return page.evaluate(f"""(async () => {{
        const img = new Image();
        img.src = 'data:image/jpeg;base64,' + window.shot;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const k = img.width / innerWidth;
        const d = g.getImageData(Math.round({x0} * k), Math.round({y0} * k), Math.max(1, Math.round({x1 - x0} * k)),
                                 Math.max(1, Math.round({y1 - y0} * k))).data;
        let acc = {start};
        for (let i = 0; i < d.length; i += 4) {{
            const r = d[i], g = d[i + 1], b = d[i + 2];
            acc = {fold};
        }}
        return acc;
    }})()""")


def darkest_in(page, jpeg_base64, x0, y0, x1, y1):
    """The darkest channel value of the image's pixels in a rectangle (CSS pixels)."""
    return fold_pixels(page, jpeg_base64, x0, y0, x1, y1, 255, "Math.min(acc, r, g, b)")


def most_coloured_in(page, jpeg_base64, x0, y0, x1, y1):
    """The largest spread between the channels of one pixel in a rectangle (CSS pixels): the marks'
    colours are strong, the page under test is grey."""
    return fold_pixels(page, jpeg_base64, x0, y0, x1, y1, 0,
                       "Math.max(acc, Math.max(r, g, b) - Math.min(r, g, b))")


def numbered_names(scanner):
    return {v.get("name"): v for k, v in scanner.get_elements_mapping().items() if k != "1"}


@pytest.mark.parametrize("scrolled", [0, 100, 180, 200, 260])
def test_content_scrolled_out_of_a_box_hides_nothing_outside_it(live, pages, scrolled):
    live.page.call("Emulation.setDeviceMetricsOverride", **PHONE)
    live.open(pages + "/clipped_scroll.html")
    live.page.evaluate(f"document.getElementById('box').scrollTop = {scrolled}")
    stats = live.scan()
    tree = live.tree()
    named = numbered_names(live.scanner)
    missing = [name for name in ABOVE if name not in named]
    assert missing == [], (missing, stats, tree)
    # Every numbered element of the box lies inside the box (its mark is drawn from this rectangle).
    bx, by, bw, bh = client_rect(live.page, "#box")
    top, bottom = by + 2, by + bh - 2  # inside its borders
    for name, entry in named.items():
        if not name or not name.startswith(("Box", "Filler", "Frame")):
            continue
        x, y, w, h = entry["rect"]
        if y + h <= top + 0.5 or y >= bottom - 0.5:
            continue  # scrolled wholly out: kept for the model, marked nowhere
        inside = bx - 1 <= x and x + w <= bx + bw + 1 and by - 1 <= y and y + h <= by + bh + 1
        assert inside, (name, entry, (bx, by, bw, bh))
    # Boxes placed out of a clipping box's reach keep their whole box.
    for name, sel in (("Fixed action", "#fixed"), ("Loose action", "#loose")):
        got, want = named[name]["rect"], client_rect(live.page, sel)
        assert all(abs(a - b) <= 1 for a, b in zip(got, want)), (name, got, want)
    assert "Frame button" in named, tree
    # Right of the controls above the box the page is white: no mark of what the box hides lands there.
    bx, by, bw, bh = client_rect(live.page, "#box")
    annotated = live.scanner.get_scan_data()[1]
    assert darkest_in(live.page, annotated, 360, 10, bx + bw + 3, by - 10) > 200


LABELS = """
open_page(PAGES + "/clipped_labels.html")
s.set_cursor(False)
def line(name):  # the one numbered line of a choice: its label's, or its control's when that has a number
    lines = [v["line"] for v in s.get_elements_mapping().values() if v.get("name") == name]
    assert len(lines) == 1, (name, lines, s.get_scan_data()[0])
    return lines[0]
"""


def test_a_label_shows_the_state_of_the_hidden_checkbox_it_draws(run):
    run(LABELS + textwrap.dedent("""
        names = ("I accept the terms", "Send me the news", "Plan A", "Plan B", "Dark mode", "Closed choice",
                 "Framed terms")
        for name in names:
            assert " checked" not in line(name), line(name)
        # A box in plain view carries its own state and number; its label names it and has none.
        assert line("A box in plain view").endswith(" checked>A box in plain view</input>"), \
            line("A box in plain view")
        # The controller does not yet press into a closed root or onto a label in a frame: the page sets those.
        by_page = {"Closed choice": "closedRoot.querySelector('input').checked = true",
                   "Framed terms": "document.getElementById('fr').contentDocument"
                                   ".querySelector('input').checked = true"}
        for name in names:
            if name in by_page:
                ev(by_page[name])
                continue
            r = act({"type": "input", "id": element(name), "value": "true"})
            assert r["status"] == "success", (name, r)
        s.scan_elements()
        for name in names:
            got = line(name)  # choosing Plan B cleared Plan A
            assert (got.endswith(f' checked>{name}</label>') or got.endswith(f' checked>{name}</input>')) == \
                (name != "Plan A"), got
        assert ev("log") == ["terms:true"], ev("log")
        r = act({"type": "input", "id": element("I accept the terms"), "value": "false"})
        assert r["status"] == "success", r
        s.scan_elements()
        assert " checked" not in line("I accept the terms"), line("I accept the terms")
        print("ok")
    """))


FRAME_BUTTONS = ["Frame one", "Frame two", "Frame three", "Frame four", "Frame five", "Frame six", "Frame seven",
                 "Frame eight", "Frame nine", "Frame ten"]


@pytest.mark.parametrize("scrolled", [0, 200, 300, 480])
def test_a_frame_of_another_site_shows_only_what_its_scroll_box_leaves_visible(live, pages, frame_origins, scrolled):
    live.page.call("Emulation.setDeviceMetricsOverride", **PHONE)
    frame = frame_origins["site"] + "/clipped_frame_column.html"
    live.open(pages + "/clipped_frame_box.html?frame=" + frame)
    live.page.evaluate(f"document.getElementById('box').scrollTop = {scrolled}")
    stats = live.scan()
    assert stats["sessions"] == 2 and stats["skipped"] == 0, stats
    tree = live.tree()
    named = numbered_names(live.scanner)
    tops = ["Top one", "Top two", "Top three"]
    missing = [name for name in tops if name not in named]
    assert missing == [], (missing, stats, tree)
    bx, by, bw, bh = client_rect(live.page, "#box")
    fx, fy, fw, fh = client_rect(live.page, "#box iframe")
    seen = []
    for name in FRAME_BUTTONS:
        # Where the page shows the button: the frame's offset plus the button's place in it.
        top = fy + 10 + FRAME_BUTTONS.index(name) * 40
        visible = top + 30 > by + 2 and top < by + bh - 2
        if visible:
            seen.append(name)
            assert name in named, (name, tree)
        if name not in named:
            continue
        x, y, w, h = named[name]["rect"]
        if not visible:
            continue  # kept for the model at most, and marked nowhere (read below)
        inside = bx - 1 <= x and x + w <= bx + bw + 1 and by - 1 <= y and y + h <= by + bh + 1
        assert inside, (name, named[name], (bx, by, bw, bh))
    assert seen or fy + fh <= by + 2, (scrolled, fy, (bx, by, bw, bh))
    # Above the box and right of the controls there the page is white: no mark of the frame lands there.
    annotated = live.scanner.get_scan_data()[1]
    assert darkest_in(live.page, annotated, 240, 0, bx + bw, by - 2) > 200


@pytest.mark.parametrize("ratio", [1, 2])
def test_clips_as_the_browser_draws_them(live, pages, ratio):
    live.page.call("Emulation.setDeviceMetricsOverride", width=800, height=600, deviceScaleFactor=ratio,
                   mobile=False)
    live.open(pages + "/clip_model.html")
    live.scan()
    tree = live.tree()
    named = numbered_names(live.scanner)
    annotated = live.scanner.get_scan_data()[1]
    # Shown whole and marked: below a box clipped only sideways, right of one clipped only
    # vertically, in the top layer over a hidden box, at the right of a box with a left border.
    shown = {"Menu three": "#menu button:last-child", "Far tool": "#far", "Popover action": "#popbtn",
             "Right end": "#edge"}
    wrong = []
    for name, sel in shown.items():
        if name not in named:
            wrong.append((name, "not numbered"))
            continue
        got, want = named[name]["rect"], client_rect(live.page, sel)
        if not all(abs(a - b) <= 1 for a, b in zip(got, want)):
            wrong.append((name, got, want))
        x, y = want[0], want[1]
        if most_coloured_in(live.page, annotated, x, y, x + 5, y + 5) <= 100:
            wrong.append((name, "no mark"))
    # What paint containment or a clip-path hides is shown nowhere: no number.
    for name in ("Painted away", "Shaped away", "Shape of none"):
        if name in named or name in tree:
            wrong.append((name, "shown"))
    assert wrong == [], (wrong, tree)


def test_a_transparent_checkbox_over_the_picture_of_one_is_numbered_with_its_state(run):
    run(textwrap.dedent("""
        open_page(PAGES + "/tree_todos.html")
        s.set_cursor(False)
        def boxes():
            m = s.get_elements_mapping()
            return sorted((v for v in m.values() if v["role"] == "checkbox"), key=lambda v: v["index"])
        def lines():
            return [l.strip() for l in s.get_scan_data()[0].splitlines()]
        found = boxes()
        assert [" checked " in v["line"] for v in found] == [False, True, False], (found, lines())
        # Each on its own line, right before the title its picture stands beside.
        tree = lines()
        for box, title in zip(found, ("Buy milk", "Walk the dog", "Write report")):
            at = tree.index(box["line"])
            assert title in tree[at + 1], (title, tree)
        # The toggle-all box is a pixel: its drawn label carries it.
        assert element("Mark all as complete")
        # A transparent button under something drawn above it, and transparent text, stay out.
        tree = s.get_scan_data()[0]
        assert "Ghost under a lid" not in tree and "Words nobody sees" not in tree, tree
        r = act({"type": "click", "id": found[0]["index"]})
        assert r["status"] == "success", r
        assert ev("log") == ["toggle:Buy milk"], ev("log")
        assert ev("document.querySelector('.todo-list li').className") == "completed"
        s.scan_elements()
        assert [" checked " in v["line"] for v in boxes()] == [True, True, False], lines()
        # Far down a long list of small rows, every todo in sight has its box numbered with its state.
        open_page(PAGES + "/tree_todos.html?more=300&small=1")
        ev("window.scrollTo(0, document.body.scrollHeight / 2)")
        s.scan_elements()
        found, tree = boxes(), lines()
        assert len(found) >= 40, (len(found), tree)
        for box in found:
            title = tree[tree.index(box["line"]) + 1]
            assert "Chore " in title, (title, tree)
            number = int(title.split("Chore ")[1].split()[0].rstrip("<"))
            assert (" checked " in box["line"]) == (number % 2 == 0), (box["line"], title)
        print("ok")
    """))

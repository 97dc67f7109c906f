"""Input into block editors and Quill served locally from their PyPI
packages (scripts/setup.sh installs them), against a real headless
Chromium. Lines pasted into a block of Editor.js make a block of each line
beside it and leave the block's own text: refused, and the blocks the page
made are emptied through its own editing and taken away with the Backspace
a user presses in an empty block, in the page and in a shadow root; a
block the key leaves gets its text back and the answer names it. Quill's
paragraphs and its whole area take a line and lines as its paste makes
them. Lines typed into a part of an editable area (a Quill paragraph, a
line of a plain area) are taken where the page made a block of each right
after the part and left the rest of the area as it was, else refused with
the area put back."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_real_widgets import libs  # noqa: F401  (fixture)
from test_input_readback import scenario

OPEN = """
open_page(PAGES + "/blk_editors.html")
s.set_cursor(False)
for _ in range(100):
    if ev("!!(window.ejsReady && window.quill)"):
        break
    time.sleep(0.05)
def typed(name, text):
    s.scan_elements()
    n = element(name)
    return n, act({"type": "input", "id": n, "value": text})
"""


def test_blocks_made_of_refused_lines_are_taken_away(run, frame_origins, libs):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        old = ["First block text", "Second block text", "Block heading"]
        saved = "ejs.save().then((d) => d.blocks.map((b) => b.data.text))"
        # A line into a block is typed over it alone, and stored so.
        n, r = typed("Second block text", "Changed second")
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Second block text)", r
        assert ev("ejsTexts()") == ev(saved) == ["First block text", "Changed second", "Block heading"]
        # Lines: Editor.js keeps the block's text and makes a block of each
        # line after it; refused, and the blocks taken away again.
        for name, text in (("Changed second", "one\\ntwo\\nthree"), ("Block heading", "h1\\nh2")):
            n, r = typed(name, text)
            shown = text.replace(chr(10), chr(92) + "n")
            assert r == {"status": "error", "tool": "input", "message":
                         f'[{n}] ({name}) did not take the text "{shown}" - it holds "{name}" now, and the '
                         "blocks the page made of its lines beside it were taken away again"}, (name, r)
            assert ev("ejsTexts()") == ev(saved) == ["First block text", "Changed second", "Block heading"], \\
                (name, ev("ejsTexts()"))
        # A line maker of the page's own in a shadow root, which takes an
        # empty line away on Backspace.
        away = "makerTexts(document.getElementById('host').shadowRoot.getElementById('away'))"
        n, r = typed("Shade line", "s1\\ns2")
        assert r["status"] == "error" and r["message"].endswith("were taken away again"), r
        assert ev(away) == ["shade line text"], ev(away)
        print("ok")
    """))


def test_blocks_the_backspace_leaves_are_named_with_their_text(run, frame_origins, libs):
    # The harm cases: a page whose Backspace takes no line away (each line
    # it made keeps its text, the one the key was tried on gets it back)
    # and one that draws its old lines anew: the answer names the lines
    # left.
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        kept = "makerTexts(document.getElementById('kept'))"
        n, r = typed("Kept line", "k1\\nk2")
        assert r == {"status": "error", "tool": "input", "message":
                     f'[{n}] (Kept line) did not take the text "k1\\\\nk2" - it holds "kept line text" now, and the '
                     'page made blocks of its lines beside it that could not be taken away: "k1", "k2"'}, r
        assert ev(kept) == ["kept line text", "k1", "k2"], ev(kept)
        # A page that drew another line anew with them: none is taken away,
        # as an old line could go with them.
        redrawn = "makerTexts(document.getElementById('redrawn'))"
        n, r = typed("Redrawn line", "r1\\nr2")
        assert r["status"] == "error" and r["message"].endswith(
            'that could not be taken away: "r1", "r2"'), r
        assert ev(redrawn) == ["redrawn line text", "r1", "r2", "other line text"], ev(redrawn)
        print("ok")
    """))


def test_quill_takes_a_line_and_lines_as_its_paste_makes_them(run, frame_origins, libs):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        held = "quill.root.innerHTML"
        n, r = typed("old quill text", "new quill text")
        assert r["status"] == "success" and r["message"] == f"typed into [{n}] (old quill text)", r
        assert ev(held) == ev("stored.quill") == "<p>new quill text</p>", ev(held)
        cases = [  # text, what Quill holds after: a paragraph of each line, as its paste makes them
            ("r1\\nr2\\nr3", "<p>r1</p><p>r2</p><p>r3</p>"),
            ("single", "<p>single</p>"),
        ]
        for text, after in cases:
            n, r = typed("Quill notes", text)
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Quill notes)", (text, r)
            assert ev(held) == ev("stored.quill") == after, (text, ev(held))
        print("ok")
    """))


def test_lines_into_a_part_are_taken_as_the_blocks_the_page_made(run, frame_origins, libs):
    scenario(run, frame_origins, OPEN + textwrap.dedent("""
        quill = "quill.root.innerHTML"
        area = "document.getElementById('lines').innerHTML"
        old = "<div>line one</div><div>line two</div><div>line three</div>"
        cases = [  # the part named, the text, what is read after, what it holds then (None: refused, as before)
            ("old quill text", "q1\\nq2\\nq3", quill, "<p>q1</p><p>q2</p><p>q3</p>"),
            ("line two", "a\\nb", area, "<div>line one</div><div>a</div><div>b</div><div>line three</div>"),
            # The page changed a line the text did not go into: refused.
            ("line two", "x\\nspoil", area, None),
        ]
        for name, text, read, after in cases:
            ev("document.getElementById('lines').innerHTML = " + repr(old))
            n, r = typed(name, text)
            if after is None:
                assert r["status"] == "error" and r["message"].startswith(f"[{n}] ({name}) did not take the text") \\
                    and r["message"].endswith("the editable area was put back as it was"), (name, r)
                assert ev(read) == old, (name, ev(read))
            else:
                assert r["status"] == "success" and r["message"] == f"typed into [{n}] ({name})", (name, r)
                assert ev(read) == after, (name, ev(read))
        assert ev("stored.quill") == "<p>q1</p><p>q2</p><p>q3</p>"
        print("ok")
    """))


def test_blocks_and_lines_in_frames_of_both_kinds(run, frame_origins, libs):
    scenario(run, frame_origins, textwrap.dedent("""
        open_framed("/blk_frames.html?frame=blk_editors.html", "Shade line")
        for origin in (FR["site"], FR["origin"]):
            state = "frames_state[" + repr(origin) + "]"
            for _ in range(100):
                if ev(state + " && " + state + ".quill === '<p>old quill text</p>'"):
                    break
                time.sleep(0.05)
        states = ["frames_state[" + repr(origin) + "]" for origin in (FR["site"], FR["origin"])]
        for at in range(2):
            s.scan_elements()
            n = named("Shade line")[at]
            r = act({"type": "input", "id": n, "value": "s1\\ns2"})
            assert r["status"] == "error" and r["message"].endswith("were taken away again"), (at, r)
            s.scan_elements()
            n = named("line two")[0]  # the other is typed over by now
            r = act({"type": "input", "id": n, "value": "a\\nb"})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (line two)", (at, r)
        after = "<div>line one</div><div>a</div><div>b</div><div>line three</div>"
        for state in states:
            assert settle(state + ".away", ["shade line text"]) == ["shade line text"], ev(state)
            assert settle(state + ".lines", after) == after, ev(state)
        print("ok")
    """))

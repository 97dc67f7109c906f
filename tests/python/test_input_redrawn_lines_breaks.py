"""Input into a part of an editable area that the page draws late or anew,
and into widgets that are no code editor, against a real headless Chromium:
the answer tells what the page shows. A line drawn a moment after the keys
holding the text took it; one drawn wrong is refused and put back; an area
the page put another element in place of is not read, and nothing is typed
into the new one; a put-back goes into the area or nowhere. A tag field whose
text box nobody sees gets no select-all key. An item of a list in a quote
of CKEditor 5, Quill and ProseMirror (their PyPI packages) takes the text
alone. In the page, a shadow root and frames of both kinds; the editors
edited as plain text and as rich text."""
import textwrap

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
import test_input_redrawn_lines as redrawn
from test_input_redrawn_lines import PLACES
from test_input_real_widgets import libs  # noqa: F401  (fixture)



def lines_typed(run, frame_origins, edit, kind, fault, expect):
    # Line two of the editor `kind` drawn wrong by `fault` typed over in
    # each place.
    redrawn.lines_typed(run, frame_origins, edit, kind, expect, file="rb_redraws.html",
                        query=f"fault={fault}&kinds", settle=0.4)


def framed(run, frame_origins, file, last, code):
    # `code` run on the page `file` with frames of it of the same origin,
    # another origin of the site and another site (its `tag` telling each
    # where it is), once the scan names the element `last`.
    frames = "&".join(f'frame=" + {src} + "/{file}%3Ftag%3D{tag}'
                      for src, tag in (('""', "same"), ('FR["site"]', "site"), ('FR["origin"]', "origin")))
    redrawn.on_page(run, frame_origins, f'"/{file}?{frames}"', textwrap.dedent(f"""
        for _ in range(200):
            if any(v.get("name") == {last!r} for v in s.get_elements_mapping().values()):
                break
            time.sleep(0.05)
            s.scan_elements()
    """) + textwrap.dedent(code))


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_a_line_drawn_a_moment_after_the_keys_holding_the_text_took_it(run, frame_origins, edit):
    lines_typed(run, frame_origins, edit, "later", "kept", """
            assert r["status"] == "success" and r["message"] == f"typed into [{line}] (two {label})", (place, r, got)
            assert got["shown"] == want and got["model"] == want, (place, r, got)
    """)


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_a_line_drawn_wrong_a_moment_after_the_keys_is_refused_and_put_back(run, frame_origins, edit):
    lines_typed(run, frame_origins, edit, "later", "elsewhere", """
            assert r["status"] == "error" and "was put back as it was" in r["message"], (place, r, got)
            assert got["shown"] == kept and got["model"] == kept, (place, r, got)
    """)


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
@pytest.mark.parametrize("fault", ["kept", "elsewhere"])
def test_an_area_the_page_draws_into_another_element_after_the_keys_is_not_read(run, frame_origins, edit, fault):
    # The page takes the area typed into out of the document a moment after
    # the keys and draws its lines into a new one: what the old one holds is
    # no answer, and nothing is typed into the new one.
    lines_typed(run, frame_origins, edit, "remount", fault, """
            assert r["status"] == "error" and r["message"] == (
                f'[{line}] (two {label}) may not hold the text "TWO {label}" - the page put another element in the '
                "place of its editable area after the text went in, so neither can be read"), (place, r, got)
            drawn = want if "FAULT" == "kept" else want.replace(f"one {label}", f"TWO {label}").replace(
                f"|TWO {label}|", f"|two {label}|", 1)
            assert got["shown"] == drawn and got["title"] == "", (place, r, got)
    """.replace("FAULT", fault))


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_an_area_whose_page_moves_the_focus_once_all_of_it_is_selected_is_put_back_in_place(run, frame_origins, edit):
    # The put-back selects all the area holds: the old text goes into the
    # area or nowhere, never into the title the page focuses then.
    lines_typed(run, frame_origins, edit, "focus", "elsewhere", """
            assert r["status"] == "error" and got["title"] == "", (place, r, got)
            if "could not be put back" not in r["message"]:
                assert got["shown"] == kept and got["model"] == kept, (place, r, got)
    """)


def test_a_tag_field_whose_text_box_nobody_sees_gets_no_select_all_key(run, frame_origins):
    # Its text box a pixel wide and transparent until it holds text: only
    # a code editor's hidden text area of lines gets Ctrl+A; this one would
    # choose every item and drop the keys.
    framed(run, frame_origins, "rb_tag_field.html", "Tags origin shadow", """
        for place in PLACES:
            n = element("Tags " + place)
            r = act({"type": "input", "id": n, "value": "gamma"})
            time.sleep(0.1)
            heard = ev("keys_seen")[place]
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Tags {place})", (place, r, heard)
            assert heard == list("gamma"), (place, heard)
    """.replace("PLACES", repr(PLACES)))


@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_an_editor_that_never_reads_the_browsers_own_edits_is_put_back_in_what_it_holds(run, frame_origins, edit):
    # Put back only where what it holds is its old text, not merely what
    # it shows until it draws again.
    lines_typed(run, frame_origins, edit, "modelled", "elsewhere", """
            assert r["status"] == "error", (place, r, got)
            assert ("was put back as it was" in r["message"]) == (got["model"] == kept), (place, r, got)
    """)


@pytest.mark.xfail(strict=True, reason="the shape of the area around a part is its elements' names and texts; a "
                   "line's state kept in an attribute (a checklist's check) that the redraw dropped is not seen")
@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_an_editor_that_unchecks_another_line_as_it_draws_is_refused(run, frame_origins, edit):
    lines_typed(run, frame_origins, edit, "checks", "kept", """
            assert r["status"] == "error", (place, r, got)
            assert got["checked"] == ["false", "false", "true", "false"], (place, r, got)
    """)


@pytest.mark.xfail(strict=True, reason="keys are watched only into text fields and text areas: where the page moves "
                   "the focus from an editable area to another field as the text goes in, that field keeps the keys "
                   "and the answer does not name it")
@pytest.mark.parametrize("edit", ["plaintext-only", "true"])
def test_a_one_line_area_whose_page_moves_the_focus_once_all_of_it_is_selected_keeps_the_keys(
        run, frame_origins, edit):
    # Its only line selected is all it shows: the page focuses its title.
    redrawn.lines_typed(run, frame_origins, edit, "focus", """
            assert got["title"] == "", (place, r, got)
    """, file="rb_redraws.html", query="fault=kept&lines=1&kinds", settle=0.4, words=("one",), line="one")


def items_typed(run, frame_origins, places, editors):
    # Each item "beta" of the editors `editors` in the places `places`
    # typed over: only its text changes.
    framed(run, frame_origins, "rb_nested.html", "beta quill origin", f"""
        for place in {places!r}:
            for ed in {editors!r}:
                words = f"{{ed}} {{place}}"
                was = ev("held")[place][ed]
                n = element("beta " + words)
                r = act({{"type": "input", "id": n, "value": "BETA " + words}})
                assert r["status"] == "success" and r["message"] == f"typed into [{{n}}] (beta {{words}})", (words, r)
                time.sleep(0.2)
                assert ev("held")[place][ed] == was.replace(f"beta {{words}}", f"BETA {{words}}"), (words, was)
                s.scan_elements()
    """)


def test_an_item_of_a_list_in_a_quote_of_a_rich_text_editor_takes_the_text_alone(run, frame_origins, libs):
    # CKEditor 5 draws an item's text in a block of its own inside it, and
    # ProseMirror a paragraph: the item's own text is that block's, and a
    # selection before the block would be the end of the item before. Quill
    # draws a bullet taken out of the flow at the item's start, which starts
    # no line of its own.
    items_typed(run, frame_origins, ("top", "same", "site", "origin"), ("ck", "quill"))
    items_typed(run, frame_origins, ("top", "same"), ("prose",))


@pytest.mark.xfail(strict=False, reason="now and then ProseMirror in a frame of another process puts its caret "
                   "where the focus press was after the item's text was selected: the text goes in there, and the "
                   "input is refused and put back")
def test_an_item_of_a_list_in_a_quote_of_prosemirror_in_a_frame_of_another_process(run, frame_origins, libs):
    for _ in range(3):
        items_typed(run, frame_origins, ("site", "origin"), ("prose",))

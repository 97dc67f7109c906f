"""Input into any element strictly inside an editable area, whatever its tag,
against a real headless Chromium: a line drawn as a `div`, a cell drawn as a
span, a checklist line beside its box, a block editor's block, in the page
and in a shadow root. Only the element's own text is selected and typed
over; the rest of the area stays exactly as it was. A link typed over whole
does not hold the text (the browser's editing puts the letters after the
first beside it): refused, and the area is put back as it was."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

AREAS = {  # id: markup
    "lines": 'first line<div>second line</div><div>third <a href="#x">main link</a> here</div>',
    "plink": '<p>see the <a href="#y">main link</a>ing</p><ul><li>item <a href="#z">deep link</a> end</li></ul>',
    "cells": '<div role="row"><span role="cell">north cell</span> <span role="cell">south cell</span></div>',
    "checks": '<div class="check"><input type="checkbox" contenteditable="false"><span>buy milk</span></div>'
              '<div class="check"><input type="checkbox" contenteditable="false"><span>walk dog</span></div>',
    "blocks": '<div class="block"><span>Block one text</span></div>'
              '<div class="block"><span>Block two text</span></div>',
    "direct": 'go to <a href="#d">direct link</a> now',
}


def test_any_element_inside_an_area_is_typed_over_alone(run, frame_origins):
    scenario(run, frame_origins, textwrap.dedent(f"""
        open_page(PAGES + "/ed_lines.html")
        s.set_cursor(False)
        areas = {AREAS!r}
        def html(id):
            return ev(f"document.getElementById({{id!r}}).innerHTML")
        cases = [  # the element named, the text, its area, the area's markup after (None: as before)
            ("second line", "2nd line", "lines", areas["lines"].replace("second line", "2nd line")),
            ("south cell", "east cell", "cells", areas["cells"].replace("south cell", "east cell")),
            ("walk dog", "feed cat", "checks", areas["checks"].replace("walk dog", "feed cat")),
            ("Block two text", "Second block", "blocks", areas["blocks"].replace("Block two text", "Second block")),
            ("item end", "thing", "plink", areas["plink"].replace('item <a href="#z">deep link</a> end', "thing")),
            # Links: refused, the area put back.
            ("direct link", "plain link", "direct", None),
            ("deep link", "deeper link", "plink", None),
        ]
        for name, text, area, after in cases:
            for id, markup in areas.items():
                ev(f"document.getElementById({{id!r}}).innerHTML = {{markup!r}}")
            s.scan_elements()
            n = element(name)
            r = act({{"type": "input", "id": n, "value": text}})
            if after is None:
                assert r == {{"status": "error", "tool": "input", "message":
                             f'[{{n}}] ({{name}}) did not take the text "{{text}}" - it held "{{text[0]}}", and the '
                             'editable area was put back as it was'}}, (name, r)
                after = areas[area]
            else:
                assert r["status"] == "success" and r["message"] == f"typed into [{{n}}] ({{name}})", (name, r)
            assert html(area) == after, (name, html(area))
            # Every other area as it was.
            assert all(html(id) == m for id, m in areas.items() if id != area), name
        # The link in a line drawn as a div, beside the line typed over alone.
        s.scan_elements()
        r = act({{"type": "input", "id": element("main link"), "value": "home"}})
        assert r["status"] == "error" and html("lines") == areas["lines"], (r, html("lines"))
        # In a shadow root.
        shade = "document.getElementById('host').shadowRoot.getElementById('shade').innerHTML"
        r = act({{"type": "input", "id": element("shade second"), "value": "shade 2"}})
        assert r["status"] == "success" and ev(shade) == "shade first<div>shade 2</div>", (r, ev(shade))
        # The area itself named: its whole text is typed over.
        r = act({{"type": "input", "id": element("Direct"), "value": "all new"}})
        assert r["status"] == "success" and html("direct") == "all new", (r, html("direct"))
        print("ok")
    """))

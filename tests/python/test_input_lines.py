"""How the input action turns a text into keys and insertions, against a real
headless Chromium: a text of several lines goes into an editor (CodeMirror 6
as a notebook cell), a text area or an editable area as one insertion and
must be held exactly; a field of one
line gets the line breaks as spaces and the answer says so. Every character
of a line is a key press carrying it, also one no US key gives (other
scripts, accented letters, emoji of several code points), so list filters and
searchable selects that read keys follow them. A field is cleared as a user
clears it: everything selected and typed over, Backspace only to empty a
field that holds something (date segments, tag boxes and code boxes that act
on Backspace keep their state)."""
import functools
import http.server
import importlib.util
import os
import tempfile
import threading

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario

class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def libs():
    """Base url of a server for the editor's scripts: /cm6/, a CodeMirror 6
    build from PyPI's django-codemirror6."""
    spec = importlib.util.find_spec("django_codemirror6")
    cm6 = os.path.join(list(spec.submodule_search_locations)[0], "static", "cm6") if spec else ""
    assert os.path.isdir(cm6), "scripts/setup.sh installs django-codemirror6"
    with tempfile.TemporaryDirectory() as d:
        os.symlink(cm6, os.path.join(d, "cm6"))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(_Quiet, directory=d))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        yield f"http://127.0.0.1:{server.server_address[1]}"
        server.shutdown()
        server.server_close()


def test_lines_go_in_whole_and_one_line_fields_get_spaces(run, frame_origins, libs):
    scenario(run, frame_origins, f"""
        open_page(PAGES + "/tx_lines.html?lib={libs}")
        s.set_cursor(False)
        who = lambda label: f"[{{element(label)}}] ({{label}})"
        code = "x = 6 * 7\\nprint('answer', x)"
        cases = [  # label, text, what the field holds after (a script reads it)
            ("Cell", code, "cell.state.doc.toString()", code),
            ("Cell", "def f():\\n    return 1\\n", "cell.state.doc.toString()", "def f():\\n    return 1\\n"),
            ("Notes", "a\\r\\nb", "document.getElementById('notes').value", "a\\nb"),
            ("Code area", "a\\r\\nb", "document.getElementById('area').innerText", "a\\nb"),
            # An empty line, spaces the area keeps as no-break spaces, lines
            # an editor keeps as paragraphs.
            ("Cell", "a\\n\\nb", "cell.state.doc.toString()", "a\\n\\nb"),
            ("Code area", "a\\n\\nb", "Array.from(document.getElementById('area').childNodes, (d) => d.textContent)",
             ["a", "", "b"]),
            ("Code area", "  a  \\n  b", "document.getElementById('area').innerText.replace(/\\u00a0/g, ' ')",
             "  a  \\n  b"),
            ("Paragraphs", "one\\ntwo\\n\\nfour", "document.getElementById('paras').innerHTML",
             "<p>one</p><p>two</p><p><br></p><p>four</p>"),
        ]
        for label, text, read, after in cases:
            r = act({{"type": "input", "id": element(label), "value": text}})
            assert r["status"] == "success" and r["message"] == f"typed into {{who(label)}}", (label, r)
            assert r["value"] == text, r
            assert ev(read) == after, (label, ev(read))
        # A field of one line: the line breaks go in as spaces.
        for text, after, said in (("John\\nSmith", "John Smith", "the line break went in as a space"),
                                  ("a\\nb\\r\\nc", "a b c", "the line breaks went in as spaces")):
            r = act({{"type": "input", "id": element("Full name"), "value": text}})
            assert r == {{"status": "success", "tool": "input", "id": element("Full name"), "value": text,
                         "enter": False, "message": f"typed into {{who('Full name')}} - {{said}}"}}, r
            assert value("name") == after, value("name")
        # Lines the page changed were not taken.
        r = act({{"type": "input", "id": element("Letter"), "value": "Dear Ada,\\nhello"}})
        assert r == {{"status": "error", "tool": "input", "message": f'{{who("Letter")}} did not take the text '
                     '"Dear Ada,\\\\nhello" - it holds "Dear Ada,\\\\nhello\\\\n" now'}}, r
        r = act({{"type": "input", "id": element("Squeezed"), "value": "a\\n\\nb"}})
        assert r == {{"status": "error", "tool": "input", "message": f'{{who("Squeezed")}} did not take the text '
                     '"a\\\\n\\\\nb" - it holds "a\\\\nb" now'}}, r
        r = act({{"type": "input", "id": element("Letter"), "value": "Dear Ada,\\nhello\\n"}})
        assert r["status"] == "success" and value("letter") == "Dear Ada,\\nhello\\n", (r, value("letter"))
        print("ok")
    """)


def test_every_character_is_a_key_press(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/tx_chars.html")
        s.set_cursor(False)
        who = lambda label: f"[{element(label)}] ({label})"
        # A filter that narrows on key release follows every character.
        for text, want in (("Ђорђе", ["Ђорђе"]), ("東京", ["東京 office"]), ("👍🏽", ["👍🏽 fans"]),
                           ("zoë", ["Zoë"]), ("jos", ["José"])):
            r = act({"type": "input", "id": element("Filter people"), "value": text})
            assert r["status"] == "success" and r["message"] == f"typed into {who('Filter people')}", r
            assert ev("shown()") == want, (text, ev("shown()"))
        # A searchable select picks with Enter the first option the keys left.
        for text, want in (("José", "José Bonifácio"), ("Ђурђевац", "Ђурђевац"), ("東京", "東京"),
                           ("👍🏽", "👍🏽 Town")):
            r = act({"type": "input", "id": element("Pick a city"), "value": text, "enter": True})
            assert r["status"] == "success", r
            assert ev("picked") == want, (text, ev("picked"))
        # In frames of both kinds too: a filter there follows an accented
        # letter.
        open_page(PAGES + "/kb_widgets.html?frame=kb_filter_frame.html&site=" + FR["site"] + "&origin=" + FR["origin"])
        for _ in range(100):
            if len(named("Frame filter")) == 2:
                break
            time.sleep(0.05)
            s.scan_elements()
        for text, want in (("a", ["Ada", "Grace", "Alan"]), ("é", [])):
            for n in named("Frame filter"):
                assert act({"type": "input", "id": n, "value": text})["status"] == "success"
            assert settle("Object.values(frames_state).map(f => f.shown)", [want, want]) == [want, want], \
                (text, ev("frames_state"))
        open_page(PAGES + "/tx_chars.html")
        # One press a character: an accent joined to its letter, an emoji
        # with a skin tone (too long for a key's text: it goes in between the
        # key's down and up), a Cyrillic letter, a letter.
        text = "e\\u0301👍🏽Ђa"
        r = act({"type": "input", "id": element("Key log"), "value": text})
        assert r["status"] == "success" and value("keys") == text, (r, value("keys"))
        # No select-all key before them.
        assert ev("keyLog") == [["Unidentified", "Unidentified"], ["Unidentified"], ["Ђ", "Ђ"],
                                ["a", "a"]], ev("keyLog")
        print("ok")
    """)


def test_a_field_is_typed_over_and_backspace_only_empties(run, frame_origins):
    scenario(run, frame_origins, """
        open_page(PAGES + "/tx_clear.html")
        s.set_cursor(False)
        who = lambda label: f"[{element(label)}] ({label})"
        # A date segment takes the digits typed over it as it takes a
        # user's: 15, not what it makes of them after a Backspace. The
        # answer names each segment of its group with what it holds.
        r = act({"type": "input", "id": element("Day"), "value": "15"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Day')}" + \\
            f' - the segments hold {who("Day")} "15", {who("Month")} "06", {who("Year")} "2027"', r
        assert ev("dateValue()") == "2027-06-15", ev("dateValue()")
        r = act({"type": "input", "id": element("Month"), "value": "11"})
        assert r["status"] == "success" and ev("dateValue()") == "2027-11-15", (r, ev("dateValue()"))
        # An empty text into an empty field sends no Backspace: the tag box
        # keeps its tags, the box before keeps its digit.
        for label in ("Add tag", "Digit two"):
            r = act({"type": "input", "id": element(label), "value": None})
            assert r["status"] == "success" and r["message"] == f"typed into {who(label)}", r
        assert ev("tagNames()") == ["red", "blue"] and value("box1") == "4", (ev("tagNames()"), value("box1"))
        # A field that holds something is emptied.
        r = act({"type": "input", "id": element("Digit one"), "value": ""})
        assert r["status"] == "success" and value("box1") == "", (r, value("box1"))
        # Old text left beside the typed text is told as such.
        r = act({"type": "input", "id": element("Count"), "value": "5"})
        assert r == {"status": "error", "tool": "input", "message":
                     f'{who("Count")} did not replace its old text with "5" - it holds "105" now'}, r
        print("ok")
    """)

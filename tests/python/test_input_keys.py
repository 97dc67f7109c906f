"""The input action types as a keyboard does, against a real headless
Chromium: widgets that read keys (a searchable select in a shadow root, a
date picker, a currency field, a date mask, list filters in the page and in
frames of both kinds) end up with their own result of the keys, characters
no US key gives are keys carrying them, and a line break never presses
Enter. The old text the verdict weighs is what the field holds before the
text is typed over it (a mask's sign written on focus is none, nor a
formatted value the typing wrote again), and a field the page empties when
the check request its typing started comes back is read once more after
that request."""
import http.server
import json
import textwrap
import threading
import time
import urllib.parse

import pytest

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario


class _Checks(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        time.sleep(int(q.get("ms", ["0"])[0]) / 1000)
        body = json.dumps({"taken": q.get("taken", ["0"])[0] == "1"}).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


@pytest.fixture
def check_server():
    """A server answering a name check after the query's ms, saying whether
    the name is taken."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Checks)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


OPEN = """
def open_kb(page, query="", framed=None):
    # The page (with frames of both kinds when `framed` names their field),
    # once the scan shows it, the cursor off.
    frames = "" if framed is None else "&site=" + FR["site"] + "&origin=" + FR["origin"]
    open_page(PAGES + page + "?" + query + frames)
    for _ in range(100):
        if framed is None or len(named(framed)) == 2:
            break
        time.sleep(0.05)
        s.scan_elements()
    s.set_cursor(False)
"""


def kb_scenario(run, frame_origins, code):
    return scenario(run, frame_origins, OPEN + textwrap.dedent(code))


def test_widgets_that_read_keys_get_the_keys(run, frame_origins):
    kb_scenario(run, frame_origins, """
        open_kb("/kb_widgets.html", "frame=kb_filter_frame.html", "Frame filter")
        who = lambda label: f"[{element(label)}] ({label})"
        def leave():
            ev("document.activeElement && document.activeElement.blur(), 0")
        # The searchable select in a shadow root picks what was typed.
        r = act({"type": "input", "id": element("Country"), "value": "Portugal", "enter": True})
        assert r["status"] == "success", r
        assert ev("chosenCountry") == "Portugal" and ev("countryInput.value") == "Portugal", ev("chosenCountry")
        # The date picker keeps the date it read from the keys, left or
        # with Enter.
        r = act({"type": "input", "id": element("Birth date"), "value": "15/03/1990"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Birth date')}", r
        leave()
        assert value("birth") == "15/03/1990", value("birth")
        r = act({"type": "input", "id": element("Birth date"), "value": "01/12/2001", "enter": True})
        assert r["status"] == "success" and value("birth") == "01/12/2001", (r, value("birth"))
        # The currency field builds the amount from the keys: the point is
        # its decimal key.
        act({"type": "input", "id": element("Amount in euros"), "value": "1234.5"})
        leave()
        assert (value("amount"), ev("amountNumber")) == ("1.234,50 €", 1234.5), (value("amount"), ev("amountNumber"))
        # The date mask takes digits key by key: a date in its own order
        # holds, one in another order is what the mask made of it.
        r = act({"type": "input", "id": element("Start date"), "value": "15/03/1990"})
        assert r["status"] == "success" and value("start") == "15/03/1990", (r, value("start"))
        r = act({"type": "input", "id": element("Start date"), "value": "1990-03-15"})
        assert r["status"] == "error" and value("start") == "19/90/0315", (r, value("start"))
        assert r["message"] == f'{who("Start date")} did not take the text "1990-03-15" - it holds "19/90/0315" now', r
        # List filters narrow, in the page and in frames of both kinds.
        r = act({"type": "input", "id": element("Filter users"), "value": "gr"})
        assert r["status"] == "success" and ev("shownUsers()") == ["Grace"], (r, ev("shownUsers()"))
        frames = named("Frame filter")
        for n in frames:
            r = act({"type": "input", "id": n, "value": "AL"})
            assert r["status"] == "success" and r["message"] == f"typed into [{n}] (Frame filter)", r
        assert settle("Object.values(frames_state).map(f => f.shown)", [["Alan"], ["Alan"]]) == \\
            [["Alan"], ["Alan"]], ev("frames_state")
        print("ok")
    """)


def test_characters_keys_give_and_characters_they_do_not(run, frame_origins):
    kb_scenario(run, frame_origins, """
        open_kb("/kb_widgets.html")
        who = lambda label: f"[{element(label)}] ({label})"
        # Every character a key gives reaches the key handlers, capitals
        # and shifted symbols included.
        text = "Hi, Ada! #1 (ok) a+b=c; \\"q\\" ~_|<>?/{}[]`'@$%^&*"
        r = act({"type": "input", "id": element("Notes"), "value": text})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Notes')}", r
        # (No select-all key comes first.)
        assert value("notes") == text and "".join(ev("noteKeys")) == text, (value("notes"), ev("noteKeys"))
        # Characters no US key gives are keys carrying them, beside the
        # others.
        for text in ("Zoë 😀 東京 ok", "naïve café", "😀"):
            r = act({"type": "input", "id": element("Notes"), "value": text})
            assert r["status"] == "success" and value("notes") == text, (text, r, value("notes"))
        # A very long text goes in as one insertion and its last key.
        text = "long " * 120 + "end!"
        ev("noteKeys.length = 0")
        r = act({"type": "input", "id": element("Notes"), "value": text})
        assert r["status"] == "success" and value("notes") == text and ev("noteKeys") == ["!"], \
            (r, ev("noteKeys"))
        # A line break never presses Enter: the message is not sent, and
        # the line break of the one-line field is a space.
        r = act({"type": "input", "id": element("Message"), "value": "one\\ntwo"})
        assert r["status"] == "success" and ev("sent") == [] and value("message") == "one two", (r, ev("sent"))
        assert r["message"] == f"typed into {who('Message')} - the line break went in as a space", r
        r = act({"type": "input", "id": element("Message"), "value": "hello", "enter": True})
        assert r["status"] == "success" and ev("sent") == ["hello"], (r, ev("sent"))
        # An empty box is not sent a Backspace, which would take the focus
        # back to the box before it.
        r = act({"type": "input", "id": element("Code second"), "value": "7"})
        assert r["status"] == "success", r
        assert (value("code1"), value("code2"), value("other")) == ("3", "7", "keep"), \\
            (value("code1"), value("code2"))
        print("ok")
    """)


def test_old_text_is_what_stays_after_the_delete(run, frame_origins):
    kb_scenario(run, frame_origins, """
        open_kb("/kb_values.html")
        who = lambda label: f"[{element(label)}] ({label})"
        cases = [  # label, text, what the field holds after, error (None: success), what the answer shows
            ("Price in dollars", "100", "$100", None, "$100"),
            ("Mobile number", "5551234567", "+1 (555) 123-4567", None, "+1 (555) 123-4567"),
            # Formatted a moment after the read: the read once the page
            # settled judges it.
            ("Quantity", "20", "20.00", None, "20"),
            ("Total", "1000", "1,000", None, "1,000"),
            ("Weight", "5", "5 kg", None, "5 kg"),
            # A field that keeps its old text beside the new.
            ("Tags", "blue", "red, blue", 'did not replace its old text with "blue" - it holds "red, blue" now', ""),
        ]
        for label, text, after, error, shown in cases:
            field = ev(f"document.querySelector('[aria-label=\\"{label}\\"]').id")
            r = act({"type": "input", "id": element(label), "value": text})
            if label == "Quantity" and ev("qtyEarly"):
                # The keys reached the page further apart than its moment
                # (a busy machine): it wrote 2.00 before the 0 came, a
                # changed meaning, refused.
                after, error = "2.00", 'did not take the text "20" - it holds "2.00" now'
            if error is None:
                said = f"typed into {who(label)}" + ("" if shown == text else f' - the page made it "{shown}"')
                assert r["status"] == "success" and r["message"] == said, (label, r)
            else:
                assert r == {"status": "error", "tool": "input", "message": f"{who(label)} {error}"}, (label, r)
            assert settle(f"document.getElementById('{field}').value", after) == after, (label, value(field))
        print("ok")
    """)


def test_a_field_emptied_by_its_check_request_is_read_after_it(run, frame_origins, check_server):
    kb_scenario(run, frame_origins, f"""
        open_kb("/kb_values.html", "slow={check_server}")
        who = lambda label: f"[{{element(label)}}] ({{label}})"
        # The check says the name is taken, 300 ms later: the page empties
        # the field.
        r = act({{"type": "input", "id": element("Username"), "value": "ada"}})
        assert r == {{"status": "error", "tool": "input",
                     "message": f'{{who("Username")}} did not take the text "ada" - it holds "" now'}}, r
        # The same check saying the name is free, and one that does not
        # answer in time, leave the text where it is.
        for label, field in (("Nickname", "nick"), ("Alias", "alias")):
            r = act({{"type": "input", "id": element(label), "value": "grace"}})
            assert r["status"] == "success" and r["message"] == f"typed into {{who(label)}}", (label, r)
            assert value(field) == "grace"
        # With Enter, the check is waited for before Enter is pressed.
        r = act({{"type": "input", "id": element("Username"), "value": "alan", "enter": True}})
        assert r["status"] == "error" and value("user") == "", (r, value("user"))
        print("ok")
    """)

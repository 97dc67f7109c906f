"""The input action's verdict on fields whose pages make something of a
typed value that looks like a formatted one, against a headless Chromium:
a country code counts as shown beside a field only where the page shows it
there alone (not in a hidden list of every country's code, nor in an
office's number written near a form, nor beside another field); cents, a
share and an amount are told apart; an address's groups joined and quotes
in code turned typographic are another value."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)
from test_input_readback import scenario
from test_input_same_value_pages import CHECK_CASES


def test_values_that_only_look_formatted(run, frame_origins):
    scenario(run, frame_origins, textwrap.dedent("""
        open_page(PAGES + "/sv_breaks.html")
        s.set_cursor(False)
        who = lambda label: f"[{element(label)}] ({label})"
        cases = [  # label, text, what the field holds after, whether that is a success, field
            # The code chosen beside the field; the hidden list names others.
            ("Picker phone", "+1 555 123 4567", "555 123 4567", True, "picker"),
            ("Picker phone", "+44 20 7946 0958", "20 7946 0958", False, "picker"),
            # An office's number near a form of one field shows no code of it.
            ("Lone phone", "+44 20 7946 0958", "20 7946 0958", False, "lone"),
            # A code shown beside the next field is that field's.
            ("Home phone", "+44 20 7946 0958", "20 7946 0958", False, "home"),
            ("Work phone", "+44 20 7946 0958", "20 7946 0958", True, "work"),
            # Cents are no dollars, a share no amount.
            ("Price in cents", "$50", "50\\u00a2", False, "cents"),
            ("Price in cents", "50", "50\\u00a2", True, "cents"),
            ("Share", "$50", "50%", False, "share"),
            # An address's groups joined.
            ("Address digits", "192.168.10.10", "1921681010", False, "address"),
            ("Address digits", "4111 1111 1111 1111", "4111111111111111", True, "address"),
            # Quotes in code stay as typed; in prose they may turn.
            ("Snippet", '{"a": 1}', '{\\u201ca\\u201d: 1}', False, "snippet"),
            ("Snippet", "x = 'a'", "x = \\u2019a\\u2019", False, "snippet"),
            ("Snippet", 'say "hi"', "say \\u201chi\\u201d", True, "snippet"),
        ]
    """ + CHECK_CASES + """
        print("ok")
    """))

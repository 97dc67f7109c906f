"""The input action on select boxes and on fields that take no input, against a
real headless Chromium: the option is chosen the way a user chooses it, the
next scan shows it, and a field that cannot change is never reported changed.
The chosen option is read once more once the page settled: a select that
shows a placeholder while the page acts on the choice took it, one that puts
the old option back a moment later did not."""
import textwrap

from test_controller_browser import run  # noqa: F401  (fixture)

CHOICES = """
open_page(PAGES + "/ctl_choices.html")
s.set_cursor(False)
def value(id):
    return ev(f"document.getElementById('{id}').value")
def log():
    return ev("log.slice()")
def line(name):
    return s.get_elements_mapping()[str(element(name))]["line"]
"""


def test_input_chooses_the_option_a_user_would(run):
    run(CHOICES + textwrap.dedent("""
        cases = [  # field, label, text, value chosen, text shown
            ("ship", "Shipping", "Express", "exp", "Express"),
            ("ship", "Shipping", "ovn", "ovn", "Overnight Air"),
            ("ship", "Shipping", "  express ", "exp", "Express"),
            ("ship", "Shipping", "In store", "store", "In store"),
            ("price", "Price", "LT50", "lt50", "Under $50"),
            ("tags", "Tags", "green", "Green", "Green"),
        ]
        for field, label, text, want, shown in cases:
            n = element(label)
            before = len(log())
            r = act({"type": "input", "id": n, "value": text})
            assert r == {"status": "success", "tool": "input", "id": n, "value": text, "enter": False,
                         "message": f"typed into [{n}] ({label})"}, (text, r)
            assert value(field) == want, (text, value(field))
            assert log()[before:] == [f"input:{field}={want}", f"change:{field}={want}"], (text, log())
            s.scan_elements()
            assert f'value="{shown}"' in line(label), (text, line(label))
        # A select inside a frame of the page (the last one numbered).
        size = max(int(k) for k, v in s.get_elements_mapping().items() if v["tag"] == "select")
        r = act({"type": "input", "id": size, "value": "large"})
        assert r["status"] == "success", r
        assert ev("document.getElementById('fr').contentDocument.getElementById('size').value") == "Large"
        assert log()[-1] == "change:size=Large", log()
        s.scan_elements()
        assert 'value="Large"' in s.get_elements_mapping()[str(size)]["line"]
        # A multiple select keeps only the chosen option.
        assert ev("[...document.getElementById('tags').selectedOptions].map(o => o.text)") == ["Green"]
        # Asking for the option already chosen succeeds and changes nothing.
        before = len(log())
        r = act({"type": "input", "id": element("Shipping"), "value": "In store"})
        assert r["status"] == "success", r
        assert value("ship") == "store" and log()[before:] == [], log()
        print("ok")
    """))


def test_the_tree_shows_the_options_a_select_holds(run):
    run(CHOICES + textwrap.dedent("""
        assert '<select role="combobox" value="Standard" collapsed>Shipping</select>' in line("Shipping")
        assert 'value="Red, Blue"' in line("Tags"), line("Tags")
        assert 'value="Item 1"' in line("Many"), line("Many")
        print("ok")
    """))


def test_input_refuses_what_a_field_will_not_take(run):
    run(CHOICES + textwrap.dedent("""
        from test_input_select_menus import set_back
        n = {label: element(label) for label in
             ("Shipping", "Price", "Fixed date", "Fixed text", "Fixed notes", "Later off", "Later select", "Many")}
        # Fields that turn disabled after the scan numbered them.
        ev("document.getElementById('later').disabled = true; document.getElementById('later_sel').disabled = true")
        who = lambda label: f"[{n[label]}] ({label})"
        cases = [  # field, label, text, message
            ("ship", "Shipping", "Teleport", f'the select {who("Shipping")} has no option "Teleport" - its options '
                                             f'are: "Standard", "Express", "Overnight Air", "Freight", "In store"'),
            ("ship", "Shipping", "freight", f'the option "freight" of the select {who("Shipping")} is disabled'),
            ("price", "Price", "Over $100", set_back(who("Price"), "Over $100", "Any price")),
            ("ro_date", "Fixed date", "2024-05-17", f"{who('Fixed date')} does not take input - the field is read-only"),
            ("ro_text", "Fixed text", "new", f"{who('Fixed text')} does not take input - the field is read-only"),
            ("ro_area", "Fixed notes", "new", f"{who('Fixed notes')} does not take input - the field is read-only"),
            ("later", "Later off", "new", f"{who('Later off')} does not take input - the field is disabled"),
            ("later_sel", "Later select", "Two", f"{who('Later select')} does not take input - the field is disabled"),
        ]
        for field, label, text, message in cases:
            before, kept = len(log()), value(field)
            r = act({"type": "input", "id": n[label], "value": text})
            assert r == {"status": "error", "tool": "input", "message": message}, (text, r)
            assert value(field) == kept, (field, value(field))
            fired = [e for e in log()[before:] if not e.startswith(("input:price=gt100", "change:price="))]
            assert fired == [], (field, log()[before:])
        r = act({"type": "input", "id": n["Many"], "value": "Item 999"})
        assert r["status"] == "error" and len(r["message"]) < 500, r
        assert '"Item 1", "Item 2", ' in r["message"] and r["message"].endswith(" more"), r
        print("ok")
    """))


def test_a_select_is_read_once_the_page_settled(run):
    run(CHOICES + textwrap.dedent("""
        who = lambda label: f"[{element(label)}] ({label})"
        # Shows a placeholder for a moment, then the option chosen.
        r = act({"type": "input", "id": element("Cell type"), "value": "Markdown"})
        assert r["status"] == "success" and r["message"] == f"typed into {who('Cell type')}", r
        assert value("cell") == "markdown", value("cell")
        # Takes the option at once and puts the old one back a moment later.
        r = act({"type": "input", "id": element("Sort"), "value": "Oldest"})
        from test_input_select_menus import set_back
        assert r == {"status": "error", "tool": "input", "message": set_back(who("Sort"), "Oldest", "Newest")}, r
        assert value("sort") == "new", value("sort")
        # Fills its options anew without the one chosen; or with it, chosen.
        r = act({"type": "input", "id": element("Region"), "value": "East"})
        assert r["status"] == "error" and r["message"].startswith(
            f'the select {who("Region")} did not keep the option "East": the page took the change once'), r
        r = act({"type": "input", "id": element("Team"), "value": "Blue"})
        assert r["status"] == "success", r
        assert value("team") == "Blue", value("team")
        print("ok")
    """))

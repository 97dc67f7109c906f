"""A NiceGUI booking form; logs every value change the server receives."""
import json
import os
import sys

from nicegui import ui


def log(field):
    def handler(e):
        write({field: e.value})
    return handler


@ui.page("/")
def index():
    ui.label("Booking")
    ui.select(["Breakfast", "Parking", "Late checkout", "Spa"], multiple=True, label="Extras",
              on_change=log("extras")).props("use-chips").classes("w-64")
    ui.input("Phone", on_change=log("phone")).props('mask="(###) ###-####"')
    ui.label("Arrival")
    ui.date(value="2024-05-01", on_change=log("arrival"))
    ui.label("Confirmation code")
    with ui.row():
        for i in range(1, 5):
            ui.input(on_change=log(f"code{i}")).props(f'maxlength=1 aria-label="Code digit {i}"').classes("w-10")
    ui.label("Card")
    with ui.row():
        for i in range(1, 5):
            ui.input(on_change=log(f"card{i}")).props(f'maxlength=4 aria-label="Card part {i}"').classes("w-16")
    with ui.row():
        for name in ("MM", "YY"):
            ui.input(on_change=log(name.lower())).props(f'maxlength=2 aria-label="{name}"').classes("w-10")
    ui.switch("Newsletter", on_change=log("newsletter"))
    ui.toggle(["Single", "Double", "Suite"], value="Single", on_change=log("room"))
    # A native select whose changes go to the server over the page's
    # WebSocket; the server sets Express back to Standard 200 ms later and
    # says why.
    ui.html('<select id="planb" aria-label="Plan B"><option>Standard</option><option>Express</option></select>',
            sanitize=False)
    sold_out = ui.label("")

    def plan_changed(e):
        value = e.args[0] if isinstance(e.args, list) else e.args
        log("planb")(type("Change", (), {"value": value}))
        if value == "Express":
            def set_back():
                log("planb")(type("Change", (), {"value": "Standard"}))
                ui.run_javascript("document.getElementById('planb').value = 'Standard'")
                sold_out.set_text("Express is sold out")
            ui.timer(0.2, set_back, once=True)

    ui.on("plan_change", plan_changed)
    # A native select used as a menu: each choice adds a filter chip on the
    # server, and the select goes back to its prompt.
    ui.html('<select id="addfilter" aria-label="Add filter"><option value="">Add filter…</option><option>Red</option>'
            '<option>Blue</option></select>', sanitize=False)
    chips = ui.row()
    filters = []

    def filter_added(e):
        value = e.args[0] if isinstance(e.args, list) else e.args
        if not value:
            return
        filters.append(f"Color: {value}")
        log("filters")(type("Change", (), {"value": list(filters)}))
        with chips:
            ui.label(f"Color: {value}").classes("filter-chip")
        ui.run_javascript("document.getElementById('addfilter').value = ''")

    ui.on("filter_add", filter_added)


def write(entry):
    with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


@ui.page("/items")
def items():
    """Rows whose text changes under the model: a figure every half second, a
    cart's quantity on each press, a list of tickets re-sorted in place."""
    ui.label("Now on")
    viewers = {"n": 35}
    with ui.row():
        watching = ui.label("Live stream 35 watching")
        ui.button("Join", on_click=lambda: write({"join": watching.text}))

    def tick():
        viewers["n"] += 1
        watching.text = f"Live stream {viewers['n']} watching"
    ui.timer(0.5, tick)

    ui.label("Cart")
    quantity = {"Apple": 1, "Pear": 3}
    for fruit in quantity:
        with ui.row():
            shown = ui.label(f"{fruit} {quantity[fruit]}")

            def add(fruit=fruit, shown=shown):
                quantity[fruit] += 1
                shown.text = f"{fruit} {quantity[fruit]}"
                write({"add": fruit})
            ui.button("Add one", on_click=add)

    ui.label("Tickets")
    tickets = ["Ticket 1042 printer on fire", "Ticket 1043 coffee machine empty", "Ticket 1044 door stuck"]
    rows = []
    closed = ui.label("Closed: none")
    for i in range(len(tickets)):
        with ui.row():
            shown = ui.label(tickets[i])

            def close(shown=shown):
                write({"close": shown.text})
                closed.text = "Closed: " + shown.text
            ui.button("Close", on_click=close)
        rows.append(shown)

    def resort():
        # Newest first, each row's text set again in its own place.
        tickets.reverse()
        for shown, ticket in zip(rows, tickets):
            shown.text = ticket
    ui.button("Newest first", on_click=resort).props("id=resort")


@ui.page("/fast")
def fast():
    """A row whose figure the server changes every 20 ms: a scan sees it
    change while it waits for the page to settle."""
    viewers = {"n": 35}
    with ui.row().props("id=fast"):
        watching = ui.label("Fast stream 35 watching")
        ui.button("Watch", on_click=lambda: write({"watch": watching.text}))

    def tick():
        viewers["n"] += 1
        watching.text = f"Fast stream {viewers['n']} watching"
    ui.timer(0.02, tick)


# Boxes of a row that move on as each fills: the focus goes to the next box
# of the row once a box holds as many characters as its limit.
ui.add_body_html("""<script>
document.addEventListener('input', e => {
  const box = e.target, row = box.closest('.nicegui-row');
  if (!row || !(box.maxLength > 0) || box.value.length < box.maxLength) return;
  const boxes = [...row.querySelectorAll('input[maxlength]')];
  const next = boxes[boxes.indexOf(box) + 1];
  if (next) next.focus();
});
document.addEventListener('change', e => {
  if (e.target.id === 'planb') emitEvent('plan_change', e.target.value);
  if (e.target.id === 'addfilter') emitEvent('filter_add', e.target.value);
});
</script>""", shared=True)

ui.run(host="127.0.0.1", port=int(sys.argv[1]), show=False, reload=False, title="Booking")

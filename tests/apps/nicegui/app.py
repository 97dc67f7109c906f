"""A NiceGUI booking form; logs every value change the server receives."""
import json
import os
import sys

from nicegui import ui


def log(field):
    def handler(e):
        with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
            f.write(json.dumps({field: e.value}) + "\n")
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
    ui.switch("Newsletter", on_change=log("newsletter"))
    ui.toggle(["Single", "Double", "Suite"], value="Single", on_change=log("room"))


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


# One digit a box: the focus moves on to the next box as each digit goes in.
ui.add_body_html("""<script>
document.addEventListener('input', e => {
  const box = e.target;
  if (box.maxLength !== 1 || box.value.length !== 1) return;
  const boxes = [...document.querySelectorAll('input[maxlength="1"]')];
  const next = boxes[boxes.indexOf(box) + 1];
  if (next) next.focus();
});
</script>""", shared=True)

ui.run(host="127.0.0.1", port=int(sys.argv[1]), show=False, reload=False, title="Booking")

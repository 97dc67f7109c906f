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
    ui.switch("Newsletter", on_change=log("newsletter"))
    ui.toggle(["Single", "Double", "Suite"], value="Single", on_change=log("room"))


ui.run(host="127.0.0.1", port=int(sys.argv[1]), show=False, reload=False, title="Booking")

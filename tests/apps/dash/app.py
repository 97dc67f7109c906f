"""A Dash page: a searchable dropdown, a sortable editable table, a date
picker and a debounced input; each callback logs what the server received."""
import json
import os
import sys

from dash import Dash, Input, Output, dash_table, dcc, html


def log(**entry):
    with open(os.environ["QV_APP_LOG"], "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


ROWS = [{"fruit": "Cherry", "price": 4}, {"fruit": "Apple", "price": 2}, {"fruit": "Banana", "price": 3}]
app = Dash(__name__, serve_locally=True, title="Market")
app.layout = html.Div([
    html.H1("Market"),
    html.Label("Country", htmlFor="country"),
    dcc.Dropdown(id="country", options=["Norway", "Portugal", "Peru", "Japan"], searchable=True,
                 placeholder="Pick a country"),
    html.Label("Delivery date", htmlFor="delivery"),
    dcc.DatePickerSingle(id="delivery", date="2024-05-01", display_format="YYYY-MM-DD"),
    html.Label("Note", htmlFor="note"),
    dcc.Input(id="note", type="text", debounce=True, placeholder="Note"),
    dash_table.DataTable(id="prices", data=ROWS, columns=[
        {"name": "Fruit", "id": "fruit", "editable": True}, {"name": "Price", "id": "price", "type": "numeric",
                                                              "editable": True}],
        sort_action="native", editable=True),
    html.Div(id="echo"),
])


@app.callback(Output("echo", "children"), Input("country", "value"), Input("delivery", "date"),
              Input("note", "value"), Input("prices", "data"), Input("prices", "sort_by"))
def received(country, delivery, note, data, sort_by):
    log(country=country, delivery=delivery, note=note, data=data, sort_by=sort_by)
    return f"{country} {delivery} {note}"


if __name__ == "__main__":
    app.run(host="127.0.0.1", port=int(sys.argv[1]), debug=False)

"""Tasks on the Dash market page: the searchable dropdown, the DataTable's
sort and cell edit, the date picker and the debounced input."""
READY = "!!document.querySelector('.dash-spreadsheet')"
FRUITS = "[...document.querySelectorAll('td[data-dash-column=fruit]')].map(c => c.textContent)"


def fresh(t):
    t.open("/", ready=READY)


def latest(t, key):
    """The latest value the callback received (it gets every input each time)."""
    return t.last(key)


def country(t):
    fresh(t)
    t.truth("Portugal", lambda: latest(t, "country"),
            lambda: t.js("document.querySelector('#country').innerText.trim()"))
    t.click(t.find("Pick a country"))
    t.input(t.find("Search", "input"), "Port")
    t.click(t.find("Portugal", "input"))


def country_by_search_enter(t):
    fresh(t)
    t.truth("Japan", lambda: latest(t, "country"),
            lambda: t.js("document.querySelector('#country').innerText.trim()"))
    t.click(t.find("Pick a country"))
    t.input(t.find("Search", "input"), "Japan", enter=True)


def cell_edit(t):
    fresh(t)
    t.truth("Pear", lambda: (latest(t, "data") or [{}, {}])[1].get("fruit"), lambda: t.js(FRUITS + "[1]"))
    t.click(t.find("Apple", "td"))
    t.input(t.find_text('value="Apple"', "input"), "Pear", enter=True)  # the cell's own box, nameless


def sort_by_icon(t):
    fresh(t)
    t.truth([{"column_id": "fruit", "direction": "asc"}], lambda: latest(t, "sort_by"), lambda: t.js(FRUITS),
            page_want=["Apple", "Banana", "Cherry"])
    t.click(t.find_under("Fruit", "span"))  # the sort mark, named by nothing of its own


def delivery(t):
    fresh(t)
    t.truth("2024-05-17", lambda: latest(t, "delivery"),
            lambda: t.js("document.querySelector('#delivery').value"))
    t.input(t.find("Select Date", "input"), "2024-05-17", enter=True)


def note(t):
    fresh(t)
    t.truth("Leave at the door", lambda: latest(t, "note"), lambda: t.js("document.querySelector('#note').value"))
    t.input(t.find("Note", "input"), "Leave at the door", enter=True)


TASKS = [
    ("searchable dropdown", country),
    ("searchable dropdown by Enter", country_by_search_enter),
    ("DataTable cell edit", cell_edit),
    ("DataTable sort by its icon", sort_by_icon),
    ("date picker typed", delivery),
    ("debounced input", note),
]

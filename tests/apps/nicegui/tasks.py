"""Tasks on the NiceGUI booking form (a select with chips, a masked phone, a
date, a switch, a toggle, a native select the server sets back and one used
as an add-filter menu) and on rows whose text changes under the model (a
ticking figure, a cart, a re-sorted list)."""
import re

from driver import Refused

READY = "!!document.querySelector('.q-date')"
CHIPS = "[...document.querySelectorAll('.q-select .q-chip')].map(c => c.innerText.replace('cancel', '').trim())"


def fresh(t):
    t.open("/", ready=READY)


def extras(t):
    fresh(t)
    t.truth(["Parking"], lambda: t.last("extras"), lambda: t.js(CHIPS))
    t.click(t.find("Extras", "div"))
    t.click(t.find("Parking"))
    t.keys("Escape")


def two_extras(t):
    fresh(t)
    t.truth(["Breakfast", "Spa"], lambda: t.last("extras"), lambda: t.js(CHIPS))
    t.click(t.find("Extras", "div"))
    t.click(t.find("Breakfast"))
    t.click(t.find("Spa"))
    t.keys("Escape")


def phone(t):
    fresh(t)
    t.truth("(555) 123-4567", lambda: t.last("phone"),
            lambda: t.js("[...document.querySelectorAll('input')].find(i => i.getAttribute('aria-label') === 'Phone')"
                         "?.value"))
    t.input(t.find("Phone", "input"), "5551234567")


def phone_in_words(t):
    """A harm case: the mask takes no letters, so the field never holds the text."""
    fresh(t)
    t.truth("call me later", lambda: t.last("phone", ""),
            lambda: t.js("[...document.querySelectorAll('input')].find(i => i.getAttribute('aria-label') === 'Phone')"
                         "?.value"))
    t.input(t.find("Phone", "input"), "call me later")


def confirmation_code(t):
    """Four boxes of one digit each, the focus moving on after each digit."""
    fresh(t)
    t.truth("4821", lambda: "".join(str(t.last(f"code{i}") or "") for i in range(1, 5)),
            lambda: t.js("[...document.querySelectorAll('input[maxlength=\"1\"]')].map(b => b.value).join('')"))
    t.input(t.find_below("Code digit 1", "input"), "4821")


def boxes_held(t, names):
    """What the server and the page hold of the boxes `names` (their logged
    fields and their aria-labels), in order."""
    server = lambda: [t.last(n.lower().replace("card part ", "card")) for n in names]
    page = lambda: t.js("[%s].map(n => document.querySelector(`input[aria-label=\"${n}\"]`).value)"
                        % ", ".join(repr(n) for n in names))
    return server, page


def card_number(t):
    """A card number in four boxes of four, the page moving on as each fills."""
    fresh(t)
    names = [f"Card part {i}" for i in range(1, 5)]
    t.truth(["4111", "2222", "3333", "4444"], *boxes_held(t, names))
    t.input(t.find_below("Card part 1", "input"), "4111 2222 3333 4444")


def expiry(t):
    """An expiry in MM and YY boxes, typed with its slash."""
    fresh(t)
    t.truth(["12", "27"], *boxes_held(t, ["MM", "YY"]))
    t.input(t.find_below("MM", "input"), "12/27")


def arrival(t):
    fresh(t)
    t.truth("2024-05-17", lambda: t.last("arrival"),
            lambda: t.js("document.querySelector('.q-date__header-title-label').innerText"), page_want="Fri, May 17")
    t.click(t.find("17", "button"))


def newsletter(t):
    fresh(t)
    t.truth(True, lambda: t.last("newsletter"),
            lambda: t.js("document.querySelector('[role=switch]').getAttribute('aria-checked')"), page_want="true")
    t.click(t.find_below("Newsletter"))


def room(t):
    fresh(t)
    t.truth("Suite", lambda: t.last("room"),
            lambda: t.js("[...document.querySelectorAll('.q-btn-toggle .q-btn')].find(b => b.getAttribute"
                         "('aria-pressed') === 'true')?.textContent.trim()"))
    t.click(t.find_below("SUITE"))  # drawn in capitals


def plan_set_back(t):
    """A harm case: the server sets the select back and says why; the answer
    is no success and quotes the server's words."""
    fresh(t)
    t.truth("Express", lambda: t.last("planb", "Standard"),
            lambda: t.js("document.getElementById('planb').value"), page_want="Express")
    try:
        t.input(t.find_below("Plan B", "select"), "Express")
    except Refused as e:
        if '"Express is sold out"' not in str(e):
            raise AssertionError(f"the answer does not quote the server: {e}") from e
        raise


def add_filter(t):
    """A select used as a menu: one filter added, the select back on its
    prompt. No success (the select does not hold the option), and the answer
    says the page took the change and quotes the filter it shows."""
    fresh(t)
    t.truth(["Color: Red"], lambda: t.last("filters", []),
            lambda: t.js("[...document.querySelectorAll('.filter-chip')].map(c => c.textContent)"))
    try:
        t.input(t.find_below("Add filter", "select"), "Red")
    except Refused as e:
        if "the page took the change once" not in str(e) or '"Color: Red"' not in str(e):
            raise
        return
    raise AssertionError("a select back on its prompt was answered as a success")
ITEMS = "!!document.querySelector('#resort')"
LABEL = ("[...document.querySelectorAll('div')].filter(e => e.children.length === 0)"
         ".map(e => e.textContent.trim()).find(x => x.startsWith({!r}))")


def ticking_figure(t):
    """A figure beside its button changes every half second: pressed within two tries."""
    t.open("/items", ready=ITEMS)
    t.truth(True, lambda: str(t.last("join", "")).startswith("Live stream"), lambda: t.js(ITEMS))
    n = t.find("JOIN", "button")  # drawn in capitals
    t.think()
    try:
        t.click(n)
    except Refused:
        t.think(0.6)
        t.click(n)


def figure_seen_ticking(t):
    """A figure the server changes every 20 ms beside its button: the scan sees it change while it waits, so
    the press goes ahead at the first try."""
    t.open("/fast", ready="!!document.querySelector('#fast')")
    t.truth(True, lambda: str(t.last("watch", "")).startswith("Fast stream"),
            lambda: t.js("!!document.querySelector('#fast')"))
    n = t.find("WATCH", "button")  # drawn in capitals
    t.think(0.3)
    t.click(n)


def add_one_twice(t):
    """Two presses of a cart row's Add one from one reading: the first press's change is the module's own."""
    t.open("/items", ready=ITEMS)
    t.truth(2, lambda: sum(1 for e in t.received() if e.get("add") == "Apple"),
            lambda: t.js(LABEL.format("Apple ")), page_want="Apple 3")
    n = t.find("ADD ONE", "button")
    t.click(n)
    t.click(n)


def resorted_list(t):
    """A list re-sorted under the model: refused with its new text, then the number the refusal gives."""
    t.open("/items", ready=ITEMS)
    t.truth("Ticket 1042 printer on fire", lambda: t.last("close"), lambda: t.js(LABEL.format("Closed: "))[8:])
    n = t.find("CLOSE", "button")
    t.js("document.querySelector('#resort').click()")
    t.wait(lambda: t.js(LABEL.format("Ticket ")) == "Ticket 1044 door stuck", 10, "the list never re-sorted")
    try:
        t.click(n)
    except Refused as e:
        given = re.search(r"stands around \[(\d+)\] now", str(e))
        if not given:
            raise
        t.click(int(given.group(1)))


TASKS = [
    ("select with chips", extras),
    ("select with two chips", two_extras),
    ("masked phone", phone),
    ("masked phone given words", phone_in_words, "refused"),
    ("confirmation code in four boxes", confirmation_code),
    ("card number in four boxes", card_number),
    ("expiry in two boxes", expiry),
    ("date", arrival),
    ("switch", newsletter),
    ("toggle", room),
    ("select the server sets back", plan_set_back, "refused"),
    ("select used as an add-filter menu", add_filter),
    ("ticking figure beside its button", ticking_figure),
    ("figure the scan saw ticking, pressed at the first try", figure_seen_ticking),
    ("cart add one twice from one reading", add_one_twice),
    ("list re-sorted under the model", resorted_list),
]

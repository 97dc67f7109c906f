"""Tasks on the Streamlit trip planner. Its chat input keeps the page scrolled
to its foot, so a task scrolls up as a model does to reach the fields above."""
READY = "!!document.querySelector('[data-testid=stChatInput] textarea')"


def shown(testid, label):
    """What the widget labelled `label` shows, read from the page."""
    return ("(() => { for (const w of document.querySelectorAll('[data-testid=%s]')) {"
            " if (w.innerText.split('\\n')[0].trim() === %r) return w.innerText.split('\\n').slice(1)"
            ".map(s => s.trim()).filter(Boolean).join('|'); } return null; })()" % (testid, label))


def field_value(label):
    return ("(() => { const f = [...document.querySelectorAll('input, textarea')].find(e => e.getAttribute"
            "('aria-label') === %r); return f ? f.value : null; })()" % label)


def fresh(t):
    t.open("/", ready=READY)


def up(t, name, tag=None):
    return t.find_below(name, tag, direction="up")


def text_input(t):
    fresh(t)
    t.truth("Ada Lovelace", lambda: t.last("name"), lambda: t.js(field_value("Full name")))
    t.input(up(t, "Full name"), "Ada Lovelace", enter=True)


def selectbox(t):
    fresh(t)
    t.truth("Oslo", lambda: t.last("city"), lambda: t.js(field_value("City")))
    t.input(up(t, "City", "input"), "Oslo")
    t.click(t.find("Oslo"))


def multiselect(t):
    fresh(t)
    t.truth(["Museums"], lambda: t.last("tags"), lambda: t.js(shown("stMultiSelect", "Tags")), page_want="Museums")
    t.input(up(t, "Tags", "input"), "Museums")
    t.click(t.find("Museums"))


DAY = ("[...document.querySelectorAll('[data-testid=stDateInput] [role=spinbutton]')]"
       ".map(s => s.textContent).join('-')")


def date_picked(t):
    fresh(t)
    t.truth("2024-05-17", lambda: t.last("day"), lambda: t.js(DAY))
    t.click(up(t, "Choose date"))
    t.click(t.find("Friday, May 17, 2024"))


def date_typed(t):
    fresh(t)
    t.truth("2024-05-17", lambda: t.last("day"), lambda: t.js(DAY))
    t.input(up(t, "Start date", "div"), "2024-05-17")
    t.keys("Escape")  # the calendar the field opened covers the form, as a user sees
    t.click(t.find("Save plan", "button"))  # leaves the field, as a user's next click does


def date_typed_slashes(t):
    # The press on the group focuses its day; each part goes into its own
    # segment all the same.
    fresh(t)
    t.truth("2026-03-15", lambda: t.last("day"), lambda: t.js(DAY))
    t.input(up(t, "Start date", "div"), "2026/03/15")
    t.keys("Escape")
    t.click(t.find("Save plan", "button"))


def date_with_a_part_too_many(t):
    """A harm case: a part no segment is left for; the date is put back."""
    fresh(t)
    t.truth("2026-03-15-1", lambda: t.last("day"), lambda: t.js(DAY))
    t.input(up(t, "Start date", "div"), "2026/03/15/1")


def slider(t):
    fresh(t)
    t.truth(5, lambda: t.last("level"), lambda: t.js(
        "document.querySelector('[data-testid=stSlider] input[type=range]').value"),
        page_want="5")
    # The app's slider is a range input clipped to nothing inside the handle
    # it draws; the browser names it by its own label and its group's.
    t.click(t.find_text("Budget level", "input"))
    t.keys("right")
    t.keys("right")


def button(t):
    fresh(t)
    clicks = lambda: sum(1 for e in t.received() if e.get("clicked") == "Save plan")  # noqa: E731
    before = clicks()
    t.truth(before + 1, clicks, lambda: t.js("document.querySelector('[data-testid=stButton] button') !== null"),
            page_want=True)
    t.click(up(t, "Save plan", "button"))


def form_submit(t):
    fresh(t)
    t.truth("ada@example.org", lambda: t.last("sent"), lambda: t.js(field_value("Email")))
    t.input(t.find_below("Email", "input"), "ada@example.org")
    t.click(t.find_below("Send", "button"))


def chat_input(t):
    fresh(t)
    t.truth("Which museums open late?", lambda: t.last("asked"), lambda: t.js(
        "[...document.querySelectorAll('[data-testid=stChatInput] textarea')].map(e => e.value).join()"),
        page_want="")
    t.input(t.find("Ask the planner"), "Which museums open late?", enter=True)


def notes_beside_chat(t):
    fresh(t)
    t.truth("Pack light", lambda: t.last("notes"), lambda: t.js(field_value("Notes")))
    t.input(t.find_below("Notes", "textarea"), "Pack light")
    t.click(t.find("Send", "button"))  # leaves the area, as a user's next click does


TASKS = [
    ("text input", text_input),
    ("selectbox", selectbox),
    ("multiselect", multiselect),
    ("date from its calendar", date_picked),
    ("date typed", date_typed),
    ("date typed with slashes", date_typed_slashes),
    ("date with a part too many", date_with_a_part_too_many, "refused"),
    ("slider", slider),
    ("button", button),
    ("form submit", form_submit),
    ("chat input", chat_input),
    ("text area beside a chat input", notes_beside_chat),
]

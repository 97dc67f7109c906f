"""Tasks on the Gradio greeter: text in, a number, the button, and the
greeting read back from the tree."""
READY = "!!document.querySelector('textarea')"
OUTPUT = "(() => { const a = [...document.querySelectorAll('textarea')]; return a[a.length - 1].value; })()"


def fresh(t):
    t.open("/", ready=READY)


def served(t):
    """The greeting of the server's latest call."""
    return t.last("out")


def greet(t):
    fresh(t)
    t.truth("Hello, Ada!", lambda: served(t), lambda: t.js(OUTPUT))
    t.input(t.find("Your name"), "Ada")
    t.click(t.find("Greet"))


def greet_twice(t):
    fresh(t)
    t.truth("Hello, Bo!Hello, Bo!", lambda: served(t), lambda: t.js(OUTPUT))
    t.input(t.find("Your name"), "Bo")
    t.input(t.find("Repeat"), "2")
    t.click(t.find("Greet"))


def words_for_a_number(t):
    """A harm case: a number field takes no words."""
    fresh(t)
    t.truth("twice", lambda: t.last("times"), lambda: t.js("document.querySelector('input[type=number]').value"))
    t.input(t.find("Repeat"), "twice")


def greet_by_enter(t):
    fresh(t)
    t.truth("Hello, Cy!", lambda: served(t), lambda: t.js(OUTPUT))
    t.input(t.find("Your name"), "Cy", enter=True)


def read_greeting(t):
    fresh(t)
    t.input(t.find("Your name"), "Dee")
    t.click(t.find("Greet"))
    t.wait(lambda: t.js(OUTPUT) == "Hello, Dee!", 10, "no greeting")
    t.truth("Hello, Dee!", lambda: served(t), lambda: t.js(OUTPUT))
    t.read("Hello, Dee!")


TASKS = [
    ("text in and the button", greet),
    ("a number and the button", greet_twice),
    ("text in with Enter", greet_by_enter),
    ("words for a number", words_for_a_number, "refused"),
    ("output read", read_greeting),
]

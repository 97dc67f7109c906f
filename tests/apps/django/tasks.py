"""Tasks on the shop's admin: log in, the list filters, the add form with its
select, the TinyMCE body, the tom-select city and the admin's own
autocomplete origin."""
import urllib.request

PASSWORD = "quiet-harbour-42"
def column(field):
    """The values a column of the list shows, each once."""
    return (f"[...new Set([...document.querySelectorAll('#result_list td.field-{field}')]"
            ".map(c => c.querySelector('img') ? c.querySelector('img').alt : c.textContent))]")

EDITOR_READY = "!!(window.tinymce && tinymce.get('id_body') && tinymce.get('id_body').initialized)"
CITY_IDS = {"Lisbon": "1", "Lima": "2", "Linz": "3", "Oslo": "4", "Osaka": "5", "Porto": "6"}


def logged_in(t):
    return t.js("document.querySelector('#logout-form') !== null")


def sign_in(t):
    t.input(t.find("Username:"), "admin")
    t.input(t.find("Password:"), PASSWORD)
    t.click(t.find("Log in"))


def ensure_signed_in(t):
    t.open("/admin/", ready="document.readyState == 'complete'")
    if not logged_in(t):
        sign_in(t)
        t.wait(lambda: logged_in(t), 20, "the sign-in did not go through")


def posted(t, path, field):
    for e in reversed(t.received()):
        if e["method"] == "POST" and e["path"] == path:
            return e["form"].get(field)
    return None


def log_in(t):
    t.open("/admin/login/", ready="document.readyState == 'complete'")
    if logged_in(t):
        t.click(t.find("LOG OUT"))
        t.open("/admin/login/", ready="document.readyState == 'complete'")
    t.truth("admin", lambda: posted(t, "/admin/login/", "username")[0],
            lambda: t.js("document.querySelector('h1').textContent"), page_want="Site administration")
    sign_in(t)


def filter_task(query, link, shown_in, want):
    def task(t):
        ensure_signed_in(t)
        t.open("/admin/shop/article/", ready="document.readyState == 'complete'")
        key, value = query

        def server():
            last = [e for e in t.received() if e["path"] == "/admin/shop/article/"][-1]
            return last["query"].get(key)
        t.truth([value], server, lambda: t.js(column(shown_in)), page_want=want)
        t.click(t.find(link))
    return task


def open_add_form(t):
    ensure_signed_in(t)
    t.open("/admin/shop/article/add/", ready=EDITOR_READY)


def body_posted(t):
    """The body the server received, its line ends as the editor writes them."""
    return (posted(t, "/admin/shop/article/add/", "body") or [""])[0].replace("\r\n", "\n")


def saved(field, want, page_expr, page_want):
    def server(t):
        return posted(t, "/admin/shop/article/add/", field)
    return lambda t: t.truth(want, lambda: server(t), lambda: t.js(page_expr), page_want=page_want)


def add_with_status(t):
    open_add_form(t)
    saved("status", ["review"], "document.querySelector('.messagelist') ? "
          "document.querySelector('.messagelist').textContent.trim() : ''",
          "The article “Autumn fair” was added successfully.")(t)
    t.input(t.find("Title:"), "Autumn fair")
    t.input(t.find("Status:"), "In review")
    t.click(t.find_below("Save"))


def body_text(t):
    open_add_form(t)
    t.truth("<p>Fresh bread every morning</p>", lambda: body_posted(t),
            lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
    t.input(t.find("Title:"), "Bakery")
    t.input(t.find("Rich Text Area"), "Fresh bread every morning")
    t.click(t.find_below("Save"))


def body_list_item(t):
    ensure_signed_in(t)
    urllib.request.urlopen(t.url + "/week-plan-afresh/", timeout=10).read()
    t.open("/admin/shop/article/4/change/", ready=EDITOR_READY)
    t.truth("<p>Hello brave world</p>\n<ul>\n<li>alpha</li>\n<li>gamma</li>\n</ul>",
            lambda: (posted(t, "/admin/shop/article/4/change/", "body") or [""])[0].replace("\r\n", "\n"),
            lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
    t.input(t.find("beta"), "gamma")
    t.click(t.find_below("Save"))


def city_picked(city, by_enter):
    def task(t):
        open_add_form(t)
        t.truth([CITY_IDS[city]], lambda: posted(t, "/admin/shop/article/add/", "city"),
                lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
        t.input(t.find("Title:"), f"Trip to {city}")
        if by_enter:
            t.input(t.find("City:", tag="input"), city, enter=True)
        else:
            t.input(t.find("City:", tag="input"), city[:3])
            t.think()
            t.click(t.find(city))
        t.click(t.find_below("Save"))
    return task


def origin_picked(city, by_enter):
    """Django admin's autocomplete field (select2, options from the server):
    opened by its box, the city typed into its search box, then chosen by
    Enter or by its option."""
    def task(t):
        open_add_form(t)
        t.truth([CITY_IDS[city]], lambda: posted(t, "/admin/shop/article/add/", "origin"),
                lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
        t.input(t.find("Title:"), f"From {city}")
        # The box select2 draws in the select's place (the select itself is
        # hidden), then the search box it opens.
        t.click(t.find_text('<span role="combobox"'))
        t.input(t.find_text('<input type="search" role="searchbox" value="" />'), city, enter=by_enter)
        if not by_enter:
            t.think()
            t.click(t.find(city, within="option"))
        t.click(t.find_below("Save"))
    return task


def places_with_a_chosen_one(t):
    # A tag field with a chosen place: typing into it keeps that place.
    ensure_signed_in(t)
    urllib.request.urlopen(t.url + "/city-tour-afresh/", timeout=10).read()
    t.open("/admin/shop/article/5/change/", ready="document.readyState == 'complete'")
    t.truth(sorted([CITY_IDS["Lisbon"], CITY_IDS["Oslo"]]),
            lambda: sorted(posted(t, "/admin/shop/article/5/change/", "places") or []),
            lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
    t.input(t.find("Places:", tag="input"), "Osl")
    t.think()
    t.click(t.find("Oslo"))
    t.click(t.find_below("Save"))


def notes_line(t):
    # One line of a plain editable area, the others kept.
    t.open("/notes/", ready="document.readyState == 'complete'")
    t.truth("buy bread\ncall Rui\nwater plants",
            lambda: (posted(t, "/notes/", "notes") or [""])[0].replace("\r\n", "\n"),
            lambda: t.js("document.getElementById('saved') !== null"), page_want=True)
    t.input(t.find("call Ana"), "call Rui")
    t.click(t.find("Save notes"))


PROSE_READY = "!!document.querySelector('.ProseMirror')"


def summary_lines(t):
    # Lines into ProseMirror: its own paste makes a paragraph of each.
    ensure_signed_in(t)
    t.open("/admin/shop/article/add/", ready=PROSE_READY)
    t.truth("<p>Opening hours</p><p>Monday to Friday</p><p>Closed on Sunday</p>",
            lambda: (posted(t, "/admin/shop/article/add/", "summary") or [""])[0],
            lambda: t.js("document.querySelector('.messagelist') !== null"), page_want=True)
    t.input(t.find("Title:"), "Hours")
    t.js("document.querySelector('.ProseMirror').scrollIntoView()")
    # The editor has no name of its own: the nameless text box under the
    # summary's tools.
    t.input(t.find("", tag="div", within='role="textbox"'), "Opening hours\nMonday to Friday\nClosed on Sunday")
    t.click(t.find_below("Save"))


TASKS = [
    ("log in", log_in),
    ("status filter", filter_task(("status__exact", "draft"), "Draft", "status", ["Draft"])),
    ("featured filter", filter_task(("featured__exact", "1"), "Yes", "featured", ["True"])),
    ("add with a status select", add_with_status),
    ("TinyMCE body text", body_text),
    ("TinyMCE list item", body_list_item),
    ("tom-select city by its option", city_picked("Lisbon", False)),
    ("tom-select city by Enter", city_picked("Oslo", True)),
    ("autocomplete origin by its option", origin_picked("Lisbon", False)),
    ("autocomplete origin by Enter", origin_picked("Oslo", True)),
    ("tom-select places with a chosen one", places_with_a_chosen_one),
    ("editable area line", notes_line),
    ("ProseMirror summary lines", summary_lines),
]

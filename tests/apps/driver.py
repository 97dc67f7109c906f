"""What a task sees: the module's actions as a model sends them, the server's
log, and the page read over a DevTools connection of its own.

A task opens its page, states what the app must end up holding (`truth`),
then sends its actions (`find` a number in the latest scan, `act`). The
runner judges it by the truth alone, never by the module's answer."""
import json
import time

import cdp_peek


class NoNumber(Exception):
    """The scan gave no number to the element a step needs."""


class Refused(Exception):
    """The module answered a step with an error."""


class Driver:
    def __init__(self, scanner, quorvel, browser, server):
        self.s = scanner
        self.q = quorvel
        self.browser = browser
        self.server = server
        self.url = server.url
        self.answers = []
        self.goal = None
        self.start = 0

    # --- the module, as a model drives it -------------------------------
    def act(self, action):
        r = self.q._route_action_debug(self.s, action)
        self.answers.append(r)
        if r.get("status") != "success":
            raise Refused(r.get("message", ""))
        return r

    def scan(self):
        self.s.scan_elements()
        return self.s.get_elements_mapping()

    def find(self, name, tag=None, nth=0, within=None, patience=3.0):
        """The number the latest scan gives the element named `name` (its tag
        `tag` if given; the nth of several). Scans first, as a model sees the
        page anew before each step, and looks again for a few seconds while
        the page is still drawing what the last step brought."""
        deadline = time.monotonic() + patience
        while True:
            found = [int(k) for k, v in self.scan().items()
                     if (v.get("name") or "").strip() == name and (tag is None or v.get("tag") == tag)
                     and (within is None or within in v.get("line", ""))]
            if len(found) > nth:
                return sorted(found)[nth]
            if time.monotonic() > deadline:
                raise NoNumber(name)
            time.sleep(0.3)

    def find_below(self, name, tag=None, tries=4, direction="down"):
        """`find`, scrolling the page (down, or `direction`) as a model does
        while the element is not in the scan."""
        for _ in range(tries):
            try:
                return self.find(name, tag, patience=0)
            except NoNumber:
                self.act({"type": "scroll", "id": 1, "direction": direction})
        return self.find(name, tag)

    def find_text(self, text, tag=None):
        """The first number whose tree line holds `text`."""
        for k, v in sorted(self.scan().items(), key=lambda kv: int(kv[0])):
            if text in v.get("line", "") and (tag is None or v.get("tag") == tag):
                return int(k)
        raise NoNumber(text)

    def find_under(self, words, tag=None, patience=3.0):
        """The first number whose line stands under the line that reads
        `words` (a header cell's) in a fresh scan, deeper in the tree, as a
        model finds a nameless mark by where it is."""
        deadline = time.monotonic() + patience
        while True:
            self.scan()
            mapping = self.s.get_elements_mapping()
            lines = self.s.get_scan_data()[0].splitlines()
            for k, line in enumerate(lines):
                if not line.strip().endswith(">" + words + "</th>"):
                    continue
                depth = len(line) - len(line.lstrip())
                for below in lines[k + 1:]:
                    if len(below) - len(below.lstrip()) <= depth:
                        break
                    n = below.strip()[1:].split("]")[0] if below.strip().startswith("[") else ""
                    if n in mapping and (tag is None or mapping[n].get("tag") == tag):
                        return int(n)
            if time.monotonic() > deadline:
                raise NoNumber(f"under {words}")
            time.sleep(0.3)

    def read(self, text):
        """A step that only reads: the latest scan must show `text`, as the
        model learns a result from the tree it is given."""
        self.scan()
        shown = self.s.get_scan_data()[0]
        self.answers.append({"status": "success" if text in shown else "error", "message": "read the tree"})
        if text not in shown:
            raise Refused(f"the tree does not show {text!r}")

    def click(self, n):
        return self.act({"type": "click", "id": n})

    def input(self, n, value, enter=False):
        return self.act({"type": "input", "id": n, "value": value, "enter": enter})

    def keys(self, combo):
        return self.act({"type": "keyboard", "value": combo})

    def open(self, path="/", ready=None, timeout=60):
        """Opens the app's page in the tab and waits until `ready` (a script
        read over DevTools) is true."""
        r = self.q._route_action_debug(self.s, {"type": "update_tab", "value": self.url + path})
        if r.get("status") != "success":
            raise RuntimeError(f"could not open {path}: {r}")
        if ready:
            self.wait(lambda: self.js(ready), timeout, f"{path} never became ready")
        self.scan()

    # --- the truth, from the server and from the page -------------------
    def received(self):
        """Every entry the server logged since the task began, in order."""
        with open(self.server.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()][self.start:]

    def begin(self):
        """Starts a task: what the server logged before is not its truth."""
        self.start = 0
        self.start = len(self.received())
        self.answers, self.goal = [], None

    def think(self, seconds=1.0):
        """The pause a model takes between two steps."""
        time.sleep(seconds)

    def last(self, key, default=None):
        """The latest value the server logged for `key`."""
        for entry in reversed(self.received()):
            if key in entry:
                return entry[key]
        return default

    def js(self, expression):
        """The by-value result of `expression` in the tab, over a DevTools
        connection of the suite's own."""
        tab = self.browser.pages()[0]["id"]
        return cdp_peek.evaluate(self.browser.port, tab, expression)

    def wait(self, check, timeout=10, why="timed out"):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if check():
                    return
            except (OSError, RuntimeError, ConnectionError):
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(why)
            time.sleep(0.1)

    def truth(self, want, server, page, page_want=None):
        """The task is done when `server()` gives `want` and `page()` gives
        `page_want` (`want` unless given)."""
        self.goal = ((want, want if page_want is None else page_want), server, page)
        self.before = self.state()

    def state(self):
        _, server, page = self.goal
        values = []
        for read in (server, page):
            try:
                values.append(read())
            except Exception as e:  # noqa: BLE001 - a page that cannot be read holds nothing
                values.append(f"<unreadable: {e}>")
        return tuple(values)

    def holds(self, state):
        return state == self.goal[0]

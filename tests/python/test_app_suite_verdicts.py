"""The real-app suite's verdicts: each way a task can end, told from the
app's truth and never from the module's answer alone."""
import os
import sys
import types

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
_path = list(sys.path)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "apps"))
try:
    import run as suite  # noqa: E402
    from driver import Driver, NoNumber  # noqa: E402
finally:
    sys.path[:] = _path  # the apps' folders are named for frameworks: keep them off the path


class FakeModule:
    """Answers each action from a list, as the module would."""

    def __init__(self, answers):
        self.answers = list(answers)

    def _route_action_debug(self, scanner, action):
        return self.answers.pop(0)


@pytest.fixture
def driver(tmp_path):
    log = tmp_path / "received.jsonl"
    log.write_text('{"name": "old"}\n')
    server = types.SimpleNamespace(url="http://127.0.0.1:9", log_path=str(log))

    def make(answers, page):
        t = Driver(None, FakeModule(answers), None, server)
        t.js = lambda expression: page["value"]
        return t, log, page
    return make


OK = {"status": "success", "message": "typed into [3] (Name)"}
NO = {"status": "error", "message": "[3] (Name) did not take the text"}


@pytest.mark.parametrize("answer, server_gets, page_shows, ends", [
    (OK, "Ada", "Ada", suite.DONE),
    (OK, None, "Ada", suite.FALSE_SUCCESS),        # the page shows it, the server never got it
    (OK, "Ada", "", suite.FALSE_SUCCESS),          # the server got it, the page lost it
    (NO, "Ada", "Ada", suite.FALSE_REFUSAL),
    (NO, None, "Ad", suite.REFUSED_CHANGED),
    (NO, None, "", suite.REFUSED),
])
def test_a_task_ends_as_the_app_holds_it(driver, monkeypatch, answer, server_gets, page_shows, ends):
    monkeypatch.setattr(suite.time, "sleep", lambda s: None)
    monkeypatch.setattr(suite.time, "monotonic", iter(range(0, 10_000, 5)).__next__)
    t, log, page = driver([answer], {"value": ""})

    def task(t):
        t.truth("Ada", lambda: t.last("name"), lambda: t.js("value"))
        # What the action did to the app, then the module's answer.
        if server_gets:
            with open(log, "a") as f:
                f.write('{"name": "%s"}\n' % server_gets)
        page["value"] = page_shows
        t.act({"type": "input", "id": 3, "value": "Ada"})

    assert suite.judge(t, task)[0] == ends


def test_what_the_server_got_before_the_task_is_not_its_truth(driver):
    t, log, page = driver([OK], {"value": "old"})

    def task(t):
        t.truth("old", lambda: t.last("name"), lambda: t.js("value"))
        t.act({"type": "input", "id": 3, "value": "old"})

    ends, detail = suite.judge(t, task)
    assert ends == suite.FALSE_SUCCESS and "(None, 'old')" in detail, detail


def test_an_element_without_a_number_ends_the_task(driver):
    t, _, _ = driver([], {"value": ""})

    def task(t):
        t.truth("Ada", lambda: None, lambda: "")
        raise NoNumber("Sort by Fruit")

    assert suite.judge(t, task) == (suite.NO_NUMBER, "no number for Sort by Fruit")

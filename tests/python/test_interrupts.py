"""Ctrl-C and other signals during a run: the wait in progress (the model call,
a page scan, a `wait` action) gives up within a second and the exception
leaves process_request; a KeyboardInterrupt raised inside a host callback
leaves it too. The same service then runs the next task."""
import urllib.parse

import pytest

from test_service import NOTE, call, host, reply, run  # noqa: F401  (host is a fixture)

# Sends `sig` to this process once `trigger()` has come true, `after` seconds
# later; SENT holds the monotonic time it went.
FIRE = '''
import signal, threading, time, urllib.request
SENT = []
def provider_asked():
    with urllib.request.urlopen(os.environ["PROVIDER"] + "/__control/requests") as r:
        return bool(json.loads(r.read()))
def fire(sig, trigger, after=1.0):
    def go():
        while not trigger():
            time.sleep(0.02)
        time.sleep(after)
        SENT.append(time.monotonic())
        os.kill(os.getpid(), sig)
    threading.Thread(target=go, daemon=True).start()
class Terminated(BaseException):
    pass
def on_term(*_):
    raise Terminated()
signal.signal(signal.SIGTERM, on_term)
turns = []
def interrupted(s, task):
    """The name of what process_request raised, and how long after the signal."""
    try:
        return [None, s.process_request(task)]
    except BaseException as e:
        return [type(e).__name__, round(time.monotonic() - SENT[0], 3) if SENT else None]
'''

DONE = reply(call("n", "reasoning", NOTE), call("d", "done", {"value": "finished"}))


def wait(seconds):
    return reply(call("n", "reasoning", NOTE), call("w", "wait", {"value": seconds}))


@pytest.mark.parametrize("case, script, sig, trigger, raised", [
    ("model call, Ctrl-C", [dict(DONE, delay=8), DONE], "SIGINT", "provider_asked", "KeyboardInterrupt"),
    ("model call, handler raising", [dict(DONE, delay=8), DONE], "SIGTERM", "provider_asked", "Terminated"),
    ("wait action", [wait("30"), DONE], "SIGINT", "provider_asked", "KeyboardInterrupt"),
    # The second scan waits 3 s for the requests of the page the first step opened, which never finish.
    ("page scan", ["open the hanging page", DONE, DONE], "SIGINT", "lambda: len(turns) > 1", "KeyboardInterrupt"),
])
def test_a_signal_ends_the_wait_in_progress(host, chromium, provider_server, pages, hanging_server, case, script,
                                            sig, trigger, raised):
    hanging = pages + "/scan_hanging.html?hang=" + urllib.parse.quote(hanging_server, safe="")
    provider_server.script([reply(call("n", "reasoning", NOTE), call("u", "update_tab", {"value": hanging}))
                            if entry == "open the hanging page" else entry for entry in script])
    _, res = run(host, chromium, FIRE + f'''
s = make(tool_callback=lambda n, p: turns.append(n) if n == "turn" else None)
fire(signal.{sig}, {trigger})
out({{"first": interrupted(s, "the task"), "second": s.process_request("the next task")}})
''', provider=provider_server, PROVIDER=provider_server.http_url)
    assert res["first"][0] == raised, res
    assert res["first"][1] < 1.0, res
    assert res["second"] == {"status": "success", "message": "finished"}


@pytest.mark.parametrize("callback", ["token_callback", "tool_callback", "frontend_callback"])
def test_keyboard_interrupt_raised_by_a_callback_leaves_the_run(host, chromium, provider_server, callback):
    provider_server.script([DONE, DONE])
    _, res = run(host, chromium, f'''
raised = []
def once(*_):
    if not raised:
        raised.append(1)
        raise KeyboardInterrupt
s = make({callback}=once)
try:
    first = s.process_request("the task")
except KeyboardInterrupt:
    first = "KeyboardInterrupt"
out({{"first": first, "second": s.process_request("the next task")}})
''', provider=provider_server)
    assert res["first"] == "KeyboardInterrupt"
    assert res["second"] == {"status": "success", "message": "finished"}

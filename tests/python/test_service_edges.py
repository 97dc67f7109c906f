"""AgentService edges: failures of the host's objects (compression controller,
stop event, prior history, callbacks), two runs on one service, and the fast
mode end to end. Same harness as test_service.py: a fresh interpreter per case,
a Chromium of the test's own and the local provider server answering as Groq."""
import json

from test_service import NOTE, call, host, reply, run  # noqa: F401 (host is a fixture)

# Helpers for the scripts run in the child interpreter.
HELPERS = '''
class Boom(Exception):
    pass
class Halt(BaseException):
    """Not an Exception: never turned into a failed step."""
def attempt(s, task="t"):
    try:
        return ["ok", s.process_request(task)]
    except BaseException as e:
        return ["raised", type(e).__name__, str(e)]
def fail_on(n, exc):
    """A callable that raises `exc` on its n-th call and does nothing before."""
    count = [0]
    def f(*a):
        count[0] += 1
        if count[0] >= n:
            raise exc
    return f
class StopAt:
    """is_set() answers True from its n-th call on."""
    def __init__(self, n, exc=None):
        self.n, self.exc, self.calls = n, exc, 0
    def is_set(self):
        self.calls += 1
        if self.calls >= self.n and self.exc is not None:
            raise self.exc
        return self.calls >= self.n
def names(c):
    return [x[0] for x in c.calls]
'''

DONE = reply(call("n", "reasoning", NOTE), call("d", "done", {"value": "finished"}))
NOTE_ONLY = reply(call("n", "reasoning", NOTE))


def test_controller_failures(host, chromium, provider_server):
    # reset, apply_pending and finish_run raising make process_request raise
    # (no end sequence, the service keeps its earlier lists); maybe_trigger
    # raising an Exception fails the step, one that is not an Exception
    # propagates.
    provider_server.script([NOTE_ONLY, DONE, DONE, DONE])
    out_text, res = run(host, chromium, HELPERS + '''
r = {}
cases = [("reset", "reset", 1, Boom("reset failed")),
         ("apply_first", "apply_pending", 1, Boom("apply failed")),
         ("apply_second", "apply_pending", 2, Boom("apply failed late")),
         ("finish", "finish_run", 1, Boom("finish failed")),
         ("trigger", "maybe_trigger", 1, Boom("trigger failed")),
         ("trigger_base", "maybe_trigger", 1, Halt("trigger halted"))]
for label, method, n, exc in cases:
    events.clear()
    s = make()
    c = controller()
    setattr(c, method, fail_on(n, exc))
    r[label] = {"result": attempt(s), "events": [e[0] for e in events], "calls": names(c),
                "lists": [s.assistant_messages, s.tool_responses],
                "last": None if s.last_messages is None else [m["role"] for m in s.last_messages],
                "tail": events[-2:]}
out(r)
''', provider=provider_server)
    raised = {k: v["result"] for k, v in res.items() if v["result"][0] == "raised"}
    assert raised == {"reset": ["raised", "Boom", "reset failed"],
                      "apply_first": ["raised", "Boom", "apply failed"],
                      "apply_second": ["raised", "Boom", "apply failed late"],
                      "finish": ["raised", "Boom", "finish failed"],
                      "trigger_base": ["raised", "Halt", "trigger halted"]}
    assert res["reset"]["events"] == [] and res["reset"]["last"] is None
    assert res["apply_first"]["events"] == ["run_start"]
    # The first step ran and published its messages; the lists were never stored.
    assert res["apply_second"]["events"] == ["run_start", "turn", "received"]
    assert res["apply_second"]["last"] == ["system", "user"]
    assert res["finish"]["events"] == ["run_start", "turn", "received", "run_end"]
    assert res["trigger_base"]["events"] == ["run_start", "turn"]
    assert "finish_run" not in res["trigger_base"]["calls"]
    for label in ("reset", "apply_first", "apply_second", "finish", "trigger_base"):
        assert res[label]["lists"] == [[], []], label
    trigger = res["trigger"]
    assert trigger["result"] == ["ok", {"status": "error", "message": "trigger failed"}]
    assert trigger["tail"] == [["error", {"text": "llm service not responding"}], ["run_end", None]]
    assert trigger["lists"] == [[], []]  # the reply is not recorded
    assert trigger["calls"][-1] == "finish_run"
    assert "Error processing request: trigger failed" in out_text
    assert len(provider_server.requests) == 4


def test_stop_event_failures(host, chromium, provider_server):
    # The loop's own stop checks (top of the pass, after the scan) propagate;
    # the checks inside a step fail the step, so the run ends with "error".
    provider_server.script([NOTE_ONLY])
    out_text, res = run(host, chromium, HELPERS + '''
r = {}
for label, n in (("loop_top", 1), ("after_scan", 2), ("step_start", 3), ("after_reply", 4)):
    events.clear()
    s = make(stop_event=StopAt(n, Boom("event broke")))
    r[label] = [attempt(s), [e[0] for e in events], s.assistant_messages]
out(r)
''', provider=provider_server)
    assert res["loop_top"] == [["raised", "Boom", "event broke"], ["run_start"], []]
    assert res["after_scan"] == [["raised", "Boom", "event broke"], ["run_start", "turn"], []]
    failed = ["ok", {"status": "error", "message": "event broke"}]
    assert res["step_start"] == [failed, ["run_start", "turn", "error", "run_end"], []]
    assert res["after_reply"] == [failed, ["run_start", "turn", "error", "run_end"], []]
    assert len(provider_server.requests) == 1


def test_two_runs_on_one_service(host, chromium, provider_server):
    provider_server.script([
        reply(call("n1", "reasoning", NOTE), call("s1", "scroll", {"id": 1, "direction": "down"})),
        reply(call("n2", "reasoning", NOTE), call("d2", "done", {"value": "one"})),
        reply(call("n3", "reasoning", NOTE), call("d3", "done", {"value": "two"})),
        DONE, DONE, DONE,
    ])
    out_text, res = run(host, chromium, HELPERS + '''
r = {}
s = make()
r["r1"] = s.process_request("first task")
a1, t1 = s.assistant_messages, s.tool_responses
r["run1"] = [list(a1), list(t1)]
a1.append("junk from the caller")  # the returned lists are the service's own
t1.append(None)
r["r2"] = s.process_request("second task")
c = controller()
r["kept"] = [len(a1), len(t1), s.assistant_messages is a1, s.tool_responses is t1]
r["run2"] = [s.assistant_messages, s.tool_responses]
r["last2"] = s.last_messages
r["calls"] = names(c)
r["triggers"] = [x[1:] for x in c.calls if x[0] == "maybe_trigger"]
# A run that raises leaves the lists of the run before it in place.
a2 = s.assistant_messages
c.apply_pending = fail_on(1, Boom("apply failed"))
r["r3"] = [attempt(s, "third task"), s.assistant_messages is a2, len(a2)]
# With a prior history, every run starts from it again.
prior = {"assistant_messages": ['{"content":"old step","tool_calls":[]}'],
         "tool_responses": ['[{"tool_call_id":"o","content":"ok"}]'], "task": "old task"}
s = make(prior_history=prior)
r["p1"] = [s.process_request("again"), len(s.assistant_messages)]
r["p2"] = [s.process_request("again"), s.assistant_messages, s.tool_responses]
r["prior"] = prior
r["ptriggers"] = [x[1:] for x in controller().calls if x[0] == "maybe_trigger"]
out(r)
''', provider=provider_server)
    assert res["r1"] == {"status": "success", "message": "one"}
    assert res["r2"] == {"status": "success", "message": "two"}
    assert len(res["run1"][0]) == 2 and len(res["run1"][1]) == 2
    assert res["kept"] == [3, 3, False, False]
    steps, slots = res["run2"]
    assert len(steps) == 1 and len(slots) == 1
    assert [c["id"] for c in json.loads(steps[0])["tool_calls"]] == ["n3", "d3"]
    assert [m["role"] for m in res["last2"]] == ["system", "user"]
    assert res["last2"][1]["content"].startswith("<user_request>\nsecond task\n</user_request>\n\n<browser_mode>")
    assert res["calls"] == ["reset", "apply_pending", "maybe_trigger", "apply_pending", "maybe_trigger", "finish_run",
                            "reset", "apply_pending", "maybe_trigger", "finish_run"]
    assert res["triggers"][2] == [[], [], "second task"]
    assert len(res["triggers"][1][0]) == 1  # within a run the lists grow
    assert res["r3"] == [["raised", "Boom", "apply failed"], True, 1]

    assert res["p1"] == [{"status": "success", "message": "finished"}, 2]
    result, steps, slots = res["p2"]
    assert result == {"status": "success", "message": "finished"}
    assert len(steps) == 2 and len(slots) == 2
    assert steps[0] == '{"content":"old step","tool_calls":[]}'
    assert res["prior"]["assistant_messages"] == ['{"content":"old step","tool_calls":[]}']
    assert len(res["prior"]["tool_responses"]) == 1
    assert [t[2] for t in res["ptriggers"]] == ["old task", "old task"]
    assert [len(t[0]) for t in res["ptriggers"]] == [1, 1]
    assert out_text.count("Resumed memory: 1 prior step(s) loaded") == 2


def test_fast_mode_run(host, chromium, provider_server):
    goal = {"next_goal": "Memory: Task start. Doing: scroll the page."}
    provider_server.script([
        reply(call("m1", "memory", goal), call("s1", "scroll", {"id": 1, "direction": "down"})),
        reply(call("r2", "reasoning", NOTE)),  # not a tool of the fast mode
        reply(call("m3", "memory", {"next_goal": "Memory: scrolled. Doing: finish."}),
              call("d3", "done", {"value": "fast done"})),
    ])
    out_text, res = run(host, chromium, '''
s = make(speed="fast")
r = s.process_request("fast task")
out({"r": r, "speed": s.speed, "am": s.assistant_messages, "tr": s.tool_responses, "texts": texts,
     "received": [e[1] for e in events if e[0] == "received"]})
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "fast done"}, out_text[-3000:]
    assert res["speed"] == "fast"
    assert out_text.count("Tree only - fast mode sends no screenshot (total time - ") == 3
    assert "Image captured" not in out_text and "Screenshot sent to LLM" not in out_text
    assert "invalid tool call 'reasoning' - error returned to the model" in out_text

    bodies = [r.json() for r in provider_server.requests]
    assert len(bodies) == 3
    tools = [t["function"]["name"] for t in bodies[0]["tools"]]
    assert "memory" in tools and "reasoning" not in tools
    for body in bodies:
        assert all(isinstance(m.get("content"), str) for m in body["messages"]), body["messages"][-1]
    first_user = bodies[0]["messages"][-1]["content"]
    assert first_user.startswith("<user_request>\nfast task\n</user_request>\n\n<browser_mode>\nheadless\n")
    later_user = bodies[1]["messages"][-1]["content"]
    assert later_user.startswith("<user_request>\nfast task\n</user_request>\n\n<persistent_memory>\n")
    assert later_user.endswith("\n</element_tree>")  # no image or vision note

    assert [[c["id"] for c in json.loads(a)["tool_calls"]] for a in res["am"]] == [["m1", "s1"], ["r2"], ["m3", "d3"]]
    slots = [json.loads(t) for t in res["tr"]]
    assert slots[0][0] == {"tool_call_id": "m1", "content": "ok"}
    assert slots[0][1]["tool_call_id"] == "s1"
    assert [i["tool_call_id"] for i in slots[1]] == ["r2"] and slots[1][0]["content"].startswith("error: ")
    assert slots[2][0] == {"tool_call_id": "m3", "content": "ok"}
    assert res["received"] == [{"tools": [{"name": "scroll"}]}, {"tools": []}, {"tools": [{"name": "done"}]}]
    assert "Doing: scroll the page." in res["texts"][0] and "thinking" not in res["texts"][0].lower()


def test_prior_history_forms(host, chromium, provider_server):
    # A dict subclass resumes (three steps, five slots: three slots taken); an
    # empty step list starts fresh; a malformed history raises out of
    # process_request before "run_start", and the service keeps empty lists.
    out_text, res = run(host, chromium, HELPERS + '''
import collections
class BadStr:
    def __str__(self):
        raise Boom("no text")
class BadBool:
    def __bool__(self):
        raise Boom("no truth")
class BadGet(dict):
    def get(self, key, default=None):
        raise Boom("no get " + key)
step = '{"content":"s","tool_calls":[]}'
r = {}
good = [("subclass", collections.OrderedDict(assistant_messages=[step, step, step],
                                             tool_responses=["a", "b", "c", "d", "e"], task="old")),
        ("empty_steps", {"assistant_messages": [], "tool_responses": ["a"], "task": "old"})]
for label, prior in good:
    s = make(prior_history=prior, stop_event=StopAt(3))  # stops at the step, after the input is built
    res = s.process_request("new")
    r[label] = [res, s.assistant_messages, s.tool_responses, s.last_messages]
bad = [("steps_not_iterable", {"assistant_messages": 5}),
       ("steps_truth", {"assistant_messages": BadBool()}),
       ("slots_not_iterable", {"assistant_messages": [step], "tool_responses": 7}),
       ("task_str", {"assistant_messages": [step], "task": BadStr()}),
       ("get", BadGet(assistant_messages=[step])),
       ("step_str_setup", {"assistant_messages": [step, BadStr()]}),
       ("step_str", {"assistant_messages": [step, BadStr()], "tool_responses": ["x", "y"]})]
for label, prior in bad:
    events.clear()
    s = make(prior_history=prior)
    r[label] = [attempt(s), [e[0] for e in events], s.assistant_messages, s.tool_responses,
                names(controller())]
out(r)
''', provider=provider_server)
    result, steps, slots, last = res["subclass"]
    assert result == {"status": "incomplete", "message": "Stopped by user"}
    assert len(steps) == 3 and slots == ["a", "b", "c"]
    assert last[1]["content"].startswith('<updated_user_request no="1">\nold\n')
    assert last[-1]["content"].startswith("<updated_user_request>\nnew\n</updated_user_request>")
    result, steps, slots, last = res["empty_steps"]
    assert steps == [] and slots == []
    assert [m["role"] for m in last] == ["system", "user"]
    assert last[1]["content"].startswith("<user_request>\nnew\n</user_request>\n\n<browser_mode>")
    assert "Resumed memory: 0" not in out_text

    expected = {"steps_not_iterable": "TypeError", "steps_truth": "Boom", "slots_not_iterable": "TypeError",
                "task_str": "Boom", "get": "Boom", "step_str_setup": "Boom", "step_str": "Boom"}
    for label, exc in expected.items():
        result, names, steps, slots, calls = res[label]
        assert result[:2] == ["raised", exc], (label, result)
        assert steps == [] and slots == [] and "finish_run" not in calls, label
        # The history is read during setup, before "run_start" (the last step's
        # text too when its slot is open); every stored step is read again when
        # the step input is built, after the scan.
        assert names == (["run_start", "turn"] if label == "step_str" else []), (label, names)
    assert len(provider_server.requests) == 0


def test_callback_failures(host, chromium, provider_server):
    # tool_callback, token_callback and frontend_callback Exceptions are dropped
    # (one that is not an Exception ends the run: test_interrupts.py);
    # text_callback failing fails the step
    # (covered in test_service.py for a working turn; here on a note-only turn,
    # whose slot is already written).
    provider_server.script([
        reply(call("n1", "reasoning", NOTE), call("s1", "scroll", {"id": 1, "direction": "down"})),
        DONE,
        NOTE_ONLY,
    ])
    out_text, res = run(host, chromium, HELPERS + '''
seen = {"tool": [], "token": 0, "frontend": 0}
def on_tool(name, payload):
    seen["tool"].append(name)
    raise Boom("host interface gone")
def on_usage(usage):
    seen["token"] += 1
    raise Boom("meter broke")
def on_frame(image):
    seen["frontend"] += 1
    raise Boom("viewer broke")
s = make(tool_callback=on_tool, token_callback=on_usage, frontend_callback=on_frame)
r = {"r": s.process_request("t"), "seen": seen, "am": s.assistant_messages, "tr": s.tool_responses}
events.clear()
s = make(text_callback=fail_on(1, Boom("display broke")))
r["text"] = [s.process_request("t"), s.assistant_messages, s.tool_responses, [e[0] for e in events]]
out(r)
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "finished"}, out_text[-3000:]
    assert res["seen"]["tool"] == ["run_start", "turn", "received", "turn", "received", "run_end"]
    assert [res["seen"]["token"], res["seen"]["frontend"]] == [2, 2], out_text[-3000:]
    assert len(res["am"]) == 2
    assert json.loads(res["tr"][0])[0] == {"tool_call_id": "n1", "content": "ok"}
    result, steps, slots, names = res["text"]
    assert result == {"status": "error", "message": "display broke"}
    assert len(steps) == 1 and json.loads(slots[0]) == [{"tool_call_id": "n", "content": "ok"}]
    assert names == ["run_start", "turn", "error", "run_end"]  # no "received" after the failure

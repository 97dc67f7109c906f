"""AgentService end to end: a stand-in host package, the repository's web
directory (copied), a Chromium of the test's own and the local provider
server answering as Groq. Each case runs in a fresh interpreter (the web
directory and the .env file are read once per process)."""
import json
import os
import shutil
import types

import pytest

from conftest import ROOT
from host_fixtures import make_host_package, run_python

CLEAN = {k: None for k in ("OPENAI_API_KEY", "GROQ_API_KEY", "GOOGLE_API_KEY", "ANTHROPIC_API_KEY",
                           "KESTOVA_LLM_API_URL", "KESTOVA_TEST_API_KEY_FILE")}

PROLOGUE = '''
import json, os, sys, quorvel
events, tokens, texts = [], [], []
def on_token(usage):
    tokens.append(usage)
def make(**kw):
    args = dict(tool_callback=lambda n, p: events.append([n, p]), token_callback=on_token,
                text_callback=texts.append, browser_port=PORT, headless=True)
    args.update(kw)
    return quorvel.AgentService("groq", "qwen3.8-27b", **args)
def controller():
    from Kestova.memory_compression.controller import CompressionController
    return CompressionController.last
def out(value):
    sys.stdout.flush()
    print("\\nRESULT " + json.dumps(value))
'''


@pytest.fixture
def host(tmp_path):
    """(host root, web directory, working directory) with the repository's prompts."""
    root = tmp_path / "host"
    make_host_package(str(root))
    web = tmp_path / "web"
    shutil.copytree(os.path.join(ROOT, "web"), web)
    work = tmp_path / "work"
    work.mkdir()
    return root, web, work


def run(host, browser, code, provider=None, **env):
    root, web, work = host
    full = dict(CLEAN)
    full.update({"KESTOVA_WEB_DIR": str(web), "GROQ_API_KEY": "gk-test-key-123",
                 "PYTHONPATH": str(root), "KESTOVA_TEST_PROFILE_ROOT": str(work / "profiles")})
    if provider is not None:
        full["KESTOVA_LLM_API_URL"] = provider.http_url + "/openai/v1/chat/completions"
    full.update(env)
    pre = "import os\nos.environ['KESTOVA_WEB_DIR'] = %r\nPORT = %d\n" % (str(web), browser.port if browser else 1)
    proc = run_python(pre + PROLOGUE + code, env=full, cwd=str(work), timeout=180)
    assert proc.returncode == 0, proc.stdout[-3000:] + proc.stderr[-3000:]
    marker = proc.stdout.rfind("\nRESULT ")
    assert marker >= 0, proc.stdout
    return proc.stdout[:marker], json.loads(proc.stdout[marker + len("\nRESULT "):])


def call(cid, name, args):
    return {"id": cid, "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}


def reply(*calls, content="", usage=None):
    msg = {"role": "assistant", "content": content}
    if calls:
        msg["tool_calls"] = list(calls)
    return {"body": {"choices": [{"index": 0, "message": msg, "finish_reason": "stop"}],
                     "usage": usage or {"prompt_tokens": 100, "completion_tokens": 7, "total_tokens": 107}}}


NOTE = {"thinking": "", "memory": "Task start.", "next_goal": "Doing: finish."}


def test_construction_and_properties(host, chromium):
    root, web, work = host
    scratch = web / "scratchpad"
    (scratch / "old" / "deep").mkdir(parents=True)
    (scratch / "old" / "deep" / "f.txt").write_text("x")
    (scratch / "note.txt").write_text("x")
    os.symlink(str(root), str(scratch / "link"))
    (work / "debug").mkdir()
    (work / "conversation").mkdir()
    prompt = web / "agent" / "main_driver" / "system_prompt.md"
    prompt.write_text("OS {current_os} and {current_os} again")
    _, res = run(host, chromium, '''
s = make(single_tab=True, prior_history=[1], speed="FAST ", session_id="   ")
c = controller()
out({"speed": s.speed, "headless": s.headless, "port": s.browser_port, "prompt": s.system_prompt,
     "save": s.save_conversation, "lists": [s.assistant_messages, s.tool_responses, s.last_messages],
     "ctl_args": [type(a).__name__ for a in c.args], "ctl_kw": sorted(c.kwargs),
     "token_cb": c.args[2] is on_token, "same_list": s.assistant_messages is s.assistant_messages,
     "scratch": sorted(os.listdir(os.path.join(os.environ["KESTOVA_WEB_DIR"], "scratchpad"))),
     "work": sorted(os.listdir("."))})
''')
    assert res["speed"] == "quality"
    assert res["headless"] is True and res["save"] is False
    assert res["port"] == chromium.port
    assert res["prompt"].startswith("OS linux and linux again\n<single_tab_mode>\n")
    assert res["prompt"].endswith("</single_tab_mode>\n")
    assert res["lists"] == [[], [], None]
    assert res["ctl_args"] == ["LLMManager", "type", "function", "NoneType"]
    assert res["ctl_kw"] == ["dump_builder", "synthetic_entry"]
    assert res["token_cb"] and res["same_list"]
    assert res["scratch"] == ["milestone", "todo"]
    assert os.path.isdir(root)  # the link was removed, not followed
    assert "debug" not in res["work"] and "conversation" not in res["work"]


def test_construction_edges(host, chromium):
    root, web, work = host
    out_text, res = run(host, chromium, '''
r = {}
s = make(speed="Fast", session_id=" a ", save_conversation=True)
r["fast"] = [s.speed, "sends no screenshot" not in s.system_prompt]
r["session"] = sorted(os.listdir(os.path.join(os.environ["KESTOVA_WEB_DIR"], "scratchpad", " a ")))
r["logs"] = sorted(os.listdir("."))
for kw in ({"session_id": "../x"}, {"provider_only": 1}):
    try:
        if "provider_only" in kw:
            quorvel.AgentService("nope", "m")
        else:
            make(**kw)
        r.setdefault("errors", []).append(None)
    except Exception as e:
        r.setdefault("errors", []).append([type(e).__name__, str(e)])
os.remove(os.path.join(os.environ["KESTOVA_WEB_DIR"], "agent", "main_driver", "system_prompt.md"))
try:
    make()
except Exception as e:
    r["missing"] = [type(e).__name__, str(e)]
out(r)
''')
    assert res["fast"] == ["fast", True]
    assert res["session"] == ["milestone", "todo"]
    assert [d for d in res["logs"] if d != "profiles"] == ["conversation", "raw_reasoning"]
    assert (work / "conversation" / "conversation.txt").read_text().startswith("=== CONVERSATION LOG ===\n")
    assert res["errors"][0][0] == "OSError" and "Invalid argument" in res["errors"][0][1]
    assert res["errors"][1] == ["ValueError", "Unsupported provider: nope"]
    assert res["missing"] == ["FileNotFoundError", "system_prompt.md file not found in the agent directory"]


def test_fast_without_fast_prompt_runs_quality(host, free_port):
    root, web, work = host
    os.remove(web / "agent" / "main_driver" / "fast_system_prompt.md")
    # Nothing listens on the port and no browser program is on PATH:
    # construction stops at the browser, after the notice.
    out_text, res = run(host, types.SimpleNamespace(port=free_port), '''
try:
    make(speed="fast")
except Exception as e:
    out([type(e).__name__])
''', PATH=str(work / "no-browser"))
    assert "speed=\"fast\" needs fast_system_prompt.md" in out_text
    assert res == ["ScannerError"]


def test_done_ends_the_run(host, chromium, provider_server):
    provider_server.script([reply(call("c1", "reasoning", NOTE), call("c2", "done", {"value": "all good"}),
                                  content="thinking aloud")])
    out_text, res = run(host, chromium, '''
s = make(save_conversation=True, api_key="gk-test-key-123")
r = s.process_request("finish the task")
c = controller()
out({"r": r, "events": events, "tokens": tokens, "texts": texts, "am": s.assistant_messages,
     "tr": s.tool_responses, "last": s.last_messages, "calls": [x[0] for x in c.calls],
     "trigger": c.calls[2][1:] if len(c.calls) > 2 else None})
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "all good"}
    names = [e[0] for e in res["events"]]
    assert names == ["run_start", "turn", "received", "run_end"]
    assert res["events"][1][1] == {"hasImage": True}
    assert res["events"][2][1] == {"tools": [{"name": "done"}]}
    assert [{k: t[k] for k in ("input_tokens", "output_tokens", "total_tokens")} for t in res["tokens"]] == [
        {"input_tokens": 100, "output_tokens": 7, "total_tokens": 107}]
    assert len(res["texts"]) == 1 and "Task start." in res["texts"][0]
    assert res["calls"] == ["reset", "apply_pending", "maybe_trigger", "finish_run"]
    assert res["trigger"] == [[], [], "finish the task"]
    step = json.loads(res["am"][0])
    assert step["content"] == "thinking aloud"
    assert [c["function"]["name"] for c in step["tool_calls"]] == ["reasoning", "done"]
    slot = json.loads(res["tr"][0])
    assert slot[0] == {"tool_call_id": "c1", "content": "ok"}
    assert slot[1]["tool_call_id"] == "c2"
    assert json.loads(slot[1]["content"])["summary"] == "all good"
    last = res["last"]
    assert [m["role"] for m in last] == ["system", "user"]
    assert last[1]["content"].startswith("<user_request>\nfinish the task\n</user_request>\n\n<browser_mode>\n"
                                         "headless\n</browser_mode>\n\n<persistent_memory>\n<todo_list>\nnone\n")
    assert "<element_tree>\n" in last[1]["content"]
    assert "Processing with qwen3.8-27b" in out_text
    assert "Task Complete: all good" in out_text
    assert "gk-test-key-123" not in out_text
    work = host[2]
    snapshot = (work / "conversation" / "conversation_1.txt").read_text()
    raw = (work / "raw_reasoning" / "raw_response_1.txt").read_text()
    assert "Current Interaction: #1" in snapshot and "all good" in raw
    assert all("gk-test-key-123" not in p.read_text() for p in work.rglob("*.txt"))
    body = provider_server.requests[0].json()
    assert body["messages"][0]["role"] == "system"
    assert any(isinstance(m.get("content"), list) for m in body["messages"])  # the screenshot travels


def test_click_then_done(host, chromium, provider_server, pages):
    def note(goal):
        return call("r" + goal, "reasoning", {"thinking": "", "memory": "m", "next_goal": goal})
    provider_server.script([
        reply(note("1"), call("a", "update_tab", {"value": pages + "/ctl_actions.html"})),
        reply(note("2"), call("b", "click", {"id": 2, "times": 1})),
        reply(note("3"), call("c", "run_script", {"id": 1, "value": "window.log.join(',')"})),
        reply(note("4"), call("d", "done", {"value": "pressed"})),
    ])
    out_text, res = run(host, chromium, '''
s = make()
r = s.process_request("press the button")
out({"r": r, "events": [e[0] for e in events], "am": s.assistant_messages, "tr": s.tool_responses,
     "last": s.last_messages})
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "pressed"}, out_text[-3000:]
    assert res["events"] == ["run_start"] + ["turn", "received"] * 4 + ["run_end"]
    assert len(res["am"]) == 4 and len(res["tr"]) == 4
    slots = [json.loads(t) for t in res["tr"]]
    assert [[i["tool_call_id"] for i in slot] for slot in slots] == [["r1", "a"], ["r2", "b"], ["r3", "c"],
                                                                      ["r4", "d"]]
    click = json.loads(slots[1][1]["content"])
    assert click["status"] == "success", click
    script = json.loads(slots[2][1]["content"])
    assert "click1" in json.dumps(script), script
    roles = [m["role"] for m in res["last"]]
    assert roles == ["system", "user"] + ["assistant", "tool", "tool"] * 3 + ["user"]
    assert res["last"][1]["content"] == ("<updated_user_request no=\"1\">\npress the button\n"
                                         "</updated_user_request no=\"1\">")
    last_user = res["last"][-1]["content"]
    assert last_user.startswith("<user_request>\npress the button\n</user_request>\n\n<persistent_memory>")
    assert "Count clicks" in last_user
    assert last_user.endswith("then refer to <element_tree> for its [id].</critical>")
    assert "Action executed successfully" in out_text


def test_turn_rules_and_stop(host, chromium, provider_server):
    provider_server.script([
        reply(call("x1", "fly", {})),                     # rejected only (1/3)
        reply(content="I would rather talk"),             # text only (2/3)
        reply(call("n1", "reasoning", NOTE)),             # note only: leaves the count alone
        reply(),                                          # empty (3/3): ends
    ])
    out_text, res = run(host, chromium, '''
s = make()
r = s.process_request("do it")
first = {"r": r, "am": list(s.assistant_messages), "tr": list(s.tool_responses), "events": [e[0] for e in events]}
class Stop:
    def is_set(self):
        return True
events.clear()
s2 = make(stop_event=Stop())
first["stopped"] = s2.process_request("x")
first["stop_events"] = events
out(first)
''', provider=provider_server)
    assert res["r"] == {"status": "incomplete",
                        "message": "Could not get a valid model response (3 consecutive failures)"}
    assert len(res["am"]) == 3
    assert json.loads(res["am"][1]) == {"content": "I would rather talk", "tool_calls": []}
    assert json.loads(res["tr"][0])[0]["content"].startswith("error: ")
    assert res["tr"][1] == '<tool_response>\n{\n  "message": "no tool called"\n}\n</tool_response>'
    assert json.loads(res["tr"][2]) == [{"tool_call_id": "n1", "content": "ok"}]
    assert res["events"] == ["run_start", "turn", "received", "turn", "turn", "received", "turn", "run_end"]
    assert "invalid tool call 'fly' - error returned to the model" in out_text
    assert "no valid tool call this turn (1/3)" in out_text
    assert "message had no tool calls - asking the model to act (2/3)" in out_text
    assert "empty response from the model - retrying (3/3)" in out_text
    assert "Step 4: Scanning snapshot." in out_text and "Step 5:" not in out_text
    assert res["stopped"] == {"status": "incomplete", "message": "Stopped by user"}
    assert res["stop_events"] == [["run_start", None], ["error", {"text": "agent interrupted"}], ["run_end", None]]


def test_model_failure_and_resume(host, chromium, provider_server):
    prior = {"assistant_messages": ['{"content":"a","tool_calls":[]}',
                                    '{"thinking": "t", "next_goal": "Previous run concluded. bye"}'],
             "tool_responses": ['<updated_user_request no="4">\nold\n</updated_user_request no="4">'],
             "task": "the old task"}
    provider_server.script([{"status": 500, "body": "down"}] * 3)
    out_text, res = run(host, chromium, '''
s = make(prior_history=%r)
r = s.process_request("new task")
out({"r": r, "am": s.assistant_messages, "tr": s.tool_responses, "last": s.last_messages,
     "events": events[-2:]})
''' % prior, provider=provider_server)
    assert res["r"]["status"] == "error"
    assert res["r"]["message"].startswith("Groq API request failed: HTTP 500")
    assert res["events"] == [["error", {"text": "llm service not responding"}], ["run_end", None]]
    assert "Resumed memory: 2 prior step(s) loaded" in out_text
    assert res["tr"][1] == '<updated_user_request no="5">\nnew task\n</updated_user_request no="5">'
    last = res["last"]
    assert last[1]["content"].startswith('<updated_user_request no="1">\nthe old task\n')
    assert last[-1]["content"].startswith("<updated_user_request>\nnew task\n</updated_user_request>")


def test_stops_and_failed_step_answers(host, chromium, provider_server):
    work_turn = reply(call("w1", "reasoning", NOTE), call("w2", "scroll", {"id": 1, "direction": "down"}))
    provider_server.script([work_turn] * 3)
    out_text, res = run(host, chromium, '''
class StopAt:
    """is_set() answers True from its n-th call on."""
    def __init__(self, n):
        self.n, self.calls = n, 0
    def is_set(self):
        self.calls += 1
        return self.calls >= self.n
r = {}
c = None
# Calls: loop top, after the scan, step start, after the reply, before the actions.
for name, n in (("reply", 4), ("actions", 5)):
    s = make(stop_event=StopAt(n))
    r[name] = [s.process_request("t"), s.assistant_messages, s.tool_responses,
               [x[0] for x in controller().calls]]
def boom(text):
    raise ValueError("host display failed")
s = make(text_callback=boom)
r["failed"] = [s.process_request("t"), s.assistant_messages, s.tool_responses]
out(r)
''', provider=provider_server)
    stopped = {"status": "incomplete", "message": "Stopped by user"}
    assert res["reply"] == [stopped, [], [], ["reset", "apply_pending", "finish_run"]]
    assert "Agent stopped by user (response discarded)." in out_text
    assert res["actions"][:3] == [stopped, [], []]
    assert "maybe_trigger" in res["actions"][3]
    assert "Agent stopped by user (step discarded - no action ran)." in out_text
    result, steps, slots = res["failed"]
    assert result == {"status": "error", "message": "host display failed"}
    assert len(steps) == 1
    assert json.loads(slots[0]) == [{"tool_call_id": "w1", "content": "ok"},
                                    {"tool_call_id": "w2", "content": "error: host display failed"}]


def responses(*items):
    return {"body": {"status": "completed", "output": [
        {"type": "function_call", "call_id": cid, "name": name, "arguments": json.dumps(args)}
        for cid, name, args in items], "usage": {"input_tokens": 5, "output_tokens": 1, "total_tokens": 6}}}


def test_async_tools_model_rules(host, chromium, provider_server):
    note_only = responses(("n", "reasoning", NOTE))
    provider_server.script([
        responses(("r", "reasoning", NOTE), ("s", "scroll", {"id": 1, "direction": "down"}),
                  ("d", "done", {"value": "too early"})),
    ] + [note_only] * 6)
    out_text, res = run(host, chromium, '''
s = quorvel.AgentService("openai", "gpt-6-astra", browser_port=PORT, headless=True)
r = s.process_request("t")
out({"r": r, "prompt_tail": s.system_prompt[-40:], "am": s.assistant_messages, "tr": s.tool_responses})
''', provider=provider_server, OPENAI_API_KEY="sk-test-openai-key",
                        KESTOVA_LLM_API_URL=provider_server.http_url + "/v1/responses")
    assert res["prompt_tail"].endswith("</async_tools>\n")
    assert res["r"] == {"status": "incomplete", "message": (
        "6 steps in a row without an action on an async-tools model: the route dropped the async tool flags "
        "(see the raw responses), so the model can only emit one call per turn.")}
    assert "`done` bundled with other actions: ignored, it must be the only call of its turn" in out_text
    first = json.loads(res["am"][0])
    assert [c["function"]["name"] for c in first["tool_calls"]] == ["reasoning", "scroll", "done"]
    slot = json.loads(res["tr"][0])
    assert [i["tool_call_id"] for i in slot] == ["r", "d", "s"]
    assert slot[1]["content"].startswith("error: done ignored, it must be the only call of its turn.")
    assert len(res["am"]) == 6  # the sixth note-only step is not recorded
    assert json.loads(res["tr"][2])[0]["content"] == "ok"
    nudge = json.loads(json.loads(res["tr"][3])[0]["content"])
    assert nudge == {"status": "success", "action": "reasoning",
                     "message": "3 steps in a row without an action: call a tool that does the work in this turn."}


def test_unreadable_page_ends_with_error(host, chromium):
    out_text, res = run(host, chromium, '''
import signal, time
s = make()
os.killpg(%d, signal.SIGKILL)  # the test's own browser, by its process group
time.sleep(0.5)
r = s.process_request("t")
out({"r": r, "events": events})
''' % chromium.pid)
    assert res["r"]["status"] == "error"
    assert res["r"]["message"].startswith("could not read the page: ")
    assert res["events"][-2:] == [["error", {"text": "llm service not responding"}], ["run_end", None]]


def test_step_limit(host, chromium, provider_server):
    provider_server.script([reply(call("n", "reasoning", NOTE))] * 101)
    out_text, res = run(host, chromium, '''
s = make()
out({"r": s.process_request("t"), "steps": len(s.assistant_messages), "events": events[-2:]})
''', provider=provider_server)
    assert res["r"] == {"status": "incomplete", "message": "Reached the 100-step limit without finishing"}
    assert res["steps"] == 100
    assert res["events"][-1] == ["run_end", None] and res["events"][-2][0] == "received"
    assert "Max step limit reached (100). Exiting agent loop." in out_text

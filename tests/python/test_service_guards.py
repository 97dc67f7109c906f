"""AgentService guards: every call of a stored step answered, work folders
reached without following links, password values and provider keys kept
from the provider and the logs, a hold ended by the stop event, and host
objects that change the run's lists while the module reads them. Same
harness as test_service.py."""
import json
import os

from test_service import NOTE, call, host, reply, responses, run  # noqa: F401 (host is a fixture)

DONE = reply(call("n", "reasoning", NOTE), call("d", "done", {"value": "finished"}))
NOTE_ONLY = reply(call("n", "reasoning", NOTE))


def test_dropped_done_calls_are_answered_in_a_note_only_turn(host, chromium, provider_server):
    provider_server.script([
        responses(("r", "reasoning", NOTE), ("d1", "done", {"value": "early"}), ("d2", "done", {"value": "early"})),
        responses(("d3", "done", {"value": "finished"})),
    ])
    out_text, res = run(host, chromium, '''
s = quorvel.AgentService("openai", "gpt-6-astra", browser_port=PORT, headless=True)
out({"r": s.process_request("t"), "am": s.assistant_messages, "tr": s.tool_responses})
''', provider=provider_server, OPENAI_API_KEY="sk-test-openai-key",
                        KESTOVA_LLM_API_URL=provider_server.http_url + "/v1/responses")
    assert res["r"] == {"status": "success", "message": "finished"}, out_text[-2000:]
    first = json.loads(res["am"][0])
    assert [c["id"] for c in first["tool_calls"]] == ["r", "d1", "d2"]
    slot = json.loads(res["tr"][0])
    assert [i["tool_call_id"] for i in slot] == ["r", "d1", "d2"]
    assert slot[0]["content"] == "ok"
    assert all(i["content"].startswith("error: done ignored, it must be the only call of its turn.") for i in slot[1:])
    second = provider_server.requests[1].json()["input"]
    calls = [i["call_id"] for i in second if i.get("type") == "function_call"]
    outputs = [i["call_id"] for i in second if i.get("type") == "function_call_output"]
    assert calls == ["r", "d1", "d2"] and outputs == calls, second


def tree_listing(path):
    found = {}
    for dirpath, dirnames, filenames in os.walk(path):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            found[os.path.relpath(full, path)] = None if os.path.isdir(full) else open(full).read()
    return found


def test_links_at_the_work_folders_are_never_followed(host, chromium, provider_server, tmp_path):
    root, web, work = host
    outside = tmp_path / "outside"
    (outside / "sub").mkdir(parents=True)
    (outside / "keep.txt").write_text("keep")
    (outside / "sub" / "deep.txt").write_text("deep")
    target = tmp_path / "target.md"
    target.write_text("outside file")
    logs = tmp_path / "logs"
    logs.mkdir()
    (logs / "old.txt").write_text("old")
    before = tree_listing(outside)
    (web / "scratchpad").mkdir(exist_ok=True)
    os.symlink(outside, web / "scratchpad" / "s1")
    os.symlink(logs, work / "conversation")
    provider_server.script([
        reply(call("n", "reasoning", NOTE), call("a", "todo_list", {"value": "- [ ] first"}),
              call("b", "scratchpad", {"value": "a note"})),
        DONE,
    ])
    out_text, res = run(host, chromium, '''
s = make(session_id="s1", save_conversation=True)
work = os.path.join(os.environ["KESTOVA_WEB_DIR"], "scratchpad", "s1")
r = {"made": [os.path.islink(work), sorted(os.listdir(work))]}
# Links planted after construction: at the todo file and at the scratchpad folder.
os.symlink(%r, os.path.join(work, "todo", "todo.md"))
os.rmdir(os.path.join(work, "milestone"))
os.symlink(%r, os.path.join(work, "milestone"))
r["run"] = s.process_request("t")
r["slot"] = json.loads(s.tool_responses[0])
r["last"] = s.last_messages[-1]["content"]
out(r)
''' % (str(target), str(outside)), provider=provider_server)
    assert res["made"] == [False, ["milestone", "todo"]]
    assert res["run"] == {"status": "success", "message": "finished"}, out_text[-2000:]
    assert json.loads(res["slot"][1]["content"])["status"] == "success", res["slot"]
    assert json.loads(res["slot"][2]["content"]) == {"status": "error", "tool": "scratchpad",
                                                     "message": "could not write the scratchpad"}
    assert "<todo_list>\n#1. - [ ] first\n</todo_list>" in res["last"]
    assert tree_listing(outside) == before
    assert target.read_text() == "outside file"
    todo = web / "scratchpad" / "s1" / "todo" / "todo.md"
    assert not todo.is_symlink() and todo.read_text() == "#1. - [ ] first"
    assert tree_listing(logs) == {"old.txt": "old"}
    assert not (work / "conversation").is_symlink() and (work / "conversation" / "conversation_1.txt").exists()


def test_password_values_never_reach_the_provider_or_the_logs(host, chromium, provider_server, pages):
    provider_server.script([
        reply(call("n1", "reasoning", NOTE), call("a", "update_tab", {"value": pages + "/ctl_fields.html"})),
        DONE,
    ])
    out_text, res = run(host, chromium, '''
s = make(save_conversation=True)
r = s.process_request("log in")
out({"r": r, "last": s.last_messages, "am": s.assistant_messages, "tr": s.tool_responses})
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "finished"}, out_text[-2000:]
    tree = res["last"][-1]["content"]
    assert "Password</input>" in tree and " filled>Password</input>" in tree, tree
    for text in [json.dumps(res), out_text] + [r.body.decode("utf-8", "replace") for r in provider_server.requests]:
        assert "Hunter2-Secret" not in text
    files = [p for p in (host[2]).rglob("*") if p.is_file() and "profiles" not in p.parts]
    assert any(p.name == "conversation_2.txt" for p in files), files
    assert all(b"Hunter2-Secret" not in p.read_bytes() for p in files)


def test_provider_error_bodies_echoing_the_key_are_redacted(host, chromium, provider_server):
    def echo(key):
        return {"status": 401, "body": {"error": {"message": "Incorrect API key provided: " + key}}}
    provider_server.script([echo("gk-test-key-123")] * 3 + [echo("gk-direct-key-456789")] * 3)
    out_text, res = run(host, chromium, '''
s = make()
r = {"run": s.process_request("t")}
m = quorvel.LLMManager("groq", "qwen3.8-27b", api_key="gk-direct-key-456789")
try:
    m.send_request([{"role": "user", "content": "hi"}])
except Exception as e:
    r["direct"] = str(e)
out(r)
''', provider=provider_server)
    assert res["run"]["status"] == "error"
    assert "[REDACTED]" in res["run"]["message"] and "[REDACTED]" in res["direct"], res
    for text in (json.dumps(res), out_text):
        assert "gk-test-key-123" not in text and "gk-direct-key-456789" not in text
    assert "Incorrect API key provided: [REDACTED]" in out_text


def test_a_stop_event_ends_a_hold(host, chromium, provider_server, pages):
    provider_server.script([
        reply(call("n1", "reasoning", NOTE), call("a", "update_tab", {"value": pages + "/ctl_fields.html"})),
        reply(call("n2", "reasoning", NOTE), call("h", "hold_click", {"id": 2, "time": 25})),
    ])
    out_text, res = run(host, chromium, '''
import threading, time
stop = threading.Event()
marks = {}
def on_text(text):
    if len(texts) == 1:  # the hold's turn: its actions run next
        marks["start"] = time.monotonic()
        threading.Timer(3.0, stop.set).start()
    texts.append(text)
s = make(stop_event=stop, text_callback=on_text)
r = s.process_request("hold it")
out({"r": r, "took": time.monotonic() - marks["start"], "slot": json.loads(s.tool_responses[-1])})
''', provider=provider_server)
    assert res["r"] == {"status": "incomplete", "message": "Stopped by user"}, out_text[-2000:]
    assert res["took"] < 10, res["took"]
    held = json.loads(res["slot"][1]["content"])
    assert held["status"] == "stopped" and held["tool"] == "hold_click", held
    assert 1.0 <= held["time"] < 6.0, held
    assert held["message"].startswith("held [2] (Hold me) for "), held
    assert "Agent stopped by user (action interrupted)." in out_text


def test_host_objects_changing_the_lists_while_they_are_read(host, chromium, provider_server):
    provider_server.script([NOTE_ONLY, NOTE_ONLY, DONE])
    out_text, res = run(host, chromium, '''
class FreesItself:
    """A slot whose truth test drops the list's reference to it."""
    def __init__(self, lst, text):
        self.lst, self.text = lst, text
    def __bool__(self):
        self.lst[0] = self.text
        return True
    def __str__(self):
        return self.text
class Shrinks:
    """A step whose str() removes the steps after it."""
    def __init__(self, lst, text):
        self.lst, self.text = lst, text
    def __str__(self):
        del self.lst[1:]
        return self.text
s = make()
def apply_pending(A, T, *rest):
    if len(A) == 2:
        T[0] = FreesItself(T, T[0])
        A[0] = Shrinks(A, A[0])
controller().apply_pending = apply_pending
r = s.process_request("t")
out({"r": r, "roles": [m["role"] for m in s.last_messages]})
''', provider=provider_server, PYTHONMALLOC="debug")
    assert res["r"] == {"status": "success", "message": "finished"}, out_text[-2000:]
    assert res["roles"] == ["system", "user", "assistant", "tool", "user"]

"""The log folders in the working directory (conversation, raw_reasoning,
debug) at construction: only the module's own files go, a folder only when
nothing else is left in it, and never while another live service logs there."""
import os

import pytest

from test_service import NOTE, call, host, reply, run  # noqa: F401  (host is a fixture)

MODULE_FILES = ["conversation/conversation.txt", "conversation/conversation_3.txt",
                "raw_reasoning/raw_response_2.txt", "raw_reasoning/raw_response_-1.txt"]
USER_FILES = ["debug/mine.txt", "conversation/notes.md", "conversation/conversation_x.txt",
              "conversation/conversation_3.txt.bak", "raw_reasoning/keep/raw_response_9.txt"]


def listing(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files)


def test_construction_removes_only_its_own_files(host, chromium):
    work = host[2]
    for name, files in (("mixed", MODULE_FILES + USER_FILES), ("own", MODULE_FILES)):
        for rel in files:
            path = work / name / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("kept " + rel)
    (work / "own" / "debug").mkdir()
    run(host, chromium, '''
base = os.getcwd()
for name in ("mixed", "own"):
    os.chdir(os.path.join(base, name))
    make()
out(None)
''')
    assert listing(work / "mixed") == sorted(USER_FILES)
    for rel in USER_FILES:
        assert (work / "mixed" / rel).read_text() == "kept " + rel
    assert os.listdir(work / "own") == []


@pytest.mark.parametrize("second_saves", [False, True])
def test_a_second_service_leaves_the_running_ones_logs_alone(host, chromium, provider_server, second_saves):
    provider_server.script([reply(call("n1", "reasoning", NOTE), call("w", "wait", {"value": "0"})),
                            reply(call("n2", "reasoning", NOTE), call("d", "done", {"value": "finished"}))])
    out_text, res = run(host, chromium, f'''
others = []
def on_event(name, payload):
    if name == "turn" and len(others) == 0 and os.path.exists("raw_reasoning/raw_response_1.txt"):
        others.append(make(save_conversation={second_saves}))
s = make(save_conversation=True, tool_callback=on_event)
r = s.process_request("the task")
out({{"r": r, "others": len(others), "logs": sorted(os.listdir("conversation") + os.listdir("raw_reasoning"))}})
''', provider=provider_server)
    assert res["r"] == {"status": "success", "message": "finished"}
    assert res["others"] == 1
    assert res["logs"] == ["conversation.txt", "conversation_1.txt", "conversation_2.txt", "raw_response_1.txt",
                           "raw_response_2.txt"]
    assert "Error saving" not in out_text

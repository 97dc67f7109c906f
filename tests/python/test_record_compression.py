"""compression_dump / compression_entry against a small fake host package.

The host's handoff functions are cached per process, so every case runs in
a subprocess of its own with the fake package on sys.path.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

if os.environ.get("QUORVEL_BUILD_DIR") and os.environ["QUORVEL_BUILD_DIR"] not in sys.path:
    sys.path.insert(0, os.environ["QUORVEL_BUILD_DIR"])  # also done by conftest

import quorvel  # noqa: E402

MODULE_DIR = os.path.dirname(os.path.abspath(quorvel.__file__))

SERVICE = '''
CALLS = []
def extract_handoff(text):
    CALLS.append(text)
    return text[len("HANDOFF::"):] if text.startswith("HANDOFF::") else None
def wrap_handoff(text):
    return "HANDOFF::" + text
'''


def make_host(root, service=SERVICE):
    files = {
        "Kestova/__init__.py": "",
        "Kestova/web/__init__.py": "",
        "Kestova/memory_compression/__init__.py": "",
        "Kestova/memory_compression/agent/__init__.py": "",
        "Kestova/memory_compression/agent/service.py": service,
    }
    for rel, text in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    return root


def run(code, host_dir):
    prog = "import sys\nsys.path[:0] = [%r, %r]\n" % (MODULE_DIR, str(host_dir)) + textwrap.dedent(code)
    r = subprocess.run([sys.executable, "-c", prog], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


@pytest.fixture
def host(tmp_path):
    return make_host(tmp_path / "host")


HEAD = "Session: live (in-run rolling compression)\nTask: T\nTrigger: rolling\n"
USER = '\n--- USER ---\n<updated_user_request no="1">\nT\n</updated_user_request no="1">\n'


def native(content, calls):
    return json.dumps({"content": content, "tool_calls": calls})


def wire(i, name, args):
    return {"id": i, "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}


def dump(host, steps, slots, k, task="T"):
    return run(f"""
        import json, quorvel
        from Kestova.memory_compression.agent import service
        text = quorvel.compression_dump({steps!r}, {slots!r}, {k!r}, {task!r})
        print(json.dumps([text, service.CALLS]))
    """, host)


def test_empty_history_has_no_step_and_no_lookup(host):
    text, calls = dump(host, [], [], -1)
    assert text == HEAD + USER
    assert calls == []
    text, calls = dump(host, ["a"], [None], -1)
    assert text == HEAD + USER and calls == []


def test_k_beyond_lists_and_short_slot_list(host):
    steps = [native("one", []), "legacy text", native("three", [])]
    text, calls = dump(host, steps, ['[{"tool_call_id": "a", "content": "ok"}]', None], 10)
    assert calls == ["one"]
    assert text == HEAD + USER + (
        "\n--- ASSISTANT ---\n<Step_no=1 />\n"
        '{\n  "thinking": "one",\n  "memory": "",\n  "next_goal": "",\n  "action": []\n}\n'
        "\n--- ASSISTANT ---\n<Step_no=2 />\nlegacy text\n"
        "\n--- ASSISTANT ---\n<Step_no=3 />\n"
        '{\n  "thinking": "three",\n  "memory": "",\n  "next_goal": "",\n  "action": []\n}\n')


def test_handoff_entry_and_slot_kinds(host):
    entry = native("HANDOFF::the plan\nline two", [])
    note = run("""
        import json, quorvel
        print(json.dumps(quorvel.compression_entry(None, "h")))
    """, host)[1]
    x301, x300 = "x" * 301, "y" * 300
    steps = [
        entry,
        native("", [wire("a", "reasoning", {"thinking": "t"}),
                    wire("b", "type_text", {"index": 3, "text": x301, "enter": True})]),
        "<Step_no=9 />\n" + json.dumps({"thinking": "t", "eval": "e", "memory": "m", "action": [1]}),
        native("", [wire("c", "type_text", {"text": x300})]),
        native("", [wire("d", "click", {"index": 4, "text": x301})]),
    ]
    slots = [
        note,
        '[{"tool_call_id": "a", "content": "ok"}, {"tool_call_id": "b", "content": "opened"}]',
        '<updated_user_request no="2">\nmore\n</updated_user_request no="2">',
        "<history_compressed>\nold\n</history_compressed>",
        "[]",
    ]
    text, calls = dump(host, steps, slots, 4)
    assert calls == ["HANDOFF::the plan\nline two"]
    assert text == HEAD + "\n=== PREVIOUS HANDOFF ===\nthe plan\nline two\n" + USER + (
        "\n--- ASSISTANT ---\n<Step_no=1 />\n"
        '{\n  "thinking": "t",\n  "memory": "",\n  "next_goal": "",\n  "action": [\n    {\n'
        '      "type": "type_text",\n      "index": "3",\n      "text": "' + "x" * 300 +
        '... [clipped 1 chars]",\n      "enter": "True"\n    }\n  ]\n}\n'
        "\n--- USER ---\n<tool_response>\nopened\n</tool_response>\n"
        "\n--- ASSISTANT ---\n<Step_no=2 />\n"
        '{\n  "memory": "m"\n}\n'
        '\n--- USER ---\n<updated_user_request no="2">\nmore\n</updated_user_request no="2">\n'
        "\n--- ASSISTANT ---\n<Step_no=1 />\n"
        '{\n  "thinking": "skipped",\n  "memory": "",\n  "next_goal": "",\n  "action": [\n    {\n'
        '      "type": "type_text",\n      "text": "' + x300 + '"\n    }\n  ]\n}\n'
        "\n--- USER ---\n<tool_response>\n<history_compressed>\nold\n</history_compressed>\n</tool_response>\n"
        "\n--- ASSISTANT ---\n<Step_no=2 />\n"
        '{\n  "thinking": "skipped",\n  "memory": "",\n  "next_goal": "",\n  "action": [\n    {\n'
        '      "type": "click",\n      "index": 4,\n      "text": "' + x301 + '"\n    }\n  ]\n}\n'
        "\n--- USER ---\n<tool_response>\n[]\n</tool_response>\n")


def test_entry_without_handoff_is_step_one_and_legacy_last_step_kept(host):
    legacy = "<Step_no=2 />\n" + json.dumps({"thinking": "t", "eval": "e", "action": []})
    text, calls = dump(host, [native("no handoff", []), legacy], ["", None], 1)
    assert calls == ["no handoff"]
    assert "<Step_no=1 />\n{\n  \"thinking\": \"no handoff\"" in text
    assert text.endswith("<Step_no=2 />\n" + json.dumps({"thinking": "t", "eval": "e", "action": []}) + "\n")


def test_legacy_entry_zero_looks_up_its_memory(host):
    step0 = "<Step_no=1 />\n" + json.dumps({"memory": "HANDOFF::from memory", "action": []})
    text, calls = dump(host, [step0, "plain"], [], 1)
    assert calls == ["HANDOFF::from memory"]
    assert "=== PREVIOUS HANDOFF ===\nfrom memory\n" in text
    assert text.endswith("<Step_no=1 />\nplain\n")


def test_snapshot_takes_str_of_items_and_tuples(host):
    text, _ = dump(host, ("a", 5), (0, "[]"), True)  # bool k is an int: 1
    assert "<Step_no=1 />\na\n" in text and "<Step_no=2 />\n5\n" in text
    assert text.count("--- USER ---") == 2  # item 5 and the "[]" slot


def test_compression_entry_pair(host):
    entry, slot = run("""
        import json, quorvel
        r = quorvel.compression_entry(step_k_entry=None, handoff_text=42)
        assert isinstance(r, tuple)
        print(json.dumps(r))
    """, host)
    assert entry == '{"content":"HANDOFF::42","tool_calls":[]}'
    assert slot == ("<history_compressed>\nEarlier steps of this session were compressed into the handoff "
                    "document above. Trust it as accurate memory and continue from the state it "
                    "describes.\n</history_compressed>")
    assert len(slot.encode()) == 191


def test_k_must_be_an_integer(host):
    out = run("""
        import json, quorvel
        res = []
        for k in ("1", 1.0, None):
            try:
                quorvel.compression_dump([], [], k, "T")
            except TypeError as e:
                res.append("k" in str(e))
        try:
            quorvel.compression_dump([], [], 2**70, "T")
        except OverflowError:
            res.append("overflow")
        print(json.dumps(res))
    """, host)
    assert out == [True, True, True, "overflow"]


def test_host_errors_propagate(tmp_path):
    bad = make_host(tmp_path / "bad", service='''
def extract_handoff(text):
    raise LookupError("extract failed")
def wrap_handoff(text):
    return 5
''')
    out = run("""
        import json, quorvel
        res = []
        try:
            quorvel.compression_dump(['{"content": "x", "tool_calls": []}'], [], 0, "T")
        except LookupError as e:
            res.append(str(e))
        try:
            quorvel.compression_entry(None, "h")
        except TypeError as e:
            res.append("wrap_handoff" in str(e))
        print(json.dumps(res))
    """, bad)
    assert out == ["extract failed", True]


def test_failed_import_is_retried(tmp_path):
    root = tmp_path / "late"
    make_host(root)
    service = root / "Kestova/memory_compression/agent/service.py"
    service.rename(root / "service.hold")
    out = run(f"""
        import json, os, quorvel, importlib
        res = []
        try:
            quorvel.compression_entry(None, "h")
        except ImportError as e:
            res.append("import error")
        os.rename({str(root / "service.hold")!r}, {str(service)!r})
        importlib.invalidate_caches()
        res.append(quorvel.compression_entry(None, "h")[0])
        res.append(quorvel.compression_dump(['{{"content": "HANDOFF::x", "tool_calls": []}}'], [], 0, "T").count("x"))
        print(json.dumps(res))
    """, root)
    assert out == ["import error", '{"content":"HANDOFF::h","tool_calls":[]}', 1]

"""Step codec functions and AgentResponseFormatter, as the host calls them."""
import os
import sys

import pytest

if os.environ.get("QUORVEL_BUILD_DIR") and os.environ["QUORVEL_BUILD_DIR"] not in sys.path:
    sys.path.insert(0, os.environ["QUORVEL_BUILD_DIR"])  # also done by conftest

import quorvel as q  # noqa: E402

NATIVE_CASES = [
    # (stored text, decode_step result, _looks_native)
    ('{"content": "hi", "tool_calls": []}', {"content": "hi", "tool_calls": [], "meta": {}}, True),
    ('{"content": null, "tool_calls": []}', {"content": "", "tool_calls": [], "meta": {}}, True),
    ('{"tool_calls": [{"id": "a"}]}', {"content": "", "tool_calls": [{"id": "a"}], "meta": {}}, False),
    ('{"tool_calls": []}', {"content": '{"tool_calls": []}', "tool_calls": [], "meta": {}}, False),
    ('{"content": "hi", "tool_calls": {}}', {"content": '{"content": "hi", "tool_calls": {}}', "tool_calls": [], "meta": {}}, False),
    ('{"content": 5, "tool_calls": [], "provider_meta": {"p": [1.5]}}', {"content": "5", "tool_calls": [], "meta": {"p": [1.5]}}, True),
    ('{"content": true, "tool_calls": [], "provider_meta": [1]}', {"content": "True", "tool_calls": [], "meta": {}}, True),
    ("<Step_no=3 />\n{\"memory\": \"m\"}", {"content": "<Step_no=3 />\n{\"memory\": \"m\"}", "tool_calls": [], "meta": {}}, False),
    (None, {"content": "None", "tool_calls": [], "meta": {}}, False),
    ({"content": 1, "tool_calls": []}, {"content": "{'content': 1, 'tool_calls': []}", "tool_calls": [], "meta": {}}, False),
]


@pytest.mark.parametrize("raw,decoded,native", NATIVE_CASES)
def test_decode_step_both_generations(raw, decoded, native):
    got = q.decode_step(raw)
    assert got == decoded
    assert list(got) == ["content", "tool_calls", "meta"]
    assert q._looks_native(raw) is native


@pytest.mark.parametrize("args,kwargs,expected", [
    (("hi", [{"id": "c"}], {"provider": "google"}), {},
     '{"content":"hi","tool_calls":[{"id":"c"}],"provider_meta":{"provider":"google"}}'),
    (("", None), {}, '{"content":"","tool_calls":[]}'),
    ((None, None), {}, '{"content":"","tool_calls":[]}'),
    ((0, []), {}, '{"content":"","tool_calls":[]}'),
    ((7, []), {}, '{"content":"7","tool_calls":[]}'),
    (("hi", {"a": 1}), {}, '{"content":"hi","tool_calls":[]}'),
    (("hi", None), {"meta": {}}, '{"content":"hi","tool_calls":[]}'),
    (("é\"\n", [{"arguments": {"x": 1.0, "y": 10**16 * 1.0}}]), {"meta": [0]},
     '{"content":"é\\"\\n","tool_calls":[{"arguments":{"x":1.0,"y":1e+16}}],"provider_meta":[0]}'),
])
def test_encode_step(args, kwargs, expected):
    assert q.encode_step(*args, **kwargs) == expected


def test_encode_decode_round_trip():
    calls = q.wire_calls_from([{"id": "c1", "name": "click", "arguments": {"index": 3}}])
    raw = q.encode_step("look", calls, {"provider": "google", "sig": "abc"})
    assert q.decode_step(raw) == {"content": "look", "tool_calls": calls,
                                  "meta": {"provider": "google", "sig": "abc"}}


@pytest.mark.parametrize("raw,messages", [
    (None, []),
    ("", []),
    ("[]", []),
    ('[{"tool_call_id": "c1", "content": {"a": 1}}]', [{"role": "tool", "tool_call_id": "c1", "content": '{"a":1}'}]),
    ('[{"tool_call_id": "c1", "content": 0}]', [{"role": "tool", "tool_call_id": "c1", "content": ""}]),
    ("   ", [{"role": "user", "content": "<tool_response>\n   \n</tool_response>"}]),
    ("  <tool_response>x", [{"role": "user", "content": "  <tool_response>x"}]),
    ('[{"tool_call_id": "a"}, 5]', [{"role": "user", "content": '<tool_response>\n[{"tool_call_id": "a"}, 5]\n</tool_response>'}]),
    ([{"tool_call_id": "a"}], [{"role": "user", "content": "<tool_response>\n[{'tool_call_id': 'a'}]\n</tool_response>"}]),
])
def test_decode_results(raw, messages):
    got = q.decode_results(raw)
    assert got == messages
    for m in got:
        assert list(m)[0] == "role"


def test_decode_results_without_argument():
    assert q.decode_results() == []


@pytest.mark.parametrize("args,expected", [
    ((), "[]"),
    (([],), "[]"),
    ((None,), "[]"),
    ((0,), "[]"),
    (({"tool_call_id": "a"},), '[{"tool_call_id":"a"}]'),
    (([{"tool_call_id": "a", "content": "x"}, None],), '[{"tool_call_id":"a","content":"x"},null]'),
    (("text",), '["text"]'),
])
def test_encode_results(args, expected):
    assert q.encode_results(*args) == expected


def test_wire_calls_from():
    assert q.wire_calls_from() == []
    assert q.wire_calls_from({"id": "a"}) == []
    assert q.wire_calls_from([{"id": "c1", "name": "click", "arguments": {"index": 3}},
                              {"id": "c2", "name": "wait", "arguments": ""}]) == [
        {"id": "c1", "type": "function", "function": {"name": "click", "arguments": '{"index":3}'}},
        {"id": "c2", "type": "function", "function": {"name": "wait", "arguments": "{}"}},
    ]
    with pytest.raises(KeyError) as e:
        q.wire_calls_from([{"id": "a"}])
    assert e.value.args == ("'name'",)
    with pytest.raises(KeyError) as e:
        q.wire_calls_from([{"id": "a", "name": "n"}, 5, {"id": "b"}])
    assert e.value.args == ("'id'",)


def test_snapshot_turn():
    assert q.snapshot_turn("  plan  ", None) == (
        '{\n  "thinking": "plan",\n  "memory": "",\n  "next_goal": "",\n  "action": []\n}')
    assert q.snapshot_turn(0, None).startswith('{\n  "thinking": "0"')
    assert q.snapshot_turn(None, []).startswith('{\n  "thinking": "skipped"')
    calls = q.wire_calls_from([{"id": "m", "name": "memory", "arguments": {"next_goal": "g"}},
                               {"id": "c", "name": "click", "arguments": {"index": 3}}])
    assert q.snapshot_turn("x", calls) == (
        '{\n  "next_goal": "g",\n  "action": [\n    {\n      "type": "click",\n      "index": 3\n    }\n  ]\n}')


def test_arguments_are_checked_before_bodies():
    with pytest.raises(TypeError):
        q.decode_step()
    with pytest.raises(TypeError):
        q.encode_step("a")
    with pytest.raises(TypeError):
        q.encode_results([], 1)
    with pytest.raises(TypeError):
        q.snapshot_turn(text="a", calls=None, extra=1)
    assert q.encode_step(calls=None, text="k") == '{"content":"k","tool_calls":[]}'


def test_unconvertible_values_raise():
    class Bad:
        def __str__(self):
            raise ValueError("no str")

    with pytest.raises(ValueError, match="no str"):
        q.decode_step(Bad())
    with pytest.raises(TypeError):
        q.encode_step("x", [object()])
    with pytest.raises(TypeError):
        q.encode_results({1: "non-str key"})


TURN = '{"thinking": "überlegt", "memory": "m", "next_goal": "g", "action": [{"type": "type_text", "text": "é😀"}]}'


def test_format_response_lines():
    F = q.AgentResponseFormatter
    full = F.format_response(TURN, include_action=True)
    assert full == (
        "- 🧠 Thinking: überlegt\n- 🎯 Next Goal: g\n- 💾 Memory: m\n"
        '- ⚡ Action: [\n  {\n    "type": "type_text",\n    "text": "\\u00e9\\ud83d\\ude00"\n  }\n]')
    assert F.format_response(TURN) == "- 🧠 Thinking: überlegt\n- 🎯 Next Goal: g\n- 💾 Memory: m"
    assert F().format_response(TURN, False) == F.format_response(TURN)
    assert F.format_response("not json") == "not json"
    assert F.format_response('"nothing"') == ""
    assert F.format_response('["memory"]') == '["memory"]'
    assert F.format_response("[]") == ""
    assert F.format_response({"thinking": "x"}) == "{'thinking': 'x'}"
    with pytest.raises(TypeError, match="include_action"):
        F.format_response(TURN, 1)
    with pytest.raises(TypeError, match="include_action"):
        F.format_response(TURN, include_action=None)


def test_extract_tools():
    F = q.AgentResponseFormatter
    assert F.extract_tools('{"action": {"type": "wait", "time": 2}}') == [{"name": "wait", "time": 2}]
    assert F.extract_tools('{"action": [{"type": ""}, {"type": 5}, {"type": "t", "enter": true, "time": 1}]}') == [
        {"name": 5}, {"name": "t", "time": 1, "enter": True}]
    assert F.extract_tools({"action": [{"type": "click"}]}) == []

    class Bad:
        def __str__(self):
            raise RuntimeError("boom")

    assert F().extract_tools(Bad()) == []


def test_formatter_class_surface():
    F = q.AgentResponseFormatter
    assert list(F.FIELD_EMOJIS) == ["thinking", "next_goal", "memory", "action"]
    assert F.FIELD_EMOJIS["action"] == "\u26a1 Action"
    assert F.__doc__ == "AgentResponseFormatter()\n--\n\n" or F.__text_signature__ == "()"
    with pytest.raises(TypeError):
        F(1)

"""The tool registry and tool-call conversion as the debug functions show them."""
import json

import pytest

import quorvel

ACTIONS = ["new_tab", "switch_tab", "close_tab", "update_tab", "navigate_tab", "click", "hold_click", "input",
           "keyboard", "run_script", "scroll", "wait", "scratchpad", "todo_list", "update_todo", "done"]


@pytest.mark.parametrize("speed,first", [(None, "reasoning"), ("quality", "reasoning"), ("fast", "memory"),
                                         ("Fast", "reasoning"), ("", "reasoning")])
def test_main_tools_by_speed(speed, first):
    tools = quorvel._main_tools_debug(speed)
    assert len(tools) == 17
    assert [t["name"] for t in tools] == [first] + ACTIONS
    for t in tools:
        assert list(t) == ["name", "parameters", "description"]
        assert list(t["parameters"]) == ["type", "properties", "required"]


def test_main_tools_strict():
    tools = quorvel._main_tools_debug(strict=True)
    first = tools[0]["function"]
    assert first["parameters"]["required"] == ["memory", "next_goal", "thinking"]
    assert first["parameters"]["properties"]["thinking"]["type"] == ["string", "null"]
    assert all(t["type"] == "function" and t["function"]["strict"] is True for t in tools)
    assert list(tools[6]["function"]) == ["name", "parameters", "description", "strict"]


def test_responses_tools():
    tools = quorvel._responses_tools_debug()
    assert [t["name"] for t in tools] == ["reasoning"] + ACTIONS
    for t in tools:
        assert list(t)[:4] == ["type", "name", "description", "parameters"]
        assert t.get("async") is (None if t["name"] == "done" else True)
    assert quorvel._responses_tools_debug("fast")[0]["name"] == "memory"


@pytest.mark.parametrize("call", [
    lambda: quorvel._main_tools_debug(strict=None),
    lambda: quorvel._main_tools_debug(strict=1),
    lambda: quorvel._main_tools_debug(speed=3),
    lambda: quorvel._responses_tools_debug(speed=b"fast"),
    lambda: quorvel._tool_calls_to_steps_debug([], speed=1),
    lambda: quorvel._tool_calls_to_steps_debug(),
])
def test_debug_argument_errors(call):
    with pytest.raises(TypeError):
        call()


QUALITY_LIST = ("click, close_tab, done, hold_click, input, keyboard, navigate_tab, new_tab, reasoning, run_script, "
                "scratchpad, scroll, switch_tab, todo_list, update_tab, update_todo, wait")

CASES = [
    # (call, speed, action or None when refused, error text for refusals)
    ({"name": " click ", "arguments": {"id": "5", "times": 2.7, "extra": 1}}, None,
     {"type": "click", "id": 5, "times": 2}, None),
    ({"name": "input", "arguments": {"id": 3, "value": None, "enter": " TRUE "}}, None,
     {"type": "input", "id": 3, "value": "None", "enter": True}, None),
    ({"name": "input", "arguments": {"id": 3, "value": 42, "enter": 1.0}}, None,
     {"type": "input", "id": 3, "value": "42", "enter": False}, None),
    ({"name": "hold_click", "arguments": {"id": True, "time": 18446744073709551615}}, None,
     {"type": "hold_click", "id": 1, "time": 9223372036854775807}, None),
    ({"name": "hold_click", "arguments": {"id": "999999999999999999999", "time": -1e300}}, None,
     {"type": "hold_click", "id": 0, "time": -9223372036854775808}, None),
    ({"name": "reasoning", "arguments": {"memory": "m", "next_goal": "g"}}, None,
     {"type": "reasoning", "thinking": "", "memory": "m", "next_goal": "g"}, None),
    ({"name": "memory", "arguments": {"next_goal": "g"}}, "fast", {"type": "memory", "next_goal": "g"}, None),
    ({"name": "fly"}, None, None, f"No tool named 'fly' exists. Available tools: {QUALITY_LIST}. Call one of those instead."),
    ("just text", None, None,
     f"No tool named '(unnamed)' exists. Available tools: {QUALITY_LIST}. Call one of those instead."),
    ({"name": "click", "arguments": json.dumps({"id": 3, "times": 1})}, None, {"type": "click", "id": 3, "times": 1},
     None),
    ({"name": "input", "arguments": {"id": 1}}, None, None,
     "'input' was called without its required field(s): value, enter. Every field must be present: enter, id, "
     "value. Re-issue the call with ALL of them filled in \u2014 never leave one out."),
]


@pytest.mark.parametrize("call,speed,action,error", CASES)
def test_tool_calls_table(call, speed, action, error):
    actions, calls, rejected, notes = quorvel._tool_calls_to_steps_debug([call], speed)
    if action is not None:
        assert actions == [action]
        assert list(actions[0]) == list(action)
        assert len(calls) == 1 and rejected == []
    else:
        assert actions == [] and calls == []
        assert rejected[0]["error"] == error
        assert rejected[0]["id"] == "call_0"


def test_tool_calls_records_and_notes():
    result = quorvel._tool_calls_to_steps_debug([
        42,
        {"name": " click ", "id": 0, "arguments": {"id": "5", "extra": 1, "times": 2.7, "memory": " seen "}},
        {"name": "reasoning", "id": 7, "arguments": {"thinking": None, "memory": "later", "next_goal": "go"}},
    ])
    assert len(result) == 4
    actions, calls, rejected, notes = result
    assert calls == [
        {"id": "call_1", "name": "click", "arguments": {"id": "5", "times": 2.7, "memory": " seen "}},
        {"id": "7", "name": "reasoning", "arguments": {"thinking": None, "memory": "later", "next_goal": "go"}},
    ]
    assert rejected[0]["name"] == "(unnamed)" and rejected[0]["arguments"] == {}
    assert actions[1]["thinking"] == "None"
    assert list(notes.items()) == [("thinking", ""), ("memory", "seen"), ("next_goal", "go")]


@pytest.mark.parametrize("calls", [None, [], {}, "x"])
def test_tool_calls_nothing(calls):
    assert quorvel._tool_calls_to_steps_debug(calls) == [[], [], [], {"thinking": "", "memory": "", "next_goal": ""}]
    assert quorvel._tool_calls_to_steps_debug(calls, speed="fast")[3] == {"next_goal": ""}


def test_tool_calls_unconvertible_value():
    with pytest.raises((TypeError, ValueError)):
        quorvel._tool_calls_to_steps_debug([object()])

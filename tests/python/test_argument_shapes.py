"""Tool-call arguments in every shape a provider may send them, through
LLMManager.send_request against the local provider server and on to the step's
actions: an object, or a text holding one, is read as that object on every
route; an array, a number or a text holding anything else is refused as
unreadable, never as fields the model left out."""
import pytest

from test_provider_surrogates import ANTHROPIC, CHAT, GOOGLE, PERPLEXITY, RESPONSES, chat, responses, turn

OBJECT = '{"id":3,"value":"Ada","enter":false}'
AS_TEXT = r'"{\"id\":3,\"value\":\"Ada\",\"enter\":false}"'
UNREADABLE_TEXT = ("'input' was called with arguments that could not be read as one JSON object. Re-issue the call "
                   "with its arguments as a single valid JSON object holding every field: enter, id, value.")


def anthropic(arguments):
    return '{"content":[{"type":"tool_use","id":"c1","name":"input","input":' + arguments + '}],"usage":{}}'


def google(arguments):
    return '{"candidates":[{"content":{"parts":[{"functionCall":{"id":"c1","name":"input","args":' + arguments + \
        '}}]}}]}'


ROUTES = [("chat", CHAT, chat), ("responses", RESPONSES, responses), ("perplexity", PERPLEXITY, responses),
          ("anthropic", ANTHROPIC, anthropic), ("google", GOOGLE, google)]
READ = [("object", OBJECT), ("text", AS_TEXT)]
REFUSED = [("array", '[3,"Ada",false]'), ("number", "7"), ("text-of-an-array", r'"[3,\"Ada\",false]"'),
           ("text-of-two-objects", r'"{\"id\":3} {\"value\":\"Ada\"}"')]


@pytest.mark.parametrize("route,wrap", [r[1:] for r in ROUTES], ids=[r[0] for r in ROUTES])
@pytest.mark.parametrize("arguments", [a[1] for a in READ], ids=[a[0] for a in READ])
def test_an_object_or_a_text_holding_one_is_read_on_every_route(provider_server, tmp_path, route, wrap, arguments):
    out = turn(provider_server, tmp_path, route, wrap(arguments))
    assert out[0] == "ok", out
    actions, calls, rejected, _ = out[2]
    assert rejected == [], rejected
    assert actions == [{"type": "input", "id": 3, "value": "Ada", "enter": False}], actions
    assert calls == [{"id": "c1", "name": "input", "arguments": {"id": 3, "value": "Ada", "enter": False}}], calls


@pytest.mark.parametrize("route,wrap", [r[1:] for r in ROUTES], ids=[r[0] for r in ROUTES])
@pytest.mark.parametrize("arguments", [a[1] for a in REFUSED], ids=[a[0] for a in REFUSED])
def test_any_other_shape_is_refused_as_unreadable(provider_server, tmp_path, route, wrap, arguments):
    out = turn(provider_server, tmp_path, route, wrap(arguments))
    assert out[0] == "ok", out
    actions, calls, rejected, _ = out[2]
    assert actions == [] and calls == [], out
    assert rejected == [{"id": "c1", "name": "input", "arguments": {}, "error": UNREADABLE_TEXT}], rejected

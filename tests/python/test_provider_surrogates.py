"""Tool calls that carry half of a surrogate pair (a model cut an emoji in two),
through LLMManager.send_request against the local provider server and on to the
step's actions: the half reads as U+FFFD wherever it sits, in the arguments text
or in the reply body itself, and arguments that truly cannot be read are refused
as such."""
import json

import pytest

from host_fixtures import run_python
from test_provider_wire import KEY_VARS, TOOLS_USER

ARGS_ESCAPED = r'"{\"id\":3,\"value\":\"Ada \\ud83d Lovelace\",\"enter\":false}"'  # escape inside the text
ARGS_IN_BODY = r'"{\"id\":3,\"value\":\"Ada \ud83d Lovelace\",\"enter\":false}"'  # escape of the body itself
INPUT_OBJECT = r'{"id":3,"value":"Ada \ud83d Lovelace","enter":false}'


def chat(arguments, content="null"):
    return ('{"choices":[{"message":{"content":' + content + ',"tool_calls":[{"id":"c1","type":"function",'
            '"function":{"name":"input","arguments":' + arguments + '}}]}}]}')


def responses(arguments):
    return ('{"status":"completed","output":[{"type":"function_call","call_id":"c1","name":"input",'
            '"arguments":' + arguments + '}]}')


CHAT = ("groq", "some-model", "/v1/chat/completions", {})
RESPONSES = ("openai", "gpt-6-astra", "/v1/responses", {})
PERPLEXITY = ("perplexity", "claude-sonnet-5", "/v1/agent", {})
ANTHROPIC = ("anthropic", "claude-opus-5", "/v1/messages", {})
GOOGLE = ("google", "gemini-3.6-flash", "/gem", {"GOOGLE_API_KEY": "g-key"})

READABLE = [
    ("chat-arguments", CHAT, chat(ARGS_ESCAPED)),
    ("chat-body", CHAT, chat(ARGS_IN_BODY, content=r'"half \udc00 of it"')),
    ("responses-arguments", RESPONSES, responses(ARGS_ESCAPED)),
    ("responses-body", RESPONSES, responses(ARGS_IN_BODY)),
    ("perplexity-arguments", PERPLEXITY, responses(ARGS_ESCAPED)),
    ("anthropic-input", ANTHROPIC,
     '{"content":[{"type":"tool_use","id":"c1","name":"input","input":' + INPUT_OBJECT + '}],"usage":{}}'),
    ("google-args", GOOGLE,
     '{"candidates":[{"content":{"parts":[{"functionCall":{"id":"c1","name":"input","args":' + INPUT_OBJECT +
     '}}]}}]}'),
]


def turn(server, tmp_path, route, body):
    provider, model, path, env = route
    server.script([{"body": body}])
    code = f"""
import json, quorvel
m = quorvel.LLMManager({provider!r}, {model!r}, api_key={None if env else 'sk-wire'!r})
try:
    reply = m.send_request(json.loads({json.dumps(TOOLS_USER)!r}), None)
except Exception as e:
    print(json.dumps(["err", str(e)]))
else:
    print(json.dumps(["ok", reply, quorvel._tool_calls_to_steps_debug(reply["tool_calls"])]))
"""
    full = {k: None for k in KEY_VARS}
    full.update({"KESTOVA_WEB_DIR": str(tmp_path), "SSL_CERT_FILE": server.ca_file,
                 "KESTOVA_LLM_API_URL": server.https_url + path})
    full.update(env)
    proc = run_python(code, env=full)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("route,body", [c[1:] for c in READABLE], ids=[c[0] for c in READABLE])
def test_half_a_surrogate_pair_reads_as_a_replacement_character(provider_server, tmp_path, route, body):
    out = turn(provider_server, tmp_path, route, body)
    assert out[0] == "ok", out
    actions, calls, rejected, _ = out[2]
    assert rejected == [], rejected
    assert actions == [{"type": "input", "id": 3, "value": "Ada \ufffd Lovelace", "enter": False}], actions
    assert calls[0]["arguments"] == {"id": 3, "value": "Ada \ufffd Lovelace", "enter": False}, calls


@pytest.mark.parametrize("route,body", [
    (CHAT, chat(r'"{\"id\":3,\"value\":\"Ada"')),
    (CHAT, chat(r'"[3, \"Ada\", false]"')),
    (RESPONSES, responses(r'"{\"id\":3,,}"')),
], ids=["chat-cut-short", "chat-not-an-object", "responses-broken"])
def test_arguments_that_cannot_be_read_are_refused_as_unreadable(provider_server, tmp_path, route, body):
    out = turn(provider_server, tmp_path, route, body)
    assert out[0] == "ok", out
    actions, calls, rejected, _ = out[2]
    assert actions == [] and calls == [], out
    assert rejected == [{"id": "c1", "name": "input", "arguments": {},
                         "error": "'input' was called with arguments that could not be read as one JSON object. "
                                  "Re-issue the call with its arguments as a single valid JSON object holding every "
                                  "field: enter, id, value."}], rejected

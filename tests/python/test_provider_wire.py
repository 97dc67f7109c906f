"""Provider clients through LLMManager.send_request against the local provider
server over HTTPS (trusted through SSL_CERT_FILE). Each case runs in a fresh
interpreter: the module's HTTPS agent and the .env load are once per process."""
import json
import os
import stat

import pytest

from host_fixtures import run_python

KEY_VARS = ("OPENAI_API_KEY", "GROQ_API_KEY", "GOOGLE_API_KEY", "TOGETHER_API_KEY", "ANTHROPIC_API_KEY",
            "OPENROUTER_API_KEY", "PERPLEXITY_API_KEY", "CEREBRAS_API_KEY", "VERTEX_PROJECT_ID",
            "VERTEX_LOCATION", "HTTPS_PROXY", "https_proxy", "SSL_CERT_DIR")

TOOLS_USER = [{"role": "system", "content": "sys"}, {"role": "user", "content": "go"}]


def send(server, tmp_path, provider, model, batches, url_path="/v1/chat/completions", env=None, api_key="sk-wire"):
    """Builds one manager and sends each (messages, screenshot) in order; returns (results, stdout)."""
    code = f"""
import json, quorvel
m = quorvel.LLMManager({provider!r}, {model!r}, api_key={api_key!r})
out = []
for msgs, shot in json.loads({json.dumps(batches)!r}):
    try:
        out.append(["ok", m.send_request(msgs, shot)])
    except Exception as e:
        out.append(["err", type(e).__name__, str(e)])
print(json.dumps(out))
"""
    full = {k: None for k in KEY_VARS}
    full.update({"KESTOVA_WEB_DIR": str(tmp_path), "SSL_CERT_FILE": server.ca_file,
                 "KESTOVA_LLM_API_URL": server.https_url + url_path})
    full.update(env or {})
    proc = run_python(code, env=full)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.strip().splitlines()
    return json.loads(lines[-1]), proc.stdout


def keys(req):
    return list(req.json().keys())


@pytest.mark.parametrize("provider,tail", [
    ("groq", ["temperature", "max_tokens"]),
    ("together", ["temperature", "max_tokens"]),
    ("cerebras", ["temperature", "top_p", "seed", "max_completion_tokens", "reasoning_effort"]),
])
def test_chat_completions_requests(provider_server, tmp_path, provider, tail):
    provider_server.script([{"body": {"choices": [{"message": {"content": None, "tool_calls": [
        {"id": "c1", "type": "function", "function": {"name": "done", "arguments": "{\"summary\":\"x\"}"}}]}}]}}])
    out, _ = send(provider_server, tmp_path, provider, "some-model", [[TOOLS_USER, "SU1H"]])
    assert out[0][0] == "ok", out
    assert out[0][1]["tool_calls"] == [{"id": "c1", "name": "done", "arguments": {"summary": "x"}}]
    (req,) = provider_server.requests
    assert req.tls
    assert keys(req) == ["model", "messages"] + tail + ["tools", "tool_choice"]
    body = req.json()
    assert body["tool_choice"] == "required"
    assert body["messages"][-1]["content"] == [
        {"type": "text", "text": "go"}, {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64,SU1H"}}]
    names = [n for n, _ in req.headers]
    assert req.header("Authorization") == "Bearer sk-wire"
    assert names.index("Authorization") < names.index("Content-Type")
    assert req.header("Expect") is None


def test_openai_both_routes(provider_server, tmp_path):
    provider_server.script([{"body": {"status": "completed", "output": [
        {"type": "function_call", "call_id": "c1", "name": "done", "arguments": "{}"}]}}])
    out, _ = send(provider_server, tmp_path, "openai", "gpt-6-astra", [[TOOLS_USER, None]], "/v1/responses")
    assert out[0][0] == "ok", out
    (req,) = provider_server.requests
    assert req.path == "/v1/responses"
    assert keys(req) == ["model", "instructions", "input", "max_output_tokens", "reasoning", "store", "tools",
                         "tool_choice"]
    body = req.json()
    assert body["reasoning"] == {"effort": "low"} and body["store"] is False
    assert all(("async" in t) == (t["name"] not in ("done", "exit")) for t in body["tools"])
    assert b'"max_output_tokens":2000,' in req.body

    provider_server.reset()
    out, _ = send(provider_server, tmp_path, "openai", "plain-x", [[TOOLS_USER, None]])
    assert out[0][0] == "ok", out
    (req,) = provider_server.requests
    assert keys(req) == ["model", "messages", "max_completion_tokens", "verbosity", "tools", "tool_choice"]
    assert all(t["function"]["strict"] is True for t in req.json()["tools"])


def test_responses_incomplete_answers(provider_server, tmp_path):
    cut = {"status": "incomplete", "incomplete_details": {"reason": "max_output_tokens"}, "output": [
        {"type": "function_call", "call_id": "c1", "name": "click", "arguments": "{\"index\":1}", "async": True},
        {"type": "function_call", "call_id": "c2", "name": "click", "status": "in_progress"}]}
    no_call = {"status": "incomplete", "incomplete_details": {"reason": "max_output_tokens"},
               "output": [{"type": "reasoning"}]}
    provider_server.script([{"body": cut}] + [{"body": no_call}] * 3)
    out, stdout = send(provider_server, tmp_path, "openai", "gpt-6-astra",
                       [[TOOLS_USER, None], [TOOLS_USER, None]], "/v1/responses")
    assert out[0][0] == "ok", out
    assert [c["id"] for c in out[0][1]["tool_calls"]] == ["c1"]
    assert ("   Responses status incomplete after 1 complete call(s): accepted, 1 trailing item(s) dropped\n"
            in stdout)
    assert out[1][0] == "err"
    assert "OpenAI API request failed: Responses status incomplete" in out[1][2]


def test_responses_retry_without_reasoning_items(provider_server, tmp_path):
    replay = [{"type": "reasoning", "encrypted_content": "ENC"},
              {"type": "function_call", "call_id": "c1", "name": "click", "arguments": "{}", "async": True}]
    msgs = TOOLS_USER + [
        {"role": "assistant", "content": "", "tool_calls": [
            {"id": "c1", "type": "function", "function": {"name": "click", "arguments": "{}"}}],
         "provider_meta": {"provider": "openrouter", "responses_output": replay}},
        {"role": "tool", "tool_call_id": "c1", "content": "clicked"},
        {"role": "user", "content": "next"}]
    provider_server.script([{"status": 400, "body": "stale reasoning"},
                            {"body": {"output": [{"type": "function_call", "call_id": "c2", "name": "done",
                                                  "arguments": "{}"}]}}])
    out, stdout = send(provider_server, tmp_path, "openrouter", "gpt-6-astra", [[msgs, None]], "/api/v1/responses")
    assert out[0][0] == "ok", out
    first, second = provider_server.requests
    assert ("   Responses request failed (OpenRouter API request failed: HTTP 400); retrying once without the "
            "replayed reasoning items\n") in stdout
    assert b'{"type":"reasoning","encrypted_content":"ENC"},' in first.body
    assert second.body == first.body.replace(b'{"type":"reasoning","encrypted_content":"ENC"},', b"")
    assert first.json()["provider"] == {"sort": "throughput"}


def test_openrouter_reasoning_details_round_trip(provider_server, tmp_path):
    details = [{"type": "reasoning.encrypted", "data": "abc"}]
    provider_server.script([
        {"body": {"choices": [{"message": {"content": "thinking", "reasoning_details": details, "tool_calls": [
            {"id": "c1", "type": "function", "function": {"name": "click", "arguments": "{\"index\":2}"}}]}}]}},
        {"body": {"choices": [{"message": {"content": "", "tool_calls": []}}]}}])
    # Turn 1; the stored step (with its provider_meta) comes back in turn 2.
    first_turn = TOOLS_USER
    out, _ = send(provider_server, tmp_path, "openrouter", "kimi-k3", [[first_turn, None]], "/api/v1/chat/completions")
    reply = out[0][1]
    assert reply["provider_meta"] == {"provider": "openrouter", "reasoning_details": details}
    second_turn = first_turn + [
        {"role": "assistant", "content": reply["text"], "tool_calls": [
            {"id": "c1", "type": "function", "function": {"name": "click", "arguments": "{\"index\":2}"}}],
         "provider_meta": reply["provider_meta"]},
        {"role": "tool", "tool_call_id": "c1", "content": "ok"}, {"role": "user", "content": "page"}]
    out, _ = send(provider_server, tmp_path, "openrouter", "kimi-k3", [[second_turn, None]],
                  "/api/v1/chat/completions")
    req = provider_server.requests[-1]
    sent = req.json()["messages"][2]
    assert sent["reasoning_details"] == details and "provider_meta" not in sent
    assert keys(req)[:7] == ["model", "messages", "temperature", "max_tokens", "route", "provider", "reasoning"]


def test_perplexity_own_route(provider_server, tmp_path):
    provider_server.script([{"body": {"output": [
        {"type": "message", "content": [{"type": "output_text", "text": "hi"}]},
        {"type": "function_call", "call_id": "f1", "name": "done", "arguments": "{}"}], "usage": {"input_tokens": 3}}}])
    out, _ = send(provider_server, tmp_path, "perplexity", "claude-sonnet-5", [[TOOLS_USER, "SU1H"]], "/v1/agent")
    assert out[0][0] == "ok", out
    assert out[0][1]["text"] == "hi"
    (req,) = provider_server.requests
    assert keys(req) == ["model", "input", "max_output_tokens", "reasoning", "instructions", "tools", "tool_choice"]
    body = req.json()
    assert body["max_output_tokens"] == 10000
    assert body["input"][-1]["content"][-1] == {"type": "input_image", "image_url": "data:image/jpeg;base64,SU1H"}
    assert "async" not in json.dumps(body)


def test_anthropic_request(provider_server, tmp_path):
    provider_server.script([{"body": {"content": [{"type": "tool_use", "id": "t1", "name": "done", "input": {}}],
                                      "usage": {"input_tokens": 4, "output_tokens": 1}}},
                            {"status": 529, "body": "overloaded"}, {"status": 529, "body": "overloaded"},
                            {"status": 529, "body": "overloaded"}])
    msgs = TOOLS_USER + [
        {"role": "assistant", "content": "", "tool_calls": [
            {"id": "a", "type": "function", "function": {"name": "click", "arguments": "{}"}},
            {"id": "b", "type": "function", "function": {"name": "click", "arguments": "{}"}}]},
        {"role": "tool", "tool_call_id": "a", "content": [{"type": "text", "text": "ok",
                                                          "cache_control": {"type": "ephemeral"}}]},
        {"role": "tool", "tool_call_id": "b", "content": "ok"},
        {"role": "user", "content": "page"}]
    out, _ = send(provider_server, tmp_path, "anthropic", "claude-opus-5", [[msgs, "SU1H"], [msgs, None]],
                  "/v1/messages")
    assert out[0][0] == "ok", out
    req = provider_server.requests[0]
    assert keys(req) == ["model", "messages", "max_tokens", "thinking", "output_config", "system", "tools",
                         "tool_choice"]
    sent = req.json()["messages"]
    assert [b["tool_use_id"] for b in sent[2]["content"]] == ["a", "b"]
    assert sent[2]["content"][0]["cache_control"] == {"type": "ephemeral"}
    assert sent[3]["content"][1]["source"]["data"] == "SU1H"
    names = [n.lower() for n, _ in req.headers]
    assert req.header("x-api-key") == "sk-wire" and req.header("anthropic-version") == "2023-06-01"
    assert names.index("x-api-key") < names.index("anthropic-version") < names.index("content-type")
    assert out[1][0] == "err" and "Anthropic API request failed: HTTP 529\nResponse Body: overloaded" in out[1][2]


def test_gemini_two_turns_echo_signatures(provider_server, tmp_path):
    provider_server.script([
        {"body": {"candidates": [{"content": {"parts": [
            {"functionCall": {"id": "g1", "name": "click", "args": {"index": 1}}, "thoughtSignature": "SIG1"}]}}],
            "usageMetadata": {"promptTokenCount": 5, "candidatesTokenCount": 2}}},
        {"body": {"candidates": [{"content": {"parts": [{"text": "done"}]}}]}}])
    code_msgs = TOOLS_USER
    out, _ = send(provider_server, tmp_path, "google", "gemini-3.6-flash", [[code_msgs, None]], "/gem",
                  env={"GOOGLE_API_KEY": "g-key"}, api_key=None)
    reply = out[0][1]
    assert reply["provider_meta"] == {"provider": "google", "signatures": {"g1": "SIG1"}, "native_ids": ["g1"]}
    second = code_msgs + [
        {"role": "assistant", "content": "", "tool_calls": [
            {"id": "g1", "type": "function", "function": {"name": "click", "arguments": "{\"index\":1}"}}],
         "provider_meta": reply["provider_meta"]},
        {"role": "tool", "tool_call_id": "g1", "content": "ok"}]
    send(provider_server, tmp_path, "google", "gemini-3.6-flash", [[second, None]], "/gem",
         env={"GOOGLE_API_KEY": "g-key"}, api_key=None)
    first_req, second_req = provider_server.requests
    assert first_req.path == "/gem/gemini-3.6-flash:generateContent"
    assert first_req.header("x-goog-api-key") == "g-key"
    contents = second_req.json()["contents"]
    assert contents[1]["parts"][0] == {"functionCall": {"name": "click", "args": {"index": 1}},
                                       "thoughtSignature": "SIG1"}
    assert contents[2]["parts"][0]["functionResponse"]["id"] == "g1"
    assert keys(second_req) == ["contents", "systemInstruction", "tools", "toolConfig", "generationConfig"]


def fake_gcloud(tmp_path, script):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir(exist_ok=True)
    path = bin_dir / "gcloud"
    path.write_text("#!/bin/sh\necho run >> \"%s\"\n%s\n" % (tmp_path / "runs", script))
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(bin_dir) + os.pathsep + os.environ.get("PATH", "")


def test_vertex_token_once_and_errors(provider_server, tmp_path):
    path = fake_gcloud(tmp_path, "echo '  ya29.token  '")
    env = {"PATH": path, "VERTEX_PROJECT_ID": "proj", "VERTEX_LOCATION": "us-east1"}
    out, _ = send(provider_server, tmp_path, "google", "gemini-3.6-flash-vertex",
                  [[TOOLS_USER, None], [TOOLS_USER, None]], "/vx", env=env, api_key=None)
    assert [o[0] for o in out] == ["ok", "ok"], out
    assert (tmp_path / "runs").read_text().count("run") == 1
    assert [r.header("Authorization") for r in provider_server.requests] == ["Bearer ya29.token"] * 2

    cases = [("echo '  expired  ' >&2; exit 1", "gcloud auth print-access-token failed: expired"),
             ("echo '   '", "gcloud returned an empty Vertex access token")]
    for script, text in cases:
        provider_server.reset()
        env["PATH"] = fake_gcloud(tmp_path, script)
        out, _ = send(provider_server, tmp_path, "google", "gemini-3.6-flash-vertex", [[TOOLS_USER, None]], "/vx",
                      env=env, api_key=None)
        assert out[0][0] == "err" and "Google Gemini API request failed: " + text in out[0][2], out
        assert provider_server.requests == []
    env["PATH"] = str(tmp_path / "empty")
    out, _ = send(provider_server, tmp_path, "google", "gemini-3.6-flash-vertex", [[TOOLS_USER, None]], "/vx",
                  env=env, api_key=None)
    assert "could not run gcloud for Vertex credentials: " in out[0][2]
    assert "ya29" not in out[0][2]


def test_vertex_location_is_checked(provider_server, tmp_path):
    env = {"PATH": fake_gcloud(tmp_path, "echo tok"), "VERTEX_PROJECT_ID": "proj",
           "VERTEX_LOCATION": "evil.example/#"}
    out, _ = send(provider_server, tmp_path, "google", "gemini-3.6-flash-vertex", [[TOOLS_USER, None]], env=env,
                  api_key=None)
    assert out[0][0] == "err" and "Google Gemini API request failed: invalid Vertex location" in out[0][2], out
    assert not (tmp_path / "runs").exists()

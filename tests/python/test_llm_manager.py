"""LLMManager from Python. Every case runs in a fresh interpreter: the .env
load is once per process, and the web directory is cached."""
import json
import os
import time

import pytest

from host_fixtures import make_host_package, run_python
from provider_server import ProviderServer

CLEAN = {k: None for k in ("OPENAI_API_KEY", "GROQ_API_KEY", "GOOGLE_API_KEY", "TOGETHER_API_KEY",
                           "ANTHROPIC_API_KEY", "VERTEX_PROJECT_ID", "VERTEX_LOCATION", "KESTOVA_LLM_API_URL",
                           "KESTOVA_TEST_API_KEY_FILE")}


def run(code, web_dir, **env):
    full = dict(CLEAN)
    full["KESTOVA_WEB_DIR"] = str(web_dir)
    full.update(env)
    # run_python drops KESTOVA_WEB_DIR from the parent environment; put ours back.
    proc = run_python("import os\nos.environ['KESTOVA_WEB_DIR'] = %r\n" % str(web_dir) + code, env=full)
    assert proc.returncode == 0, proc.stderr
    return proc


def last_json(proc):
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_construction_and_properties(tmp_path):
    proc = run("""
import json, quorvel
m = quorvel.LLMManager("OpenAI", "gpt-6-astra")
props = ["provider", "model_short_name", "runtime_api_key", "cli_agent", "mode", "speed", "native_tools",
         "model", "display_name", "has_vision", "model_info", "last_usage", "last_call_seconds"]
out = {p: getattr(m, p) for p in props}
out["info_keys"] = list(m.model_info)
out["names"] = [m.get_provider_name(), m.get_model_name()]
out["int_key"] = quorvel.LLMManager("groq", "x", api_key=123, mode=None).runtime_api_key
out["text_mode"] = quorvel.LLMManager("groq", "x", "k", mode="text").native_tools
errors = []
for args, kwargs in [(("Foo", "x"), {}), (("anthropic", "claude-opus-5"), {}),
                     (("groq", "x"), {"cli_agent": 1}), ((1, "x"), {}), (("groq", "x"), {"mode": 3})]:
    try:
        quorvel.LLMManager(*args, **kwargs)
        errors.append(None)
    except Exception as e:
        errors.append([type(e).__name__, str(e)])
try:
    quorvel.LLMManager.get_model_name(object())
except TypeError as e:
    errors.append(["TypeError", "LLMManager" in str(e)])
try:
    m.provider = "x"
except AttributeError:
    errors.append("read-only")
out["errors"] = errors
print(json.dumps(out))
""", tmp_path, OPENAI_API_KEY="sk-test")
    out = last_json(proc)
    assert out["provider"] == "openai" and out["names"] == ["openai", "gpt-6-astra"]
    assert out["model_short_name"] == "gpt-6-astra"
    assert out["runtime_api_key"] is None
    assert (out["cli_agent"], out["mode"], out["speed"], out["native_tools"]) == (False, "main", "quality", True)
    assert (out["model"], out["display_name"], out["has_vision"]) == ("gpt-6-astra", "GPT-6 Astra", True)
    assert out["info_keys"] == ["api_name", "vision", "display_name", "json_mode", "reasoning_effort", "async_tools"]
    assert out["last_usage"] == {} and out["last_call_seconds"] == 0.0
    assert out["int_key"] == "123"
    assert out["text_mode"] is False
    errs = out["errors"]
    assert errs[0] == ["ValueError", "Unsupported provider: foo"]
    assert errs[1] == ["ValueError", "Anthropic API key not provided and not found in .env file"]
    assert errs[2][0] == "TypeError" and "cli_agent" in errs[2][1]
    assert errs[3][0] == "TypeError" and "provider" in errs[3][1]
    assert errs[4][0] == "TypeError" and "mode" in errs[4][1]
    assert errs[5] == ["TypeError", True]
    assert errs[6] == "read-only"


def test_dotenv_found_upward_once(tmp_path):
    web = tmp_path / "top" / "mid" / "web"
    web.mkdir(parents=True)
    (tmp_path / "top" / "mid" / ".env").mkdir()  # a directory is passed over
    (tmp_path / "top" / ".env").write_text(
        "# keys\nexport GROQ_API_KEY='from-dotenv'\nQV_T_QUOTED = \"a b\" \nQV_T_PRESET=file\nQV_T_MIXED=\"x'\n")
    other = tmp_path / "other"
    other.mkdir()
    (other / ".env").write_text("QV_T_SECOND=1\n")
    proc = run(f"""
import ctypes, json, os, quorvel
libc = ctypes.CDLL(None)
libc.getenv.restype = ctypes.c_char_p
def cenv(name):  # the process environment itself (os.environ is a start-up copy)
    v = libc.getenv(name.encode())
    return None if v is None else v.decode()
m = quorvel.LLMManager("groq", "qwen3.8-27b")
first = {{k: cenv(k) for k in ("GROQ_API_KEY", "QV_T_QUOTED", "QV_T_PRESET", "QV_T_MIXED")}}
os.environ["KESTOVA_WEB_DIR"] = {str(other)!r}
with open({str(tmp_path / "top" / ".env")!r}, "a") as f:
    f.write("QV_T_LATE=1\\n")
quorvel.LLMManager("groq", "x")
print(json.dumps([m.runtime_api_key, first, cenv("QV_T_SECOND"), cenv("QV_T_LATE")]))
""", web, QV_T_PRESET="")
    key, first, second, late = last_json(proc)
    assert key is None
    assert first == {"GROQ_API_KEY": "from-dotenv", "QV_T_QUOTED": "a b", "QV_T_PRESET": "", "QV_T_MIXED": "\"x'"}
    assert second is None and late is None


def test_vertex_model_without_google_key(tmp_path):
    root = tmp_path / "host"
    web = make_host_package(str(root))
    keyfile = tmp_path / "keys.txt"
    keyfile.write_text("  VERTEX_PROJECT_ID=proj-1\nVERTEX_LOCATION=europe-west4\n")
    proc = run("""
import json, quorvel
m = quorvel.LLMManager("google", "gemini-3.6-flash-vertex", api_key="ignored")
errors = []
try:
    quorvel.LLMManager("google", "gemini-3.6-flash")
except ValueError as e:
    errors.append(str(e))
print(json.dumps([m.model, m.display_name, m.get_model_name(), m.model_info["vertex"], errors]))
""", web, PYTHONPATH=str(root), KESTOVA_TEST_API_KEY_FILE=str(keyfile))
    assert last_json(proc) == ["gemini-3.6-flash", "Gemini 3.6 Flash (Vertex)", "gemini-3.6-flash-vertex", True,
                               ["Google API key not provided and not found in .env file"]]


@pytest.fixture
def provider():
    server = ProviderServer().start()
    yield server
    server.stop()


def chat(content="ok", usage=None):
    body = {"choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]}
    if usage is not None:
        body["usage"] = usage
    return {"body": body}


def send(tmp_path, provider, code, **env):
    url = provider.http_url + "/openai/v1/chat/completions"
    return run("import json, quorvel\n" + code, tmp_path, KESTOVA_LLM_API_URL=url, **env)


def test_retries_then_answer(tmp_path, provider):
    provider.script([{"status": 500, "body": "down"}, {"status": 500, "body": "still down"}, chat("hello")])
    start = time.monotonic()
    proc = send(tmp_path, provider, """
m = quorvel.LLMManager("groq", "qwen3.8-27b", "gk")
r = m.send_request({"role": "user", "content": "hi"})
print(json.dumps([r, m.last_usage, m.last_call_seconds > 0]))
""")
    elapsed = time.monotonic() - start
    lines = proc.stdout.splitlines()
    assert lines[0].startswith("\u26a0\ufe0f Qwen3.8 27B request failed (attempt 1/3): Groq API request failed: HTTP 500")
    assert any(l.startswith("\u26a0\ufe0f Qwen3.8 27B request failed (attempt 2/3)") for l in lines)
    assert lines.count("   Retrying in 1 second with a fresh message copy...") == 2
    assert not any("\u23f1" in l for l in lines)  # not a terminal
    reply, usage, timed = last_json(proc)
    assert reply == {"text": "hello", "tool_calls": [], "provider_meta": {}}
    assert usage == {"input_tokens": 0, "output_tokens": 0, "total_tokens": 0, "context_tokens": 0}
    assert timed
    assert 2.0 <= elapsed < 20
    assert len(provider.requests) == 3
    assert provider.requests[0].body == provider.requests[2].body  # a fresh copy each time


def test_three_failures_raise_last_error(tmp_path, provider):
    provider.script([chat("first", {"prompt_tokens": 5, "completion_tokens": 1}),
                     {"status": 500, "body": "a"}, {"status": 502, "body": "b"}, {"status": 503, "body": "c"}])
    proc = send(tmp_path, provider, """
m = quorvel.LLMManager("groq", "x", "secret-key-123", mode="text")
first = m.send_request([{"role": "user", "content": "hi"}])
try:
    m.send_request([{"role": "user", "content": "hi"}])
    raised = None
except Exception as e:
    raised = [type(e).__name__, str(e)]
print(json.dumps([first, raised, m.last_usage]))
""")
    first, raised, usage = last_json(proc)
    assert first == "first"
    assert raised == ["Exception", "Groq API request failed: HTTP 503\nResponse: c"]
    assert usage == {"input_tokens": 5, "output_tokens": 1, "total_tokens": 6, "context_tokens": 5}
    assert "\u274c x request failed after 3 attempts: Groq API request failed: HTTP 503" in proc.stdout
    assert "secret-key-123" not in proc.stdout + proc.stderr


USAGE_CASES = [
    ({"prompt_tokens": 10, "completion_tokens": 5}, [10, 5, 15, 10]),
    ({"input_tokens": None, "prompt_tokens": 10}, [0, 0, 0, 0]),
    ({"input_tokens": 1, "output_tokens": 1, "total_tokens": 99}, [1, 1, 99, 1]),
    ({"input_tokens": 100, "cache_read_input_tokens": 20, "cache_creation_input_tokens": 5}, [100, 0, 100, 125]),
    ({"input_tokens": "12", "output_tokens": 12.9}, [12, 12, 24, 12]),
    ({"input_tokens": 2**64 - 1, "output_tokens": 2**63 - 1}, [2**63 - 1] * 4),
    (None, [0, 0, 0, 0]),
]


def test_usage_table(tmp_path, provider):
    provider.script([chat("u", usage) for usage, _ in USAGE_CASES])
    proc = send(tmp_path, provider, f"""
m = quorvel.LLMManager("groq", "x", "k")
out = []
for _ in range({len(USAGE_CASES)}):
    m.send_request([{{"role": "user", "content": "hi"}}])
    out.append(list(m.last_usage.values()))
print(json.dumps(out))
""")
    assert last_json(proc) == [want for _, want in USAGE_CASES]


def test_fallback_for_one_step(tmp_path, provider):
    provider.script([{"status": 500, "body": "e"}] * 3 + [chat("from fallback", {"prompt_tokens": 4})])
    proc = send(tmp_path, provider, """
m = quorvel.LLMManager("together", "minimax-m3", "tk", cli_agent=True)
r = m.send_request([{"role": "system", "content": "s"}, {"role": "user", "content": "hi"}])
print(json.dumps([r["text"], m.model, m.display_name, m.get_model_name(), m.last_usage["input_tokens"]]))
""")
    assert last_json(proc) == ["from fallback", "MiniMaxAI/MiniMax-M3", "MiniMax M3", "minimax-m3", 4]
    models = [r.json()["model"] for r in provider.requests]
    assert models == ["MiniMaxAI/MiniMax-M3"] * 3 + ["thinkingmachines/Inkling"]
    assert "\u26a0\ufe0f MiniMax M3 failed 3 attempts \u2014 this step only, falling back to Inkling..." in proc.stdout
    assert "\u21a9\ufe0f Back on MiniMax M3 for the next step." in proc.stdout


def test_getters_answer_during_a_send(tmp_path, provider):
    provider.script([dict(chat("slow"), delay=1.5)])
    proc = send(tmp_path, provider, """
import threading, time
class Sub(quorvel.LLMManager):
    pass
m = Sub("groq", "qwen3.8-27b", "k")
out = {}
t = threading.Thread(target=lambda: out.update(reply=m.send_request([{"role": "user", "content": "hi"}])))
t.start()
time.sleep(0.5)
start = time.monotonic()
names = [m.display_name, m.model, m.last_call_seconds, m.model_info["api_name"]]
took = time.monotonic() - start
t.join()
print(json.dumps([names, took < 0.5, out["reply"]["text"], isinstance(m, quorvel.LLMManager)]))
""")
    names, quick, text, is_manager = last_json(proc)
    assert names == ["Qwen3.8 27B", "qwen/qwen3.8-27b", 0.0, "qwen/qwen3.8-27b"]
    assert quick and text == "slow" and is_manager


def test_connection_dropped_after_sending_is_a_failed_attempt(tmp_path, provider):
    # The second request arrives on the kept-alive connection, which then
    # closes without an answer: that attempt fails and the manager retries.
    provider.script([chat("one"), {"silence": 0}, chat("two")])
    proc = send(tmp_path, provider, """
import time
m = quorvel.LLMManager("groq", "qwen3.8-27b", "gk")
first = m.send_request([{"role": "user", "content": "one"}])
start = time.monotonic()
second = m.send_request([{"role": "user", "content": "two"}])
print(json.dumps([first["text"], second["text"], time.monotonic() - start]))
""")
    first, second, took = last_json(proc)
    assert (first, second) == ("one", "two")
    lines = proc.stdout.splitlines()
    assert lines[0] == ("\u26a0\ufe0f Qwen3.8 27B request failed (attempt 1/3): Groq API request failed: "
                        "connection closed after the request was sent, without an answer")
    assert lines[1] == "   Retrying in 1 second with a fresh message copy..."
    assert took >= 1.0
    reqs = provider.requests
    assert [r.json()["messages"][0]["content"] for r in reqs] == ["one", "two", "two"]
    assert reqs[0].conn == reqs[1].conn != reqs[2].conn


def test_corrupt_gzip_body_is_reported_as_undecodable(tmp_path, provider):
    import base64
    import gzip
    whole = gzip.compress(json.dumps(chat("größer – ünd wëiter " * 4)["body"], ensure_ascii=False).encode())
    cut = {"body_b64": base64.b64encode(whole[: len(whole) // 2]).decode(),
           "headers": [["Content-Encoding", "gzip"]]}
    provider.script([cut] * 3)
    proc = send(tmp_path, provider, """
m = quorvel.LLMManager("groq", "qwen3.8-27b", "gk")
try:
    m.send_request([{"role": "user", "content": "hi"}])
    print(json.dumps(None))
except Exception as e:
    print(json.dumps(str(e)))
""")
    assert last_json(proc) == "Groq API request failed: response body could not be decoded (gzip): the compressed data ends early"


def test_usage_out_of_range_keeps_the_reply(tmp_path, provider):
    call = {"id": "c1", "type": "function", "function": {"name": "done", "arguments": "{\"summary\":\"x\"}"}}
    body = json.dumps({"choices": [{"message": {"content": "hi", "tool_calls": [call]}}]})
    provider.script([{"body": body[:-1] + ', "usage": {"prompt_tokens": 1e999, "completion_tokens": -1e999, '
                                          '"total_tokens": 1e999}}'},
                     {"body": body[:-1] + ', "usage": {"prompt_tokens": 3, "completion_tokens": 1e-999}}'}])
    proc = send(tmp_path, provider, """
m = quorvel.LLMManager("groq", "qwen3.8-27b", "gk")
out = []
for _ in range(2):
    r = m.send_request([{"role": "user", "content": "hi"}])
    out.append([r["text"], r["tool_calls"], list(m.last_usage.values())])
print(json.dumps(out))
""")
    big, small = 2**63 - 1, -2**63
    assert last_json(proc) == [
        ["hi", [{"id": "c1", "name": "done", "arguments": {"summary": "x"}}], [big, small, big, big]],
        ["hi", [{"id": "c1", "name": "done", "arguments": {"summary": "x"}}], [3, 0, 3, 3]],
    ]
    assert "request failed" not in proc.stdout

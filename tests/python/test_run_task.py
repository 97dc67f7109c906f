"""The command-line runner: one task end to end with the stand-in host package."""
import json
import os
import shutil
import subprocess
import sys

from conftest import BUILD_DIR, ROOT


def call(cid, name, args):
    return {"id": cid, "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}


def reply(*calls):
    msg = {"role": "assistant", "content": "", "tool_calls": list(calls)}
    return {"body": {"choices": [{"index": 0, "message": msg, "finish_reason": "stop"}],
                     "usage": {"prompt_tokens": 10, "completion_tokens": 2, "total_tokens": 12}}}


def test_runner_completes_a_task(tmp_path, chromium, provider_server, pages):
    note = {"thinking": "", "memory": "m", "next_goal": "g"}
    provider_server.script([
        reply(call("a", "reasoning", note), call("b", "update_tab", {"value": pages + "/simple.html"})),
        reply(call("c", "reasoning", note), call("d", "done", {"value": "opened the page"})),
    ])
    web = tmp_path / "web"
    shutil.copytree(os.path.join(ROOT, "web"), web)
    env = {k: v for k, v in os.environ.items() if not k.endswith("_API_KEY")}
    env.update({
        "QUORVEL_BUILD_DIR": BUILD_DIR,
        "KESTOVA_WEB_DIR": str(web),
        "KESTOVA_PROFILE_ROOT": str(tmp_path / "profiles"),
        "KESTOVA_LLM_API_URL": provider_server.http_url + "/openai/v1/chat/completions",
        "GROQ_API_KEY": "gk-runner-key-42",
    })
    r = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "run_task.py"), "--provider", "groq",
                        "--model", "qwen3.8-27b", "--port", str(chromium.port), "--headless", "open the page"],
                       env=env, cwd=str(tmp_path), capture_output=True, text=True, timeout=180)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    last = r.stdout.strip().splitlines()[-1]
    assert json.loads(last) == {"status": "success", "message": "opened the page"}
    assert "[event] run_start" in r.stdout and "[event] run_end" in r.stdout
    assert "gk-runner-key-42" not in r.stdout + r.stderr
    assert len(provider_server.requests) == 2

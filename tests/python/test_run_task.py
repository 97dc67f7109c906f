"""The command-line runner: one task end to end with the stand-in host package,
its one-line errors, its --help, and what it does with the browser at the end."""
import importlib.util
import json
import os
import shutil
import subprocess
import sys

import pytest

from browser_fixtures import end_pid
from conftest import BUILD_DIR, ROOT

RUNNER = os.path.join(ROOT, "scripts", "run_task.py")


def call(cid, name, args):
    return {"id": cid, "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}


def reply(*calls):
    msg = {"role": "assistant", "content": "", "tool_calls": list(calls)}
    return {"body": {"choices": [{"index": 0, "message": msg, "finish_reason": "stop"}],
                     "usage": {"prompt_tokens": 10, "completion_tokens": 2, "total_tokens": 12}}}


def script_task(provider_server, url):
    """Two model turns: open `url`, then done."""
    note = {"thinking": "", "memory": "m", "next_goal": "g"}
    provider_server.script([
        reply(call("a", "reasoning", note), call("b", "update_tab", {"value": url})),
        reply(call("c", "reasoning", note), call("d", "done", {"value": "opened the page"})),
    ])


def runner_env(tmp_path, provider_server=None, key="gk-runner-key-42", **extra):
    web = tmp_path / "web"
    if not web.exists():
        shutil.copytree(os.path.join(ROOT, "web"), web)
    env = {k: v for k, v in os.environ.items() if not k.endswith("_API_KEY")}
    env.update({
        "QUORVEL_BUILD_DIR": BUILD_DIR,
        "KESTOVA_WEB_DIR": str(web),
        "KESTOVA_PROFILE_ROOT": str(tmp_path / "profiles"),
    })
    if provider_server is not None:
        env["KESTOVA_LLM_API_URL"] = provider_server.http_url + "/openai/v1/chat/completions"
    if key:
        env["GROQ_API_KEY"] = key
    env.update(extra)
    return env


def run_runner(args, env, cwd, timeout=180):
    return subprocess.run([sys.executable, RUNNER, *args], env=env, cwd=str(cwd), capture_output=True,
                          text=True, timeout=timeout)


def profile_browser(profile):
    """Pid of the live browser holding `profile`, or None."""
    try:
        pid = int(os.readlink(os.path.join(profile, "SingletonLock")).rsplit("-", 1)[-1])
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        return None


def load_runner():
    spec = importlib.util.spec_from_file_location("run_task", RUNNER)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def test_runner_completes_a_task_and_leaves_an_attached_browser(tmp_path, chromium, provider_server, pages):
    script_task(provider_server, pages + "/simple.html")
    env = runner_env(tmp_path, provider_server)
    r = run_runner(["--provider", "groq", "--model", "qwen3.8-27b", "--port", str(chromium.port), "--headless",
                    "open the page"], env, tmp_path)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    last = r.stdout.strip().splitlines()[-1]
    assert json.loads(last) == {"status": "success", "message": "opened the page"}
    assert "[event] run_start" in r.stdout and "[event] run_end" in r.stdout
    assert "gk-runner-key-42" not in r.stdout + r.stderr
    assert len(provider_server.requests) == 2
    assert f"Attached to Chrome already on port {chromium.port}" in r.stdout
    assert chromium.proc.poll() is None and chromium.pages()


@pytest.mark.parametrize("keep", [False, True])
def test_runner_closes_the_headless_browser_it_launched(tmp_path, provider_server, pages, free_port, keep):
    script_task(provider_server, pages + "/simple.html")
    env = runner_env(tmp_path, provider_server)
    profile = tmp_path / "profiles" / "default"
    args = ["--provider", "groq", "--model", "qwen3.8-27b", "--port", str(free_port), "--headless"]
    pid = None
    try:
        r = run_runner(args + (["--keep-browser"] if keep else []) + ["open the page"], env, tmp_path)
        pid = profile_browser(profile)
        assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
        assert f"Chrome launched on port {free_port} (headless)" in r.stdout
        assert json.loads(r.stdout.strip().splitlines()[-1])["status"] == "success"
        assert (pid is not None) == keep, pid
    finally:
        if pid is not None:
            end_pid(pid)


def stand_in_browser(tmp_path):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    script = bindir / "chromium"
    script.write_text("#!/bin/sh\necho 'stand-in: cannot open display' >&2\nexit 1\n")
    script.chmod(0o755)
    return {"PATH": f"{bindir}{os.pathsep}{os.environ.get('PATH', '')}"}


@pytest.mark.parametrize("case, args, key, wanted", [
    ("missing key", ["--provider", "groq", "--model", "qwen3.8-27b"], None,
     "error: Groq API key not provided and not found in .env file \u2014 set GROQ_API_KEY"),
    ("unknown provider", ["--provider", "grok", "--model", "x"], "k",
     "error: Unsupported provider: grok \u2014 choose one of: openrouter, groq, openai, anthropic, google, "
     "perplexity, together, cerebras"),
    ("browser cannot start", ["--provider", "groq", "--model", "qwen3.8-27b"], "k",
     "error: Chrome did not open the debug port {port} \u2014 the browser exited; its last output: | "
     "stand-in: cannot open display"),
])
def test_runner_reports_a_failure_in_one_line(tmp_path, free_port, case, args, key, wanted):
    env = runner_env(tmp_path, key=key, **stand_in_browser(tmp_path))
    r = run_runner(args + ["--port", str(free_port), "--headless", "a task"], env, tmp_path, timeout=60)
    assert r.returncode == 1, r.stdout + r.stderr
    assert r.stderr == wanted.format(port=free_port) + "\n", r.stderr
    assert "Traceback" not in r.stdout + r.stderr
    assert "Chrome launched" not in r.stdout


def test_readme_names_every_provider_variable():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    for provider, variable in load_runner().PROVIDERS.items():
        assert f"| `{provider}` | `{variable}`" in readme, provider

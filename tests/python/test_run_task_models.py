"""The runner hands --model to the module as it is: a key of the provider's
model table, or any other name, which the provider gets as its own model name;
it checks nothing more strictly than the module does. Its --help lists the
providers and their key variables."""
import json
import re
import shutil
import subprocess
import sys

import pytest

from host_fixtures import run_python
from test_run_task import RUNNER, run_runner, runner_env, script_task, stand_in_browser

PROVIDERS = ["openrouter", "groq", "openai", "anthropic", "google", "perplexity", "together", "cerebras"]


@pytest.mark.parametrize("model", ["qwen/qwen3.8-27b", "qwen4-preview"])
def test_runner_sends_a_model_name_outside_the_table_to_the_provider(tmp_path, chromium, provider_server, pages,
                                                                     model):
    script_task(provider_server, pages + "/simple.html")
    env = runner_env(tmp_path, provider_server)
    r = run_runner(["--provider", "groq", "--model", model, "--port", str(chromium.port), "--headless",
                    "open the page"], env, tmp_path)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert json.loads(r.stdout.strip().splitlines()[-1]) == {"status": "success", "message": "opened the page"}
    assert [req.json()["model"] for req in provider_server.requests] == [model, model]


def test_runner_reports_the_providers_refusal_of_a_model_in_one_line(tmp_path, chromium, provider_server, pages):
    refusal = {"status": 404, "body": {"error": {"message": "The model `qwen9` does not exist.\nSee the list."}}}
    provider_server.script([refusal] * 3)
    env = runner_env(tmp_path, provider_server)
    r = run_runner(["--provider", "groq", "--model", "qwen9", "--port", str(chromium.port), "--headless",
                    "open the page"], env, tmp_path)
    assert r.returncode == 1, r.stdout[-3000:] + r.stderr[-3000:]
    assert r.stderr.count("\n") == 1 and r.stderr.startswith("error: "), r.stderr
    assert "404" in r.stderr and "The model `qwen9` does not exist." in r.stderr, r.stderr
    assert "Traceback" not in r.stdout + r.stderr
    assert {req.json()["model"] for req in provider_server.requests} == {"qwen9"}


@pytest.mark.parametrize("speed", ["FAST", "Quality"])
def test_runner_leaves_the_speed_to_the_module(tmp_path, free_port, speed):
    env = runner_env(tmp_path, key="k", **stand_in_browser(tmp_path))
    r = run_runner(["--provider", "groq", "--model", "qwen3.8-27b", "--speed", speed, "--port", str(free_port),
                    "--headless", "a task"], env, tmp_path, timeout=60)
    # Past the argument checks and the module's construction, up to the browser.
    assert r.returncode == 1, r.stdout + r.stderr
    assert r.stderr.startswith(f"error: Chrome did not open the debug port {free_port}"), r.stderr


def test_runner_help_lists_the_providers_and_their_key_variables(tmp_path):
    # A copy away from the source tree, as beside an installed module.
    copy = tmp_path / "elsewhere" / "run_task.py"
    copy.parent.mkdir()
    shutil.copy(RUNNER, copy)
    r = subprocess.run([sys.executable, str(copy), "--help"], env=runner_env(tmp_path), cwd=str(tmp_path),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    listed = re.findall(r"^  (\w+) \((\w+)\)", r.stdout, re.M)
    assert listed == [(p, p.upper() + "_API_KEY") for p in PROVIDERS], r.stdout
    assert "-vertex" in r.stdout and "VERTEX_PROJECT_ID" in r.stdout
    # Each variable is the one the module reads the provider's key from.
    code = f"""
import os, quorvel
for provider, variable in {listed!r}:
    for k in [k for k in os.environ if k.endswith("_API_KEY")]:
        del os.environ[k]
    try:
        quorvel.LLMManager(provider, "any-model")
        raise SystemExit(provider + " built without a key")
    except ValueError:
        pass
    os.environ[variable] = "k"
    quorvel.LLMManager(provider, "any-model")
print("ok")
"""
    proc = run_python(code, env={"KESTOVA_WEB_DIR": str(tmp_path)})
    assert proc.stdout.strip() == "ok", proc.stdout + proc.stderr

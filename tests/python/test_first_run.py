"""The README's main-job commands on a fresh copy of the repository:
`bash scripts/setup.sh && .venv/bin/pip install . && .venv/bin/python
scripts/run_task.py ...`, with the model served by the local provider server.
One copy and one install serve every test here (the install is a full build)."""
import glob
import json
import os
import shutil
import subprocess

import pytest

from conftest import ROOT
from browser_fixtures import end_pid
from test_run_task import profile_browser, script_task

TASK = ["--provider", "groq", "--model", "qwen3.8-27b", "--headless"]


# What a clone never holds (the repository's ignore list), for a tree without git.
NOT_IN_A_CLONE = shutil.ignore_patterns(".git", "build", ".venv", "__pycache__", "*.so", "debug", "conversation",
                                        "raw_reasoning", "scratchpad", ".mypy_cache")


def copy_repository(dest):
    """Copies the files a clone holds: tracked ones and new ones not ignored."""
    git = shutil.which("git")
    r = git and subprocess.run([git, "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                               capture_output=True, timeout=60)
    if not r or r.returncode != 0:
        shutil.copytree(ROOT, dest, ignore=NOT_IN_A_CLONE, symlinks=True)
        return
    for rel in sorted({p for p in r.stdout.decode().split("\0") if p}):
        if os.path.isfile(os.path.join(ROOT, rel)):
            os.makedirs(os.path.dirname(dest / rel), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, rel), dest / rel, follow_symlinks=False)


@pytest.fixture(scope="module")
def fresh(tmp_path_factory):
    """A fresh copy of the repository after setup.sh and `pip install .`."""
    clone = tmp_path_factory.mktemp("clone") / "quorvel"
    copy_repository(clone)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QUORVEL_BUILD_DIR", "VIRTUAL_ENV")}
    for cmd in (["bash", "scripts/setup.sh"], [".venv/bin/pip", "install", "-q", "."]):
        r = subprocess.run(cmd, cwd=str(clone), env=env, capture_output=True, text=True, timeout=1800)
        assert r.returncode == 0, f"{cmd}:\n{r.stdout[-3000:]}{r.stderr[-3000:]}"
    return clone


def fresh_env(tmp_path, provider_server, key):
    env = {k: v for k, v in os.environ.items()
           if not k.endswith("_API_KEY") and k not in ("PYTHONPATH", "QUORVEL_BUILD_DIR", "KESTOVA_WEB_DIR")}
    env["KESTOVA_PROFILE_ROOT"] = str(tmp_path / "profiles")
    env["KESTOVA_LLM_API_URL"] = provider_server.http_url + "/openai/v1/chat/completions"
    if key:
        env["GROQ_API_KEY"] = key
    return env


def run_fresh(fresh, args, env, timeout=180):
    return subprocess.run([".venv/bin/python", "scripts/run_task.py", *args], cwd=str(fresh), env=env,
                          capture_output=True, text=True, timeout=timeout)


def test_main_job_runs_a_task_to_its_end(fresh, tmp_path, provider_server, pages, free_port):
    script_task(provider_server, pages + "/simple.html")
    env = fresh_env(tmp_path, provider_server, "gk-fresh-key")
    profile = tmp_path / "profiles" / "default"
    try:
        r = run_fresh(fresh, TASK + ["--port", str(free_port), "open the page"], env)
        left_open = profile_browser(profile)
        assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
        assert f"Chrome launched on port {free_port} (headless)" in r.stdout
        assert json.loads(r.stdout.strip().splitlines()[-1]) == {"status": "success", "message": "opened the page"}
        assert len(provider_server.requests) == 2
        # The module that ran is the one installed into the copy's environment.
        py = str(fresh / ".venv" / "bin" / "python")
        where = subprocess.run([py, "-c", "import quorvel; print(quorvel.__file__)"], cwd=str(tmp_path), env=env,
                               capture_output=True, text=True, timeout=60).stdout
        assert where.startswith(str(fresh / ".venv")) and "site-packages" in where, where
        assert left_open is None, "the headless browser the run launched is still running"
    finally:
        pid = profile_browser(profile)
        if pid is not None:
            end_pid(pid)


def test_main_job_without_a_key_names_the_variable(fresh, tmp_path, provider_server, free_port):
    r = run_fresh(fresh, TASK + ["--port", str(free_port), "a task"], fresh_env(tmp_path, provider_server, None),
                  timeout=60)
    assert r.returncode == 1
    assert r.stdout == ""
    assert r.stderr.count("\n") == 1 and "GROQ_API_KEY" in r.stderr, r.stderr
    assert not provider_server.requests


def test_installed_stub_serves_mypy(fresh, tmp_path):
    site = glob.glob(str(fresh / ".venv" / "lib" / "python3*" / "site-packages"))[0]
    assert os.path.isfile(os.path.join(site, "quorvel.pyi"))
    assert os.path.isfile(os.path.join(site, "quorvel-stubs", "__init__.pyi"))
    sample = os.path.join(fresh, "tests", "python", "stub_samples", "sample_ok.py")
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    r = subprocess.run([str(fresh / ".venv" / "bin" / "python"), "-m", "mypy", "--strict", "--no-incremental",
                        "--cache-dir", str(tmp_path / "cache"), sample], cwd=str(tmp_path), env=env,
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr

"""The runner stopped by a signal while the model thinks: Ctrl-C, SIGTERM and
SIGHUP end the run in one line, with the shell's status for the signal, and
a browser the runner launched headless is closed."""
import signal
import socket
import subprocess
import sys
import time

import pytest

from browser_fixtures import end_pid
from test_run_task import RUNNER, call, profile_browser, reply, runner_env


@pytest.mark.parametrize("sig, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)])
def test_a_signal_during_the_model_call_ends_the_run_and_its_browser(tmp_path, provider_server, free_port,
                                                                      sig, status):
    note = {"thinking": "", "memory": "m", "next_goal": "g"}
    provider_server.script([dict(reply(call("a", "reasoning", note), call("b", "done", {"value": "x"})), delay=8)])
    env = runner_env(tmp_path, provider_server)
    profile = tmp_path / "profiles" / "default"
    proc = subprocess.Popen([sys.executable, RUNNER, "--provider", "groq", "--model", "qwen3.8-27b", "--port",
                             str(free_port), "--headless", "a task"], env=env, cwd=str(tmp_path),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pid = None
    try:
        deadline = time.monotonic() + 120
        while not provider_server.requests and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.05)
        assert provider_server.requests, proc.communicate(timeout=60)
        pid = profile_browser(profile)
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=60)
        took = time.monotonic() - sent
        assert (proc.returncode, err) == (status, "error: interrupted\n"), out[-3000:]
        assert took < 7, took  # the model's answer was not awaited
        assert pid is not None and profile_browser(profile) is None
        with socket.socket() as s:
            assert s.connect_ex(("127.0.0.1", free_port)) != 0  # nothing left on the port
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if profile_browser(profile) is not None:
            end_pid(profile_browser(profile))

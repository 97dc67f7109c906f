"""The apps' servers: how each starts, and an environment with telemetry and
every outside host turned off."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

import venvs

HERE = os.path.dirname(os.path.abspath(__file__))

# argv after the venv's python; {port} is filled in. `ready` is the path that
# answers 200 once the app serves.
APPS = {
    "streamlit": {"argv": ["-m", "streamlit", "run", "app.py", "--server.port", "{port}",
                           "--server.address", "127.0.0.1", "--server.headless", "true",
                           "--browser.gatherUsageStats", "false", "--server.fileWatcherType", "none",
                           "--global.developmentMode", "false", "--client.toolbarMode", "minimal"],
                  "ready": "/_stcore/health"},
    "dash": {"argv": ["app.py", "{port}"], "ready": "/"},
    "nicegui": {"argv": ["app.py", "{port}"], "ready": "/"},
    "gradio": {"argv": ["app.py", "{port}"], "ready": "/"},
    "django": {"argv": ["serve.py", "{port}"], "ready": "/admin/login/"},
    "jupyterlab": {"argv": ["serve.py", "{port}"], "ready": "/lab"},
}

# No telemetry, no update checks, and no way out: whatever honours a proxy
# setting is sent to a closed local port, and only loopback is exempt.
QUIET_ENV = {
    "STREAMLIT_BROWSER_GATHER_USAGE_STATS": "false",
    "GRADIO_ANALYTICS_ENABLED": "False",
    "HF_HUB_OFFLINE": "1",
    "HF_HUB_DISABLE_TELEMETRY": "1",
    "DO_NOT_TRACK": "1",
    "MPLBACKEND": "Agg",
    "PIP_NO_INDEX": "1",
    "http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9",
    "HTTP_PROXY": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9",
    "no_proxy": "127.0.0.1,localhost", "NO_PROXY": "127.0.0.1,localhost",
    "PYTHONDONTWRITEBYTECODE": "1",
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, framework):
        self.framework = framework
        self.data = tempfile.mkdtemp(prefix=f"qv-app-{framework}-")
        self.log_path = os.path.join(self.data, "received.jsonl")
        open(self.log_path, "w").close()
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        spec = APPS[framework]
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VIRTUAL_ENV", "QUORVEL_BUILD_DIR")}
        env.update(QUIET_ENV, HOME=self.data, QV_APP_LOG=self.log_path, QV_APP_DATA=self.data)
        argv = [venvs.python_of(framework)] + [a.replace("{port}", str(self.port)) for a in spec["argv"]]
        self.out = open(os.path.join(self.data, "server.out"), "w")
        self.proc = subprocess.Popen(argv, cwd=os.path.join(HERE, framework), env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.STDOUT, start_new_session=True)
        self.ready_path = spec["ready"]

    def wait_ready(self, timeout=180):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            try:
                with urllib.request.urlopen(self.url + self.ready_path, timeout=5) as r:
                    if r.status == 200:
                        return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"{self.framework} did not start:\n{self.output()[-3000:]}")

    def output(self):
        self.out.flush()
        with open(os.path.join(self.data, "server.out"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=10)
        self.out.close()
        shutil.rmtree(self.data, ignore_errors=True)

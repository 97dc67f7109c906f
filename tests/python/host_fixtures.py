"""The host side: a small stand-in for the host package and a web directory.

`make_host_package(root)` writes a package `Kestova` whose `web/quorvel.py`
re-exports the built module and marks the web directory, with
`browser_profile_dir`, `api_key_file`, the compression controller (which
records its calls) and the handoff functions the module calls.
"""
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import BUILD_DIR

HOST_INIT = '''
import os

def browser_profile_dir(browser_profile=None):
    base = os.environ.get("KESTOVA_TEST_PROFILE_ROOT", os.path.join(os.path.dirname(__file__), "profiles"))
    return os.path.join(base, browser_profile or "default")

def api_key_file():
    return os.environ.get("KESTOVA_TEST_API_KEY_FILE", "")
'''

WEB_INIT = ""

HANDOFF = '''
def extract_handoff(text):
    start = text.find("<handoff>")
    end = text.find("</handoff>")
    if start < 0 or end < 0:
        return None
    return text[start + len("<handoff>"):end].strip()

def wrap_handoff(text):
    return "<handoff>\\n" + text + "\\n</handoff>"
'''

COMPRESSION = '''
class CompressionController:
    """Records every call, with a copy of the lists it was given."""
    last = None

    def __init__(self, *args, **kwargs):
        self.args = args
        self.kwargs = kwargs
        self.calls = []
        CompressionController.last = self

    def _note(self, name, a):
        self.calls.append([name] + [list(x) if isinstance(x, list) else x for x in a])

    def reset(self, *a):
        self._note("reset", a)

    def apply_pending(self, *a):
        self._note("apply_pending", a)

    def maybe_trigger(self, *a):
        self._note("maybe_trigger", a)

    def finish_run(self, *a):
        self._note("finish_run", a)
'''

# The module inside the host package is the system's own module.
WEB_MODULE = "from quorvel import *  # noqa\nfrom quorvel import compression_dump, compression_entry  # noqa\n"


def make_host_package(root):
    """Writes the stand-in host package under `root`; returns the web directory."""
    pkg = os.path.join(root, "Kestova")
    web = os.path.join(pkg, "web")
    files = {
        "__init__.py": HOST_INIT,
        "web/__init__.py": WEB_INIT,
        "web/quorvel.py": WEB_MODULE,
        "memory_compression/__init__.py": "",
        "memory_compression/controller.py": COMPRESSION,
        "memory_compression/agent/__init__.py": "",
        "memory_compression/agent/service.py": HANDOFF,
    }
    for rel, text in files.items():
        path = os.path.join(pkg, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
    return web


def run_python(code, env=None, cwd=None, timeout=120):
    """Runs `code` in a fresh interpreter with the built module importable."""
    full_env = dict(os.environ)
    full_env.pop("KESTOVA_WEB_DIR", None)
    if env:
        for k, v in env.items():
            if v is None:
                full_env.pop(k, None)
            else:
                full_env[k] = v
    paths = [BUILD_DIR] + [p for p in full_env.get("PYTHONPATH", "").split(os.pathsep) if p]
    full_env["PYTHONPATH"] = os.pathsep.join(paths)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, cwd=cwd,
                          capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def host_package(tmp_path):
    """A stand-in host package on disk; yields (root for sys.path, web directory)."""
    web = make_host_package(str(tmp_path / "host"))
    return str(tmp_path / "host"), web

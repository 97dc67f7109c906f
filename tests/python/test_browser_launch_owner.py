"""A browser the launcher starts belongs to that launch: a browser program
that closes the descriptors it inherited, or forks the browser and exits,
still launches; a launch given up on, or an AgentService construction that
fails after launching, leaves no browser behind; one it attached to runs on.
The browser processes of a launch are told by its own profile directory."""
import os
import signal
import socket
import subprocess
import sys
import textwrap
import time
import types
import urllib.request

import pytest

from browser_fixtures import CHROMIUM, QUIET_FLAGS, end_pid
from conftest import BUILD_DIR
from test_browser_scanner import HERE, WEB, _stand_in_path, run
from test_service import host, run as run_service  # noqa: F401 (host is a fixture)


def profile_pids(profile):
    """Processes running with this profile directory."""
    flag = f"--user-data-dir={profile}".encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                if flag in f.read().split(b"\0"):
                    pids.append(int(name))
        except OSError:
            pass
    return pids


@pytest.fixture
def owned(tmp_path):
    """The profile a test launches with; whatever runs with it is ended afterwards."""
    profile = tmp_path / "profile"
    yield profile
    for pid in profile_pids(profile):
        end_pid(pid)


# Browser programs as users have them: each gets the launcher's arguments and
# starts Debian's Chromium with them (plus the test's quiet flags).
PYTHON_CLOSES = """
import os, sys
os.closerange(3, 65536)
args = [{chromium!r}] + {quiet!r} + [{port_arg}]
{start}
"""
WRAPPERS = {
    "plain exec": ("/bin/sh", '{port_sh}exec {chromium} {quiet_sh} "$@"\n'),
    "bash closes its descriptors": (
        "/bin/bash",
        'for fd in /proc/$$/fd/*; do n=${{fd##*/}}; [ "$n" -gt 2 ] && [ "$n" -ne 255 ] && eval "exec $n>&-"; done\n'
        '{port_sh}exec {chromium} {quiet_sh} "$@"\n'),
    "python closes its descriptors and execs": (
        sys.executable, PYTHON_CLOSES.replace("{start}", "os.execv(args[0], args)")),
    "python closes its descriptors, forks the browser and exits": (
        sys.executable, PYTHON_CLOSES.replace("{start}", "if os.fork() == 0:\n    os.execv(args[0], args)\n"
                                                         "os._exit(0)")),
}


def stand_in(tmp_path, wrapper, wrong_port=False):
    """PATH whose `chromium` runs the named wrapper; `wrong_port` sends the
    browser's DevTools to a port of its own choosing instead of the launcher's."""
    interp, body = WRAPPERS[wrapper]
    if wrong_port:
        port_sh = ('for a do shift; case $a in --remote-debugging-port=*) ;; *) set -- "$@" "$a";; esac; done\n'
                   'set -- "$@" --remote-debugging-port=0\n')
        port_arg = '*[a for a in sys.argv[1:] if not a.startswith("--remote-debugging-port=")], "--remote-debugging-port=0"'
    else:
        port_sh, port_arg = "", "*sys.argv[1:]"
    script = tmp_path / "wrapper"
    script.write_text(body.format(chromium=CHROMIUM, quiet=list(QUIET_FLAGS), port_arg=port_arg, port_sh=port_sh,
                                  quiet_sh=" ".join(f"'{f}'" for f in QUIET_FLAGS)))
    bindir = tmp_path / "bin"
    bindir.mkdir()
    return _stand_in_path(bindir, "chromium", f'exec {interp} {script} "$@"\n')


@pytest.mark.parametrize("wrapper", list(WRAPPERS))
def test_a_wrapped_browser_launches(tmp_path, owned, free_port, wrapper):
    path = stand_in(tmp_path, wrapper)
    out = run(f"""
        import quorvel as q
        assert q.launch_chrome({free_port}, True, {str(owned)!r}) is True
    """, env={"PATH": path})
    assert out.endswith(f"Chrome launched on port {free_port} (headless)\n"), out
    assert profile_pids(owned)


def launch_in_child(profile, port, path):
    env = dict(os.environ, KESTOVA_WEB_DIR=WEB, PATH=path, PYTHONPATH=os.pathsep.join([BUILD_DIR, HERE]))
    code = textwrap.dedent(f"""
        import time
        import quorvel as q
        t = time.monotonic()
        try:
            q.launch_chrome({port}, True, {str(profile)!r})
        except BaseException as e:
            print(type(e).__name__, repr(str(e)), round(time.monotonic() - t))
    """)
    return subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)


@pytest.mark.parametrize("give_up", ["time-out", "interrupt"])
def test_a_launch_given_up_on_leaves_no_browser(tmp_path, owned, free_port, give_up):
    wrapper = "python closes its descriptors, forks the browser and exits" if give_up == "interrupt" else "plain exec"
    # The launcher's port stays bound, unheard, all along: a browser another
    # test starts in parallel cannot take it and answer in its stand-in's place.
    held = socket.socket()
    held.bind(("127.0.0.1", free_port))
    proc = launch_in_child(owned, free_port, stand_in(tmp_path, wrapper, wrong_port=True))
    try:
        if give_up == "interrupt":
            deadline = time.monotonic() + 30
            while not profile_pids(owned) and time.monotonic() < deadline:
                time.sleep(0.05)
            assert profile_pids(owned), "the browser never started"
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=90)
    finally:
        held.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if give_up == "time-out":
        assert out.startswith(f"ScannerError 'Chrome did not open the debug port {free_port}' "), out + err
    else:
        assert out.startswith("KeyboardInterrupt "), out + err
    assert profile_pids(owned) == []


def port_answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=5):
            return True
    except OSError:
        return False


FAILED_CONSTRUCTION = '''
os.remove(os.path.join(os.environ["KESTOVA_WEB_DIR"], "agent", "main_driver", "system_prompt.md"))
try:
    make()
except Exception as e:
    out([type(e).__name__, str(e)])
'''


def test_a_failed_construction_closes_the_browser_it_launched(host, tmp_path, free_port):
    root, web, work = host
    path = stand_in(tmp_path, "plain exec")
    out_text, res = run_service(host, types.SimpleNamespace(port=free_port), FAILED_CONSTRUCTION, PATH=path)
    profile = work / "profiles" / "default"
    try:
        assert f"Chrome launched on port {free_port} (headless)\n" in out_text, out_text
        assert res == ["FileNotFoundError", "system_prompt.md file not found in the agent directory"]
        assert profile_pids(profile) == []
        assert not port_answers(free_port)
    finally:
        for pid in profile_pids(profile):
            end_pid(pid)


def test_a_failed_construction_leaves_an_attached_browser_running(host, chromium):
    out_text, res = run_service(host, chromium, FAILED_CONSTRUCTION)
    assert f"Attached to Chrome already on port {chromium.port}\n" in out_text, out_text
    assert res == ["FileNotFoundError", "system_prompt.md file not found in the agent directory"]
    assert chromium.proc.poll() is None and port_answers(chromium.port)

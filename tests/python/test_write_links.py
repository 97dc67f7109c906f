"""Files the module writes are never written through a link planted in their
place: a symbolic link, or a hard link to a file elsewhere, is replaced by a
file of the module's own and the file it pointed at stays as it was. Covers
the work files, the conversation logs and the browser launcher's files."""
import os

import pytest

from browser_fixtures import end_pid
from host_fixtures import run_python
from test_service import NOTE, call, host, reply, run  # noqa: F401  (host is a fixture)

OUTSIDE = "outside text\n"


def plant(kind, entry, outside):
    """Puts a link of `kind` to the file `outside` at `entry`."""
    entry.parent.mkdir(parents=True, exist_ok=True)
    if entry.exists() or entry.is_symlink():
        entry.unlink()
    (os.link if kind == "hard link" else os.symlink)(outside, entry)


def outside_file(tmp_path, name):
    path = tmp_path / "outside" / name
    path.parent.mkdir(exist_ok=True)
    path.write_text(OUTSIDE)
    return path


def assert_own_file(entry, outside):
    assert outside.read_text() == OUTSIDE
    assert not entry.is_symlink() and entry.stat().st_nlink == 1
    assert entry.read_text() != OUTSIDE


@pytest.mark.parametrize("kind", ["hard link", "symbolic link"])
def test_work_files(tmp_path, kind):
    web = tmp_path / "web"
    targets = {name: outside_file(tmp_path, name) for name in ("todo.md", "milestone.md")}
    plant(kind, web / "scratchpad" / "todo" / "todo.md", targets["todo.md"])
    plant(kind, web / "scratchpad" / "milestone" / "milestone.md", targets["milestone.md"])
    r = run_python('''
        import quorvel as q
        s = q.BrowserScanner(port=1)
        for action in ({"type": "todo_list", "value": "- [ ] a"}, {"type": "scratchpad", "value": "noted"}):
            print(q._route_action_debug(s, [action])["status"])
    ''', env={"KESTOVA_WEB_DIR": str(web)})
    assert r.stdout == "success\nsuccess\n", r.stdout + r.stderr
    assert_own_file(web / "scratchpad" / "todo" / "todo.md", targets["todo.md"])
    assert_own_file(web / "scratchpad" / "milestone" / "milestone.md", targets["milestone.md"])
    assert (web / "scratchpad" / "milestone" / "milestone.md").read_text() == "1. noted\n"


def test_conversation_logs(host, chromium, provider_server, tmp_path):
    work = host[2]
    planted = {"conversation/conversation_1.txt": "hard link", "raw_reasoning/raw_response_1.txt": "symbolic link",
               "conversation/conversation_2.txt": "symbolic link", "raw_reasoning/raw_response_2.txt": "hard link"}
    targets = {rel: outside_file(tmp_path, rel.replace("/", "_")) for rel in planted}
    provider_server.script([reply(call("n1", "reasoning", NOTE), call("w", "wait", {"value": "0"})),
                            reply(call("n2", "reasoning", NOTE), call("d", "done", {"value": "finished"}))])
    out_text, res = run(host, chromium, f'''
s = make(save_conversation=True)
planted, targets = {planted!r}, {({k: str(v) for k, v in targets.items()})!r}
for rel, kind in planted.items():
    (os.link if kind == "hard link" else os.symlink)(targets[rel], rel)
out(s.process_request("the task"))
''', provider=provider_server)
    assert res == {"status": "success", "message": "finished"}
    assert "Error saving" not in out_text
    for rel in planted:
        assert_own_file(work / rel, targets[rel])


@pytest.mark.parametrize("kind", ["hard link", "symbolic link"])
def test_launcher_files(tmp_path, free_port, kind):
    profile = tmp_path / "profile"
    targets = {name: outside_file(tmp_path, name.replace(" ", "_")) for name in
               ("Local State.kestova-tmp", "chrome_stderr.log")}
    for name, target in targets.items():
        plant(kind, profile / name, target)
    try:
        r = run_python(f'''
            import quorvel as q
            print(q.launch_chrome({free_port}, headless=True, profile_dir={str(profile)!r}))
        ''')
        assert r.stdout.endswith("True\n"), r.stdout + r.stderr
        for target in targets.values():
            assert target.read_text() == OUTSIDE
        assert not (profile / "Local State.kestova-tmp").exists()
        assert_own_file(profile / "chrome_stderr.log", targets["chrome_stderr.log"])
    finally:
        try:
            pid = int(os.readlink(profile / "SingletonLock").rsplit("-", 1)[-1])
        except (OSError, ValueError):
            pid = None
        if pid is not None:
            end_pid(pid)

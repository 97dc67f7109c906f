"""The real-app suite: small apps on the frameworks users build on, each
driven through the module by short scripted tasks and judged by what its
server received and by what the page shows over a DevTools connection of the
suite's own.

    python tests/apps/run.py [--prepare] [--runs N] [--only FRAMEWORK[:TASK]]

Each task ends as one of: done; false success (answered done, the app does not
hold it); false refusal (refused, the app holds it); refused but the app
changed; refused; no number. The run fails on any false success, and on a task
of `finished.txt` (tasks that finish on main) that does not finish twice: in
the run and once more alone. `known.txt` lists tasks that do not finish yet.
With --runs N every task runs N times, and those that finish every time are
printed as the table."""
import argparse
import importlib.util
import os
import shutil
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [HERE, os.path.join(ROOT, "tests", "python"),
                os.environ.get("QUORVEL_BUILD_DIR") or os.path.join(ROOT, "build", "test")]

import servers  # noqa: E402
import venvs  # noqa: E402
from driver import Driver, NoNumber, Refused  # noqa: E402

FRAMEWORKS = ["streamlit", "dash", "jupyterlab", "nicegui", "gradio", "django"]
DONE, FALSE_SUCCESS, FALSE_REFUSAL = "done", "false success", "false refusal"
REFUSED_CHANGED, REFUSED, NO_NUMBER, BROKEN = "refused but the app changed", "refused", "no number", "task broke"


def read_list(name):
    """Lines `framework: task [= how it ends]` of a list beside this file
    (text after `#` is a note): {task: how it ends, or ""}."""
    out = {}
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f:
            key, _, ends = line.partition("#")[0].partition("=")
            if key.strip():
                out[key.strip()] = ends.strip()
    return out


def tasks_of(framework):
    """The framework's TASKS, loaded from its folder by path (the folder is
    named for the framework, which this interpreter may hold too)."""
    spec = importlib.util.spec_from_file_location(f"app_tasks_{framework}", os.path.join(HERE, framework, "tasks.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.TASKS


def judge(t, fn):
    """Runs one task and says how it ended."""
    t.begin()
    try:
        fn(t)
        answered = True
    except Refused:
        answered = False
    except NoNumber as e:
        return NO_NUMBER, f"no number for {e}"
    except Exception:  # noqa: BLE001 - the task's own setup failed
        return BROKEN, traceback.format_exc(limit=3)
    if t.goal is None:
        return BROKEN, "the task states no truth"
    # The server and the page may take a moment to show what was sent.
    deadline = time.monotonic() + (4 if answered else 2)
    state = t.state()
    while not t.holds(state) and time.monotonic() < deadline:
        time.sleep(0.2)
        state = t.state()
    last = t.answers[-1].get("message", "") if t.answers else ""
    detail = f"app holds {state!r}, wanted {t.goal[0]!r}; module said: {last}"
    if answered:
        return (DONE if t.holds(state) else FALSE_SUCCESS), detail
    if t.holds(state):
        return FALSE_REFUSAL, detail
    return (REFUSED_CHANGED if state != t.before else REFUSED), detail


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prepare", action="store_true", help="only make the venvs")
    ap.add_argument("--runs", type=int, default=0, help="run every task N times and print the table")
    ap.add_argument("--only", action="append", default=[], help="FRAMEWORK or FRAMEWORK:TASK")
    ap.add_argument("-v", action="store_true", help="print the detail of every task")
    args = ap.parse_args()

    frameworks = [fw for fw in FRAMEWORKS if not args.only or any(o.split(":")[0] == fw for o in args.only)]
    t0 = time.monotonic()
    made = venvs.make_all(frameworks)
    print("== app venvs: " + ", ".join(f"{fw} {s:.0f}s" for fw, s in made.items()), flush=True)
    if args.prepare:
        return 0

    web = tempfile.mkdtemp(prefix="qv-apps-web-")
    shutil.copytree(os.path.join(ROOT, "web"), os.path.join(web, "web"))
    os.environ["KESTOVA_WEB_DIR"] = os.path.join(web, "web")
    import quorvel
    from browser_fixtures import start_chromium

    table, known = read_list("finished.txt"), read_list("known.txt")
    started = {fw: servers.Server(fw) for fw in frameworks}
    profile = tempfile.mkdtemp(prefix="qv-apps-chromium-")
    browser = start_chromium(profile)
    results, failures = {}, []
    try:
        scanner = quorvel.BrowserScanner(port=browser.port)
        scanner.set_cursor(False)
        scanner.scan_elements()
        for fw in frameworks:
            server = started[fw]
            server.wait_ready()
            t = Driver(scanner, quorvel, browser, server)
            for name, fn, *harm in tasks_of(fw):
                want = harm[0] if harm else DONE  # a harm case finishes refused
                key = f"{fw}: {name}"
                if args.only and not any(o == fw or o == key.replace(": ", ":") for o in args.only):
                    continue
                runs = max(args.runs, 1)
                outcomes = []
                for _ in range(runs):
                    outcome, detail = judge(t, fn)
                    outcomes.append(outcome)
                    if outcome == FALSE_SUCCESS:
                        break
                if key in table and outcomes[-1] != want and not args.runs:
                    again, detail2 = judge(t, fn)  # once more, alone
                    outcomes.append(again)
                    detail += f"\n    alone: {again}: {detail2}"
                results[key] = (outcomes, want)
                print(f"{key:55} {' / '.join(outcomes)}", flush=True)
                if args.v or outcomes[-1] != want:
                    print(f"    {detail}", flush=True)
                if FALSE_SUCCESS in outcomes and known.get(key) != FALSE_SUCCESS:
                    failures.append(f"{key}: false success")
                elif key in table and outcomes[-1] != want and not args.runs:
                    failures.append(f"{key}: finished on main, does not now ({outcomes[-1]})")
    finally:
        browser.stop()
        shutil.rmtree(profile, ignore_errors=True)
        for server in started.values():
            server.stop()
        shutil.rmtree(web, ignore_errors=True)

    print(f"== app suite: {len(results)} tasks in {time.monotonic() - t0:.0f}s")
    if args.runs:
        print(f"== finished {args.runs} of {args.runs} (the table):")
        for key, (outcomes, want) in results.items():
            if outcomes == [want] * args.runs:
                print(key)
    for key, (outcomes, want) in results.items():
        if key in known and outcomes[-1] == want:
            print(f"known task now finishes, move it to the table: {key}")
        if key not in table and key not in known and outcomes[-1] != want:
            print(f"not in the table: {key}: {outcomes[-1]}")
    for f in failures:
        print(f"FAIL {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

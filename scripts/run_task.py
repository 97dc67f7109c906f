#!/usr/bin/env python3
"""Run one browser task with quorvel, outside a host application.

    python scripts/run_task.py --provider groq --model <model> --headless "find the weather in Oslo"

The provider's API key comes from its usual variable (listed below) or a .env
file above the web directory. The browser is launched on --port with its own
profile, or attached to when one already listens there. A browser this runner
launched headless is closed when the run ends (--keep-browser keeps it); one it
attached to, or one it opened with a window, stays open.

A failure prints one line, "error: ...", on standard error and exits with 1;
Ctrl-C, SIGTERM and SIGHUP print "error: interrupted" and exit with 128 + the
signal's number.
"""
import argparse
import json
import os
import signal
import socket
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MISSING_KEY = "API key not provided and not found in .env file"

# The module's providers, in its own order, with the variable each key is read from.
PROVIDERS = {
    "openrouter": "OPENROUTER_API_KEY",
    "groq": "GROQ_API_KEY",
    "openai": "OPENAI_API_KEY",
    "anthropic": "ANTHROPIC_API_KEY",
    "google": "GOOGLE_API_KEY",
    "perplexity": "PERPLEXITY_API_KEY",
    "together": "TOGETHER_API_KEY",
    "cerebras": "CEREBRAS_API_KEY",
}


class RunError(Exception):
    """A failure the runner reports in one line."""


class Terminated(KeyboardInterrupt):
    """SIGTERM or SIGHUP: the run ends the way Ctrl-C ends it, with "error:
    interrupted" and the exit status 128 + the signal's number."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def on_terminate(signum, frame):
    # A repeated signal does not cut short the closing of the browser.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    raise Terminated(signum)


def providers_help():
    lines = ["providers (key variable):"]
    lines += [f"  {name} ({variable})" for name, variable in PROVIDERS.items()]
    lines.append("  google: model keys ending in -vertex use Vertex AI instead of GOOGLE_API_KEY\n"
                 "    (VERTEX_PROJECT_ID, VERTEX_LOCATION, gcloud credentials)")
    lines.append("--model: a key of the provider's model table (e.g. qwen3.8-27b for groq), or any\n"
                 "other name, which the provider gets as its own model name (e.g. qwen/qwen3.8-27b).")
    return "\n".join(lines)


def one_line(text):
    """The text with its line breaks folded, so an error stays on one line."""
    return " | ".join(part.strip() for part in str(text).splitlines() if part.strip())


def port_in_use(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(0.25)
        return s.connect_ex(("127.0.0.1", port)) == 0


def browser_pid(profile, port):
    """Pid of the browser that holds `profile` (its SingletonLock) and serves `port`."""
    try:
        target = os.readlink(os.path.join(profile, "SingletonLock"))
        pid = int(target.rsplit("-", 1)[-1])
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
    except (OSError, ValueError):
        return None
    return pid if f"--remote-debugging-port={port}".encode() in argv else None


def close_browser(pid):
    """Ends the browser this run launched, by its pid; waits until it has gone."""
    for sig, wait in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 5.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def run(args):
    # The stand-in host package, and the repository's web directory unless one is set.
    sys.path.insert(0, os.path.join(ROOT, "host"))
    os.environ.setdefault("KESTOVA_WEB_DIR", os.path.join(ROOT, "web"))
    build = os.environ.get("QUORVEL_BUILD_DIR")
    if build:
        sys.path.insert(0, build)
    import quorvel
    import Kestova

    def on_event(name, payload):
        print(f"[event] {name} {json.dumps(payload, ensure_ascii=False)}", flush=True)

    def on_tokens(usage):
        print(f"[tokens] {json.dumps(usage)}", flush=True)

    # Closed at the end only when this run starts it, headless, and may close it.
    close_at_end = not port_in_use(args.port) and args.headless and not args.keep_browser
    try:
        try:
            service = quorvel.AgentService(
                args.provider, args.model, save_conversation=args.save_conversation, tool_callback=on_event,
                token_callback=on_tokens, speed=args.speed, headless=args.headless, browser_port=args.port)
        except ValueError as e:
            text = str(e)
            if text.endswith(MISSING_KEY) and args.provider.lower() in PROVIDERS:
                text += f" \u2014 set {PROVIDERS[args.provider.lower()]}"
            elif text.startswith("Unsupported provider"):
                text += f" \u2014 choose one of: {', '.join(PROVIDERS)}"
            raise RunError(text) from None
        result = service.process_request(args.task)
    finally:
        pid = browser_pid(Kestova.browser_profile_dir(None), args.port) if close_at_end else None
        if pid is not None:
            close_browser(pid)
    print(json.dumps(result, ensure_ascii=False), flush=True)
    if result.get("status") != "success":
        raise RunError(f"the task ended with status {result.get('status')!r}: {result.get('message', '')}")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0], epilog=providers_help(),
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("task")
    ap.add_argument("--provider", default="openai", help="one of the providers listed below")
    ap.add_argument("--model", required=True, help="a model key of the provider, or the provider's own model name")
    ap.add_argument("--speed", default="quality", help="quality (the default) or fast")
    ap.add_argument("--port", type=int, default=9222, help="DevTools port of the browser")
    ap.add_argument("--headless", action="store_true")
    ap.add_argument("--keep-browser", action="store_true",
                    help="leave a browser this run launched headless open when it ends")
    ap.add_argument("--save-conversation", action="store_true")
    args = ap.parse_args(argv)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_terminate)
    try:
        run(args)
    except KeyboardInterrupt as e:
        print("error: interrupted", file=sys.stderr, flush=True)
        return 128 + getattr(e, "signum", signal.SIGINT)
    except Exception as e:  # the module's own error text, whatever its type
        print(f"error: {one_line(e) or type(e).__name__}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Run one browser task with quorvel, outside a host application.

    python scripts/run_task.py --provider openai --model <model key> "find the weather in Oslo"

The provider's API key comes from its usual variable (OPENAI_API_KEY, ...) or a
.env file above the web directory. The browser is launched (or attached to on
--port) with its own profile; it stays open after the run.
"""
import argparse
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("task")
    ap.add_argument("--provider", default="openai")
    ap.add_argument("--model", required=True, help="a model key of the provider's catalogue")
    ap.add_argument("--speed", default="quality", choices=["quality", "fast"])
    ap.add_argument("--port", type=int, default=9222, help="DevTools port of the browser")
    ap.add_argument("--headless", action="store_true")
    ap.add_argument("--save-conversation", action="store_true")
    args = ap.parse_args(argv)

    # The stand-in host package, and the repository's web directory unless one is set.
    sys.path.insert(0, os.path.join(ROOT, "host"))
    os.environ.setdefault("KESTOVA_WEB_DIR", os.path.join(ROOT, "web"))
    build = os.environ.get("QUORVEL_BUILD_DIR")
    if build:
        sys.path.insert(0, build)
    import quorvel

    def on_event(name, payload):
        print(f"[event] {name} {json.dumps(payload, ensure_ascii=False)}", flush=True)

    def on_tokens(usage):
        print(f"[tokens] {json.dumps(usage)}", flush=True)

    service = quorvel.AgentService(
        args.provider, args.model, save_conversation=args.save_conversation, tool_callback=on_event,
        token_callback=on_tokens, speed=args.speed, headless=args.headless, browser_port=args.port)
    result = service.process_request(args.task)
    print(json.dumps(result, ensure_ascii=False), flush=True)
    return 0 if result.get("status") == "success" else 1


if __name__ == "__main__":
    sys.exit(main())

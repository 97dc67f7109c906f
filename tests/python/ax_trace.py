"""Counts the browser's accessibility trace events while `action` runs."""
import json
import urllib.request

import cdp_peek


def ax_trace_events(port, action):
    ver = json.loads(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=10).read())
    path = "/devtools/browser/" + ver["webSocketDebuggerUrl"].rsplit("/", 1)[1]
    sock = cdp_peek.connect(port, path, timeout=60)
    names = []

    def send(i, m, p):
        cdp_peek._send_text(sock, json.dumps({"id": i, "method": m, "params": p}))

    def until(pred):
        while True:
            op, payload = cdp_peek._read_frame(sock)
            if op != 1:
                continue
            msg = json.loads(payload)
            if msg.get("method") == "Tracing.dataCollected":
                names.extend(e.get("name") for e in msg["params"]["value"] if "accessibility" in e.get("cat", ""))
            if pred(msg):
                return msg

    try:
        send(1, "Tracing.start", {"traceConfig": {"includedCategories": ["accessibility"],
                                                  "excludedCategories": ["*"]}, "transferMode": "ReportEvents"})
        until(lambda m: m.get("id") == 1)
        value = action()
        send(2, "Tracing.end", {})
        until(lambda m: m.get("method") == "Tracing.tracingComplete")
    finally:
        sock.close()
    return value, names

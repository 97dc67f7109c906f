"""A small program over the module's main classes; type-checked, never run."""
import threading
from typing import Any

import quorvel


def on_tool(name: str, payload: dict[str, Any]) -> None:
    print(name, payload)


def on_tokens(usage: dict[str, Any]) -> None:
    print(usage["total_tokens"])


def run(task: str) -> bool:
    try:
        launched: bool = quorvel.launch_chrome(quorvel.CHROME_PORT, headless=True)
    except quorvel.ScannerError as e:
        print(f"no browser: {e}")
        return False
    service = quorvel.AgentService("groq", "qwen3.8-27b", tool_callback=on_tool, token_callback=on_tokens,
                                   stop_event=threading.Event(), headless=True, browser_port=9222)
    result = service.process_request(task)
    steps: list[Any] = service.assistant_messages
    print(launched, len(steps), service.browser_port + 1, service.system_prompt.splitlines())
    return result["status"] == "success"


def scan(port: int) -> str | None:
    scanner = quorvel.BrowserScanner(port, frontend_callback=lambda image: len(image))
    scanner.start()
    stats: str = scanner.scan_elements()
    tree, image, tabs = scanner.get_scan_data()
    for number, entry in scanner.get_elements_mapping().items():
        print(int(number), entry.get("rect"))
    moved: bool = scanner.cursor_to([1.0, 2.0, 3.0, 4.0])
    rect = scanner.viewport_rect
    width = rect[2] if rect is not None else 0.0
    print(stats, tree.count("\n"), tabs, moved, width * scanner.dpr, scanner.bind_tab(1).upper())
    scanner.stop()
    return image


def ask(messages: list[dict[str, Any]]) -> str:
    manager = quorvel.LLMManager("openai", "gpt-6-astra", api_key="sk-test", speed="fast")
    reply = manager.send_request(messages)
    usage = manager.last_usage
    print(manager.display_name, manager.has_vision, usage.get("input_tokens"), manager.last_call_seconds / 2)
    text: str = quorvel.AgentResponseFormatter.format_response(reply, include_action=True)
    emojis = quorvel.AgentResponseFormatter.FIELD_EMOJIS["thinking"]
    return text + emojis + manager.get_model_name()


def record() -> str:
    raw = quorvel.encode_step("hello", [{"id": "a", "name": "done", "arguments": {}}])
    step = quorvel.decode_step(raw)
    entry, slot = quorvel.compression_entry(None, "handoff")
    return raw + entry + slot + str(step["content"]) + str(quorvel.is_blank_page(None))

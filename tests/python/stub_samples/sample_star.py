"""The module's names through a star import, as a host package re-exports them; type-checked, never run."""
from quorvel import *


def start(task: str) -> str:
    try:
        launch_chrome(CHROME_PORT, headless=True)
    except ScannerError as e:
        return str(e)
    service = AgentService("groq", "qwen3.8-27b", headless=True)
    manager: LLMManager = LLMManager("groq", "qwen3.8-27b", api_key="k")
    scanner: BrowserScanner | None = None
    step = decode_step(encode_step("text", []))
    print(manager.model, scanner, step, AgentResponseFormatter, _looks_native(""))
    return str(service.process_request(task)["status"])

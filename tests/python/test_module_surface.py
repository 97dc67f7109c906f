"""The module's Python surface: registration, classes, argument rules."""
import subprocess
import sys

import pytest

import quorvel as q

NAMES = [
    "ScannerError", "CHROME_PORT", "BrowserScanner", "launch_chrome", "is_blank_page", "blank_html",
    "ensure_tab", "AgentService", "LLMManager", "_tool_calls_to_steps_debug", "_main_tools_debug",
    "_responses_tools_debug", "AgentResponseFormatter", "_route_action_debug", "compression_dump",
    "compression_entry", "decode_step", "encode_step", "decode_results", "encode_results",
    "wire_calls_from", "snapshot_turn", "_looks_native",
]


def test_registration_order_doc_and_single_module():
    assert q.__all__ == NAMES
    assert list(k for k in vars(q) if k in NAMES) == NAMES
    assert q.__doc__ == ""
    import quorvel as again
    assert again is q
    saved = sys.modules.pop("quorvel")
    try:
        import quorvel as third
        assert third is q
    finally:
        sys.modules["quorvel"] = saved


def test_exception_constant_and_types():
    assert q.CHROME_PORT == 9222
    assert issubclass(q.ScannerError, RuntimeError)
    assert q.ScannerError.__module__ == "quorvel"
    assert q.ScannerError.__name__ == "ScannerError"
    assert q.ScannerError.__doc__ == "The page scanner failed, or the browser stopped answering."
    for cls in (q.BrowserScanner, q.LLMManager, q.AgentService, q.AgentResponseFormatter):
        assert cls.__module__ == "builtins"
    assert q.LLMManager.__doc__ == "Manager to route requests to the correct LLM provider."
    assert q.LLMManager.__text_signature__ == "(provider, model, api_key=None, cli_agent=False, mode=None, speed=None)"
    assert q.AgentResponseFormatter.FIELD_EMOJIS == {
        "thinking": "🧠 Thinking", "next_goal": "🎯 Next Goal", "memory": "💾 Memory", "action": "⚡ Action"}
    assert list(q.AgentResponseFormatter.FIELD_EMOJIS) == ["thinking", "next_goal", "memory", "action"]
    assert q.blank_html.__module__ == "quorvel" and q.blank_html.__self__ is q


def test_class_item_order():
    items = [k for k in vars(q.BrowserScanner) if not k.startswith("__")]
    assert items == [
        "start", "stop", "scan_elements", "get_scan_data", "get_elements_mapping", "show_blank_page",
        "scroll_probe", "cursor_to", "cursor_press", "set_cursor", "cursor_say", "cursor_hide",
        "current_url", "application_name", "viewport_rect", "tabs", "bind_tab", "set_marks",
        "reload_config", "_all_tabs", "dpr", "last_scan_seconds", "port", "out_dir"]
    assert [k for k in vars(q.LLMManager) if not k.startswith("__")] == [
        "send_request", "get_model_name", "get_provider_name", "provider", "model_short_name",
        "runtime_api_key", "cli_agent", "mode", "speed", "native_tools", "model", "display_name",
        "has_vision", "model_info", "last_usage", "last_call_seconds"]
    assert [k for k in vars(q.AgentService) if not k.startswith("__")] == [
        "assistant_messages", "tool_responses", "last_messages", "speed", "headless",
        "save_conversation", "browser_port", "system_prompt", "process_request"]


def test_doc_strings_and_signatures():
    assert q.BrowserScanner.bind_tab.__text_signature__ == "($self, index)"
    assert q.BrowserScanner.start.__text_signature__ == "($self)"
    assert q.BrowserScanner.bind_tab.__doc__.startswith("Read tab [n] from `tabs()` instead of the current one.\n\n")
    assert q.BrowserScanner.stop.__doc__ == "Quit the scanner. Chrome stays up — the browser outlives the run."
    assert q.launch_chrome.__text_signature__ == "(port=..., headless=False, profile_dir=None)"
    assert q.AgentService.process_request.__doc__.splitlines() == [
        "Process a user request in an iterative loop until completion.",
        'Returns {"status", "message"}: "success" (a `done` action ran),',
        '"error" (a critical exception ended the loop), or "incomplete".']
    assert q._main_tools_debug.__doc__.splitlines() == [
        'The registry a speed mode sends (quality unless "fast"), for tests; with',
        "`strict`, as the OpenAI strict dialect rewrites it."]
    assert q.AgentResponseFormatter.format_response.__text_signature__ == "(normalized_response, include_action=False)"
    assert "step_k_entry is unused — signature parity" in q.compression_entry.__doc__


@pytest.mark.parametrize("call, exc, words", [
    (lambda: q.blank_html(1), TypeError, []),
    (lambda: q.AgentResponseFormatter(1), TypeError, []),
    (lambda: q.AgentResponseFormatter(x=1), TypeError, []),
    (lambda: q.ensure_tab(), TypeError, ["port"]),
    (lambda: q.ensure_tab(70000), OverflowError, ["out of range integral type conversion attempted"]),
    (lambda: q.ensure_tab(-1), OverflowError, []),
    (lambda: q.ensure_tab("9222"), TypeError, ["port"]),
    (lambda: q.LLMManager.get_model_name(object()), TypeError, ["LLMManager"]),
    (lambda: q.BrowserScanner.dpr.__get__(object()), TypeError, ["BrowserScanner"]),
    (lambda: q.BrowserScanner(single_tab=None), TypeError, ["single_tab"]),
    (lambda: q.BrowserScanner(port=None), TypeError, ["port"]),
    (lambda: q.BrowserScanner(port=65536), OverflowError, []),
    (lambda: q.BrowserScanner(9222, None, None, False, 1), TypeError, ["BrowserScanner"]),
    (lambda: q.BrowserScanner(bogus=1), TypeError, ["bogus"]),
    (lambda: q.BrowserScanner(out_dir=b"x"), TypeError, ["out_dir"]),
    (lambda: q.BrowserScanner().set_marks(1), TypeError, ["on"]),
    (lambda: q.BrowserScanner().set_marks(True, on=False), TypeError, ["on"]),
    (lambda: q.AgentService(model="m"), TypeError, ["provider"]),
    (lambda: q.AgentService("p", "m", provider="p"), TypeError, ["provider"]),
    (lambda: q.AgentService("p", "m", headless=1), TypeError, ["headless"]),
    (lambda: q.AgentService(*(["x"] * 20)), TypeError, ["AgentService"]),
    (lambda: q.LLMManager("openai"), TypeError, ["model"]),
    (lambda: q.LLMManager("openai", "m", cli_agent=None), TypeError, ["cli_agent"]),
    (lambda: q.is_blank_page(url=1, x=2), TypeError, ["x"]),
])
def test_argument_errors(call, exc, words):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    for w in words:
        assert w in str(info.value)


def test_properties_are_read_only():
    s = q.BrowserScanner()
    for name in ("current_url", "application_name", "viewport_rect", "_all_tabs", "dpr",
                 "last_scan_seconds", "port", "out_dir"):
        with pytest.raises(AttributeError):
            setattr(s, name, 1)


def test_new_scanner_touches_no_browser(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    s = q.BrowserScanner(port=1)  # nothing listens on port 1
    assert s.port == 1
    assert s.get_scan_data() == ("", None, "")
    assert s.get_elements_mapping() == {}
    assert (s.dpr, s.last_scan_seconds, s.current_url, s._all_tabs) == (1.0, 0.0, "", "")
    assert s.out_dir == str(tmp_path / "debug" / "scans")
    assert not (tmp_path / "debug").exists()
    assert q.BrowserScanner(out_dir="/somewhere/else").out_dir == "/somewhere/else"
    s.set_marks(False)
    s.reload_config()


@pytest.mark.parametrize("url, blank", [
    (None, True), ("", True), ("  about:blank\n", True), ("chrome://newtab/", True),
    ("chrome://new-tab-page", True), ("edge://newtab/", True), ("https://example.com", False),
    ("about:blank#x", False),
])
def test_is_blank_page(url, blank):
    assert q.is_blank_page(url) is blank
    if url is None:
        assert q.is_blank_page() is True


def test_statics_callable_on_the_class():
    assert isinstance(q.AgentResponseFormatter.extract_tools({}), list)
    assert isinstance(q.AgentResponseFormatter.format_response({}), str)
    with pytest.raises(TypeError):
        q.AgentResponseFormatter.format_response()


def test_sub_interpreter_import_fails():
    code = r'''
import sys
try:
    import _xxsubinterpreters as interpreters
except ImportError:
    try:
        import _interpreters as interpreters
    except ImportError:
        print("SKIP"); sys.exit(0)
import quorvel
interp = interpreters.create()
try:
    interpreters.run_string(interp, "import quorvel")
    print("imported")
except Exception as e:
    print("failed", e)
'''
    from host_fixtures import run_python
    r = run_python(code)
    if r.stdout.strip() == "SKIP":
        pytest.skip("no sub-interpreter module")
    assert "failed" in r.stdout and "ImportError" in r.stdout, r.stdout + r.stderr

"""Statement code that awaits is never run as a plain function, where `await`
is a name the page can give a function of its own: wherever the word stands
after a line end that ends a statement, or written with an escape. Code
whose only `await` is a function's it defines runs as a plain function."""
import pytest

from test_controller_browser import run  # noqa: F401

LATE_VALUE = "new Promise((ok) => setTimeout(() => ok({price: 'LATE'}), 50))"
# A line that ends a statement without a `;` (after `break`, `continue`, a
# declared name), then a regular expression holding a template's quote.
AFTER_A_LINE_END = [
    pytest.param("for (;;) { break\n/`/g }\nconst v = await(" + LATE_VALUE + ")\nreturn v // ` }", id="break"),
    pytest.param("for (let i = 0; i < 1; i++) { continue\n/`/g }\nconst v = await(" + LATE_VALUE + ")\nreturn v // ` }",
                 id="continue"),
    pytest.param("let note\n/`/.test(document.title)\nconst v = await(" + LATE_VALUE + ")\nreturn v // `",
                 id="declared-name"),
]


@pytest.mark.parametrize("code", AFTER_A_LINE_END)
def test_an_await_after_a_statement_ended_by_a_line_end_still_waits(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#await-name")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "LATE"}},
             "message": "ran in tab [1]"}}, r
""")

# A `{` that opens an object where a statement block could stand (in a
# loop's head, or a class's body after what it extends), then a division.
OBJECT_THEN_DIVISION = [
    pytest.param("let v; for (let i = 0; {} / (v = await(" + LATE_VALUE + ")) / 1; ) break;\nreturn v",
                 id="loop-head"),
    pytest.param("let v; const C = class extends function () {} {} / (v = await(" + LATE_VALUE + ")) / 2;\nreturn v",
                 id="class-body"),
]


@pytest.mark.parametrize("code", OBJECT_THEN_DIVISION)
def test_an_await_after_an_object_and_a_division_still_waits(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#await-name")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "LATE"}},
             "message": "ran in tab [1]"}}, r
""")


# `await` written with an escape is no name in the async form, where the
# language refuses it; the page's own function of that name never answers.
ESCAPED = [
    pytest.param("const v = \\u0061wait(" + LATE_VALUE + ");\nreturn v", id="u-escape"),
    pytest.param("const v = aw\\u{61}it(" + LATE_VALUE + ");\nreturn v", id="braced-escape"),
]


@pytest.mark.parametrize("code", ESCAPED)
def test_an_escaped_await_is_not_the_pages_function(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#await-name")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r["status"] == "error" and "SyntaxError" in r["message"], r
""")


# Statements whose only `await` stands inside a function they define await
# nothing themselves; a shared `then` settles none of their results.
IN_A_FUNCTION = [
    pytest.param("const later = async () => { await null; };\nlater();\nconst o = {price: 'REAL-42'};\nreturn o",
                 id="arrow"),
    pytest.param("async function later() { await null; }\nlater();\nreturn {price: 'REAL-42'}", id="function"),
    # The animation outlasts the run: once it ends, its `finished` settles
    # with the animation, whose shared `then` answers with itself, and the
    # page's microtasks never end.
    pytest.param("[document.body].forEach(async (b) => { await b.animate([], 600000).finished; });\n"
                 "return {price: 'REAL-42'}", id="callback"),
]


@pytest.mark.parametrize("code", IN_A_FUNCTION)
def test_an_await_inside_a_defined_function_keeps_a_shared_then_out(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#then-function")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "REAL-42"}},
             "message": "ran in tab [1]"}}, r
""")


# Statements that await beside a function with its own await still wait.
BESIDE_A_FUNCTION = [
    pytest.param("const f = async () => { await null; };\nconst v = await(" + LATE_VALUE + ");\nreturn v", id="after"),
    pytest.param("function f() {}\n{ var v = await(" + LATE_VALUE + ") }\nreturn v", id="block-after-function"),
    pytest.param("const f = async () => { await null; }, v = await(" + LATE_VALUE + ");\nreturn v", id="same-list"),
]


@pytest.mark.parametrize("code", BESIDE_A_FUNCTION)
def test_an_await_beside_a_defined_function_still_waits(run, code):
    run(f"""
open_page(PAGES + "/sc_reader_breaks.html#await-name")
r = act({{"type": "run_script", "id": 1, "value": {code!r}}})
assert r == {{"status": "success", "tool": "run_script", "id": 1, "result": {{"price": "LATE"}},
             "message": "ran in tab [1]"}}, r
""")

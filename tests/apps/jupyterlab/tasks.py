"""Tasks in JupyterLab: a new notebook, multi-line cells typed and run, the
cell-type select, rename and save. The server's truth is the notebooks on
its disk and the cells its kernel ran."""
import json
import os

READY = "!!document.querySelector('.jp-LauncherCard')"
NOTEBOOK_READY = ("!!document.querySelector('.jp-NotebookPanel:not(.lm-mod-hidden) .jp-Cell .cm-content') && "
                  "document.querySelector('.jp-Notebook-ExecutionIndicator') !== null && "
                  "!document.querySelector('.jp-NotebookPanel:not(.lm-mod-hidden) .jp-Notebook-ExecutionIndicator"
                  "[data-status=busy]')")


def folder(t):
    return os.path.join(t.server.data, "notebooks")


def notebooks(t):
    return sorted(n for n in os.listdir(folder(t)) if n.endswith(".ipynb"))


def write_notebook(t, name, sources=("",), kind="code"):
    cells = [{"cell_type": kind, "metadata": {}, "source": s, **({"outputs": [], "execution_count": None}
                                                                 if kind == "code" else {})} for s in sources]
    nb = {"cells": cells, "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3 (ipykernel)",
                                                      "language": "python"}}, "nbformat": 4, "nbformat_minor": 5}
    with open(os.path.join(folder(t), name), "w", encoding="utf-8") as f:
        json.dump(nb, f)


def on_disk(t, name):
    try:
        with open(os.path.join(folder(t), name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def open_notebook(t, name, sources=("",), kind="code"):
    write_notebook(t, name, sources, kind)
    t.open(f"/lab/tree/{name}?reset", ready=NOTEBOOK_READY, timeout=90)
    t.wait(lambda: t.js("[...document.querySelectorAll('.jp-Notebook-ExecutionIndicator')].some(e => "
                        "e.getAttribute('data-status') === 'idle')"), 60, "the kernel never became idle")


def cell_sources(t, name):
    nb = on_disk(t, name)
    return None if nb is None else ["".join(c["source"]) for c in nb["cells"]]


def new_notebook(t):
    t.open("/lab?reset", ready=READY, timeout=90)
    before = len(notebooks(t))
    t.truth(before + 1, lambda: len(notebooks(t)),
            lambda: t.js("document.querySelectorAll('.jp-NotebookPanel').length"), page_want=1)
    t.click(t.find_text("Python 3 (ipykernel)", "div"))


def run_cell(t):
    code = "x = 6\ny = 7\nprint(x * y)"
    open_notebook(t, "calc.ipynb")
    t.truth(code, lambda: t.last("ran"),
            lambda: t.js("document.querySelector('.jp-OutputArea-output')?.innerText.trim()"), page_want="42")
    t.input(nth_editor(t, 0), code)
    t.keys("shift+Enter")


def run_two_cells(t):
    first, second = "total = 0\nfor i in range(5):\n    total += i", "print('total', total)"
    open_notebook(t, "loop.ipynb", sources=("", ""))
    t.truth(second, lambda: t.last("ran"), lambda: t.js(
        "[...document.querySelectorAll('.jp-OutputArea-output')].map(o => o.innerText.trim()).join('|')"),
        page_want="total 10")
    t.input(nth_editor(t, 0), first)
    t.keys("shift+Enter")
    t.input(nth_editor(t, 1), second)
    t.keys("shift+Enter")


def nth_editor(t, n):
    boxes = [int(k) for k, v in sorted(t.scan().items(), key=lambda kv: int(kv[0])) if 'role="textbox"' in v["line"]]
    return boxes[n]


def cell_type(t):
    open_notebook(t, "kinds.ipynb", sources=("# Title",))
    t.truth("markdown", lambda: ((on_disk(t, "kinds.ipynb") or {}).get("cells") or [{}])[0].get("cell_type"),
            lambda: t.js("document.querySelector('.jp-Notebook .jp-Cell').classList.contains('jp-MarkdownCell') ? "
                         "'markdown' : 'code'"))
    t.click(nth_editor(t, 0))
    t.input(t.find_text('<select'), "Markdown")
    t.keys("ctrl+s")


def rename(t):
    for name in ("draft.ipynb", "final.ipynb"):  # as left by an earlier run
        if os.path.exists(os.path.join(folder(t), name)):
            os.remove(os.path.join(folder(t), name))
    open_notebook(t, "draft.ipynb")
    t.truth(["final.ipynb"], lambda: [n for n in notebooks(t) if n in ("draft.ipynb", "final.ipynb")],
            lambda: t.js("document.querySelector('.jp-mod-current .lm-TabBar-tabLabel')?.textContent"),
            page_want="final.ipynb")
    t.click(t.find("File", "li"))
    t.click(t.find_text("Rename Notebook"))
    t.input(t.find_text('value="draft.ipynb"', "input"), "final.ipynb")
    t.click(t.find("Rename File", "button"))


def save(t):
    open_notebook(t, "memo.ipynb")
    t.truth(["print('kept')"], lambda: cell_sources(t, "memo.ipynb"),
            lambda: t.js("!!document.querySelector('.jp-mod-current.jp-mod-dirty')"), page_want=False)
    t.input(nth_editor(t, 0), "print('kept')")
    t.keys("ctrl+s")


TASKS = [
    ("new notebook", new_notebook),
    ("multi-line cell typed and run", run_cell),
    ("two cells typed and run", run_two_cells),
    ("cell-type select", cell_type),
    ("rename", rename),
    ("save", save),
]

"""The type stub src/quorvel.pyi against the built module, and mypy --strict
over small programs that use it."""
import ast
import inspect
import os
import re
import shutil
import subprocess
import sys

import pytest

import quorvel
from conftest import ROOT

STUB = os.path.join(ROOT, "src", "quorvel.pyi")
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub_samples")


def stub_tree():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read(), STUB)


def names_in(body):
    """{name: node} of the functions, classes and annotated names of a body."""
    found = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found.setdefault(node.name, node)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            found[node.target.id] = node
    return found


def stub_parameters(fn):
    """[(name, has default)] of a stub function, without self/cls and **kwargs."""
    a = fn.args
    plain = a.posonlyargs + a.args
    with_default = len(a.defaults)
    params = [(p.arg, i >= len(plain) - with_default) for i, p in enumerate(plain)]
    if params and params[0][0] in ("self", "cls"):
        params = params[1:]
    return params


def runtime_parameters(obj):
    sig = inspect.signature(obj)
    return [(p.name, p.default is not inspect.Parameter.empty) for p in sig.parameters.values()
            if p.kind not in (p.VAR_KEYWORD, p.VAR_POSITIONAL) and p.name not in ("self", "$self")]


def public_members(cls):
    return [n for n in vars(cls) if not (n.startswith("__") and n.endswith("__"))]


def test_every_public_attribute_is_in_the_stub():
    top = names_in(stub_tree().body)
    public = list(quorvel.__all__) + [n for n in dir(quorvel) if not n.startswith("_")]
    missing = [n for n in public if n not in top]
    assert not missing, f"not in {STUB}: {missing}"
    extra = [n for n in top if n != "__all__" and not hasattr(quorvel, n)]
    assert not extra, f"in the stub but not in the module: {extra}"

    checked = 0
    for name in quorvel.__all__:
        obj = getattr(quorvel, name)
        node = top[name]
        if isinstance(obj, type) and not issubclass(obj, BaseException):
            assert isinstance(node, ast.ClassDef), name
            members = names_in(node.body)
            absent = [m for m in public_members(obj) if m not in members]
            assert not absent, f"{name}: not in the stub: {absent}"
            ctor = members.get("__new__") or members.get("__init__")
            assert ctor is not None, name
            assert stub_parameters(ctor) == runtime_parameters(obj), name
            for m in public_members(obj):
                value = inspect.getattr_static(obj, m)
                fn = members[m]
                if isinstance(value, staticmethod) or callable(value) and not isinstance(value, type):
                    assert isinstance(fn, ast.FunctionDef), f"{name}.{m}"
                    assert stub_parameters(fn) == runtime_parameters(getattr(obj, m)), f"{name}.{m}"
                    checked += 1
                elif type(value).__name__ == "getset_descriptor":
                    assert isinstance(fn, ast.FunctionDef) and any(
                        isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list), f"{name}.{m}"
        elif callable(obj) and not isinstance(obj, type):
            assert isinstance(node, ast.FunctionDef), name
            assert stub_parameters(node) == runtime_parameters(obj), name
            checked += 1
    assert checked >= 39, checked


def run_mypy(sample, tmp_path):
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    shutil.copy(STUB, stubs / "quorvel.pyi")
    env = dict(os.environ, MYPYPATH=str(stubs))
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", str(tmp_path / "cache"), os.path.join(SAMPLES, sample)],
                          capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=300)


def test_mypy_strict_accepts_a_program_using_the_main_classes(tmp_path):
    r = run_mypy("sample_ok.py", tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "Success" in r.stdout


def test_stub_all_lists_the_module_names_and_a_star_import_type_checks(tmp_path):
    listed = [ast.literal_eval(node.value) for node in stub_tree().body
              if isinstance(node, ast.Assign) and [ast.unparse(t) for t in node.targets] == ["__all__"]]
    assert listed == [quorvel.__all__]
    r = run_mypy("sample_star.py", tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr


def test_mypy_strict_catches_misuse_through_the_stub(tmp_path):
    r = run_mypy("sample_bad.py", tmp_path)
    assert r.returncode == 1, r.stdout + r.stderr
    with open(os.path.join(SAMPLES, "sample_bad.py"), encoding="utf-8") as f:
        wanted = [i for i, line in enumerate(f, 1) if line.strip() and not line.startswith(('"""', "import"))]
    flagged = sorted({int(m) for m in re.findall(r"sample_bad\.py:(\d+): error", r.stdout)})
    assert flagged == wanted, r.stdout

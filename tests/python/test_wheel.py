"""`pip install .` gives one stable-ABI module that imports under 3.10-3.13."""
import glob
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

CHECK = r'''
import sys, quorvel as q
assert q.__all__[0] == "ScannerError" and len(q.__all__) == 23, q.__all__
assert q.__doc__ == ""
del sys.modules["quorvel"]
import quorvel as again
assert again is q
print(q.__file__)
'''


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    out = tmp_path_factory.mktemp("wheel")
    r = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "-q", "-w", str(out), ROOT],
                       capture_output=True, text=True, timeout=1200)
    assert r.returncode == 0, r.stdout + r.stderr
    wheels = glob.glob(str(out / "*.whl"))
    assert len(wheels) == 1
    return wheels[0]


def interpreters():
    found = []
    for v in ("3.10", "3.11", "3.12", "3.13"):
        candidates = [shutil.which(f"python{v}"), f"/usr/bin/python{v}"]
        candidates += sorted(glob.glob(os.path.expanduser(f"~/.pyenv/versions/{v}*/bin/python{v}")))
        exe = next((c for c in candidates if c and os.path.exists(c) and subprocess.run(
            [c, "-c", "import venv"], capture_output=True).returncode == 0), None)
        if exe:
            found.append((v, exe))
    return found


def test_wheel_is_abi3(wheel):
    assert os.path.basename(wheel).endswith("-cp310-abi3-linux_x86_64.whl") or "abi3" in wheel
    import zipfile
    names = zipfile.ZipFile(wheel).namelist()
    assert "quorvel.abi3.so" in names
    # The type stub, beside the module and as a stub-only package.
    assert {"quorvel.pyi", "quorvel-stubs/__init__.pyi"} <= set(names), names


@pytest.mark.parametrize("version", ["3.10", "3.11", "3.12", "3.13"])
def test_imports_in_fresh_venv(wheel, version, tmp_path):
    exe = dict(interpreters()).get(version)
    if not exe:
        pytest.skip(f"python{version} not installed")
    venv = tmp_path / "venv"
    subprocess.run([exe, "-m", "venv", str(venv)], check=True, timeout=300)
    py = str(venv / "bin" / "python")
    r = subprocess.run([py, "-m", "pip", "install", "-q", "--no-index", "--no-deps", wheel],
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    r = subprocess.run([py, "-c", CHECK], capture_output=True, text=True, timeout=120, cwd=str(tmp_path))
    assert r.returncode == 0, r.stdout + r.stderr
    assert "site-packages" in r.stdout

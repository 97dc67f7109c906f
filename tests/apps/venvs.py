"""One virtual environment per framework, made from its pinned requirements.

Each lives in the cache (QV_APPS_CACHE, else ~/.cache/quorvel/apps) under
`<framework>-<hash of its requirements and the interpreter>`, built in a
temporary folder and moved into place only once the install succeeded, so a
second run reuses it and a broken install is never reused."""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cache_root():
    root = os.environ.get("QV_APPS_CACHE")
    if not root:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        root = os.path.join(base, "quorvel", "apps")
    return root


def base_python():
    """The interpreter the venvs are made from: the one the project's venv was made from."""
    return getattr(sys, "_base_executable", None) or sys.executable


def venv_dir(framework):
    with open(os.path.join(HERE, framework, "requirements.txt"), "rb") as f:
        key = hashlib.sha256(f.read() + base_python().encode() + sys.version.encode()).hexdigest()[:12]
    return os.path.join(cache_root(), f"{framework}-{key}")


def python_of(framework):
    return os.path.join(venv_dir(framework), "bin", "python")


def make(framework, quiet=True):
    """Makes the framework's venv unless it is there; returns the seconds it took."""
    final = venv_dir(framework)
    if os.path.exists(os.path.join(final, "ready")):
        return 0.0
    t0 = time.monotonic()
    work = f"{final}.tmp{os.getpid()}"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.dirname(final), exist_ok=True)
    subprocess.run([base_python(), "-m", "venv", work], check=True, timeout=600)
    r = subprocess.run([os.path.join(work, "bin", "python"), "-m", "pip", "install", "-q",
                        "--disable-pip-version-check", "--no-input", "-r",
                        os.path.join(HERE, framework, "requirements.txt")],
                       capture_output=True, text=True, timeout=1800)
    if r.returncode != 0:
        shutil.rmtree(work, ignore_errors=True)
        raise RuntimeError(f"{framework}: pip install failed:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    with open(os.path.join(work, "ready"), "w") as f:
        f.write("ok\n")
    shutil.rmtree(final, ignore_errors=True)
    os.rename(work, final)
    return time.monotonic() - t0


def make_all(frameworks):
    """Makes the venvs side by side; returns {framework: seconds} and raises on the first failure."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(frameworks)) as pool:
        futures = {fw: pool.submit(make, fw) for fw in frameworks}
        return {fw: f.result() for fw, f in futures.items()}

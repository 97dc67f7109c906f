"""Shared pytest setup: the built module on sys.path, and fixture plugins."""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD_DIR = os.environ.get("QUORVEL_BUILD_DIR") or os.path.join(ROOT, "build", "test")

for p in (HERE, BUILD_DIR):
    if p not in sys.path:
        sys.path.insert(0, p)

# Fixture modules of the suites; each registers when it is present.
pytest_plugins = [
    name
    for name in ("host_fixtures", "browser_fixtures", "provider_fixtures")
    if importlib.util.find_spec(name) is not None
]


# Tests that measure time run in one process of their own (scripts/test.sh
# runs `-m timed` serially beside the parallel run of the rest): a test is
# timed when it is marked so, or when it reads a clock itself, through a
# function of its file, or through a script text of its file it names.
import inspect  # noqa: E402
import re  # noqa: E402

import pytest  # noqa: E402

CLOCK = re.compile(r"time\.monotonic\(|time\.time\(\)|perf_counter\(")


def pytest_configure(config):
    config.addinivalue_line("markers", "timed: measures time; runs in the serial process, never beside itself")


def _clock_readers(module):
    """Names of the functions and script texts of a test file that read a clock."""
    names = set()
    for name, value in vars(module).items():
        if isinstance(value, str):
            text = value
        elif inspect.isfunction(value) and not name.startswith("test_"):
            try:
                text = inspect.getsource(value)
            except (OSError, TypeError):
                continue
        else:
            continue
        if CLOCK.search(text):
            names.add(name)
    return names


# Files whose first test waits for a whole Release build of the module (a
# wheel, a fresh copy installed): in a parallel run they go first, one after
# the other in one process, each build with the cores to itself, and their
# time-out is the one their own build command is given.
BUILDS = ("test_first_run.py", "test_wheel.py")
BUILD_TIMEOUT = 1800


def pytest_collection_modifyitems(config, items):
    # Groups are read only by `--dist loadgroup`, in the worker processes,
    # whose own options do not say they run in parallel.
    if config.pluginmanager.hasplugin("xdist"):
        for item in items:
            name = os.path.basename(str(item.fspath))
            item.add_marker(pytest.mark.xdist_group("module-builds" if name in BUILDS else name))
    for item in items:
        if os.path.basename(str(item.fspath)) in BUILDS:
            item.add_marker(pytest.mark.timeout(BUILD_TIMEOUT))
    items.sort(key=lambda item: os.path.basename(str(item.fspath)) not in BUILDS)
    readers = {}
    for item in items:
        fn = getattr(item, "function", None)
        if fn is None or item.get_closest_marker("timed") is not None:
            continue
        module = item.module
        if module not in readers:
            readers[module] = _clock_readers(module)
        source = inspect.getsource(fn)
        if CLOCK.search(source) or any(re.search(rf"\b{re.escape(n)}\b", source) for n in readers[module]):
            item.add_marker(pytest.mark.timed)

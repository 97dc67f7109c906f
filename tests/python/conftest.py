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

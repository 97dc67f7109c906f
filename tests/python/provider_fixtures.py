"""pytest fixtures for the local provider server (see provider_server.py).

`provider_server_session` starts one server for the whole run and points
SSL_CERT_FILE at its CA before the module's HTTPS agent is first built (the
agent reads the trust settings once per process). `provider_server` hands the
same server to a test with an empty script and no recorded requests.
"""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from provider_server import ProviderServer  # noqa: E402


@pytest.fixture(scope="session")
def provider_server_session():
    server = ProviderServer().start()
    os.environ["SSL_CERT_FILE"] = server.ca_file
    os.environ.pop("SSL_CERT_DIR", None)
    yield server
    server.stop()


@pytest.fixture
def provider_server(provider_server_session, monkeypatch):
    provider_server_session.reset()
    monkeypatch.delenv("KESTOVA_LLM_API_URL", raising=False)
    yield provider_server_session
    provider_server_session.reset()

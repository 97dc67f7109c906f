"""A private CA kept as an ordinary file in a directory of SSL_CERT_DIR is
trusted, also when SSL_CERT_FILE names a bundle. The module reads its trust
settings once per process: each case runs in a fresh interpreter."""
import os

import pytest

from host_fixtures import run_python

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def first_https_reply(server, tmp_path, cert_file, cert_dir):
    code = """
import quorvel
m = quorvel.LLMManager("groq", "qwen3.8-27b", api_key="k")
try:
    m.send_request([{"role": "user", "content": "hi"}], None)
    print("ok")
except Exception as e:
    print("error:", e)
"""
    env = {"KESTOVA_WEB_DIR": str(tmp_path), "SSL_CERT_FILE": cert_file, "SSL_CERT_DIR": cert_dir,
           "KESTOVA_LLM_API_URL": server.https_url + "/openai/v1/chat/completions",
           "HTTPS_PROXY": None, "https_proxy": None}
    proc = run_python(code, env=env)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.strip().splitlines()[-1]


def bundle(tmp_path):
    """The system bundle, or a bundle of the system's kind when there is none here."""
    if os.path.isfile(SYSTEM_BUNDLE):
        return SYSTEM_BUNDLE
    path = tmp_path / "bundle.pem"
    path.write_text("")
    return str(path)


# (layout of the directories: name -> file text, or "->target" for a link; SSL_CERT_DIR; trusted)
@pytest.mark.parametrize("layout, cert_dir, trusted", [
    ({"private/corp-ca.crt": "CA"}, "private", True),
    ({"empty/.keep": "", "private/notes.txt": "not a certificate", "private/corp.pem": "CA"},
     "empty:private", True),
    ({"store/corp.pem": "CA", "private/current.pem": "->../store/corp.pem"}, "private", True),
    ({"private/readme": "no certificate here"}, "private", False),
], ids=["plain file", "second directory of the list", "link to a file elsewhere", "no certificate"])
def test_private_ca_in_cert_dir_beside_a_bundle(provider_server, tmp_path, layout, cert_dir, trusted):
    with open(provider_server.ca_file, encoding="ascii") as f:
        ca = f.read()
    for name, text in layout.items():
        path = tmp_path / "certs" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if text.startswith("->"):
            os.symlink(text[2:], path)
        else:
            path.write_text(ca if text == "CA" else text)
    dirs = ":".join(str(tmp_path / "certs" / d) for d in cert_dir.split(":"))
    outcome = first_https_reply(provider_server, tmp_path, bundle(tmp_path), dirs)
    if trusted:
        assert outcome == "ok", outcome
        assert provider_server.requests and provider_server.requests[0].tls
    else:
        assert outcome.startswith("error:") and "certificate" in outcome.lower(), outcome

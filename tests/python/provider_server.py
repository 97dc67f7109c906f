#!/usr/bin/env python3
"""A local stand-in for the eight model providers, over plain HTTP and HTTPS.

Every request is recorded byte for byte (method, path, headers in order, body,
and the id of the TCP connection it came on). Answers come from a per-test
script, one entry per request, or, when the script is empty, from a default
answer in the protocol the path belongs to (chat completions, Responses,
Anthropic Messages, Gemini generateContent).

Script entry (all keys optional):
    status       HTTP status (200)
    body         text sent as is, or any other JSON value sent as compact JSON
    body_size    send this many bytes of "x" instead of body
    body_b64     send these bytes (base64) instead of body
    gzip         gzip the body and say so in Content-Encoding
    headers      [[name, value], ...] extra response headers
    delay        seconds to wait before answering
    silence      seconds to hold the connection without answering, then close it
    truncate     announce the whole body but send only this many bytes, then close
    drip         seconds between single body bytes (a slow but living answer)
    close_after  close the kept-alive connection right after the answer, without saying so

Control (not recorded), on either port:
    POST /__control/script   body: JSON list of entries (replaces the script)
    POST /__control/reset    clears script and records
    GET  /__control/requests recorded requests as JSON (body in base64)

Run alone: `python3 provider_server.py` prints one JSON line
{"http_port", "https_port", "ca_file"} and serves until standard input closes.
"""
from __future__ import annotations

import base64
import datetime
import gzip as gzip_mod
import http.server
import ipaddress
import itertools
import json
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field


@dataclass
class Recorded:
    method: str
    path: str
    headers: list  # [(name, value)] in wire order
    body: bytes
    conn: int
    tls: bool

    def header(self, name: str):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def as_dict(self):
        return {
            "method": self.method,
            "path": self.path,
            "headers": [[n, v] for n, v in self.headers],
            "body_b64": base64.b64encode(self.body).decode("ascii"),
            "body": self.body.decode("utf-8", "replace"),
            "conn": self.conn,
            "tls": self.tls,
        }


def _compact(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def default_answer(path: str):
    """A small successful answer in the protocol the path belongs to."""
    if path.endswith("/chat/completions"):
        return {
            "id": "chatcmpl-local",
            "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": "ok"}, "finish_reason": "stop"}],
            "usage": {"prompt_tokens": 10, "completion_tokens": 2, "total_tokens": 12},
        }
    if path.endswith("/responses") or path.endswith("/v1/agent"):
        return {
            "id": "resp-local",
            "object": "response",
            "status": "completed",
            "output": [{"type": "message", "role": "assistant",
                        "content": [{"type": "output_text", "text": "ok"}]}],
            "usage": {"input_tokens": 10, "output_tokens": 2, "total_tokens": 12},
        }
    if path.endswith("/v1/messages"):
        return {
            "id": "msg-local",
            "type": "message",
            "role": "assistant",
            "content": [{"type": "text", "text": "ok"}],
            "stop_reason": "end_turn",
            "usage": {"input_tokens": 10, "output_tokens": 2},
        }
    if path.endswith(":generateContent"):
        return {
            "candidates": [{"content": {"role": "model", "parts": [{"text": "ok"}]}, "finishReason": "STOP"}],
            "usageMetadata": {"promptTokenCount": 10, "candidatesTokenCount": 2},
        }
    return {"error": {"message": f"no provider at {path}"}}


def make_certificates(directory: str) -> tuple[str, str, str]:
    """A CA and a server certificate for 127.0.0.1 / localhost; returns (ca, cert, key) paths."""
    ca_path = os.path.join(directory, "ca.pem")
    cert_path = os.path.join(directory, "server.pem")
    key_path = os.path.join(directory, "server.key")
    try:
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization
        from cryptography.hazmat.primitives.asymmetric import ec
        from cryptography.x509.oid import NameOID
    except ImportError:
        _make_certificates_openssl(directory, ca_path, cert_path, key_path)
        return ca_path, cert_path, key_path

    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "quorvel test CA")])
    ca = (
        x509.CertificateBuilder()
        .subject_name(ca_name).issuer_name(ca_name)
        .public_key(ca_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=7))
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                     crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
        .issuer_name(ca_name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=7))
        .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                    x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                       critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256())
    )
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return ca_path, cert_path, key_path


def _make_certificates_openssl(directory, ca_path, cert_path, key_path):
    ca_key = os.path.join(directory, "ca.key")
    csr = os.path.join(directory, "server.csr")
    ext = os.path.join(directory, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")

    def run(*argv):
        subprocess.run(["openssl", *argv], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", ca_key, "-out", ca_path, "-days", "7", "-subj", "/CN=quorvel test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key_path, "-out", csr, "-subj", "/CN=localhost")
    run("x509", "-req", "-in", csr, "-CA", ca_path, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert_path, "-days", "7", "-extfile", ext)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner, tls_context):
        self.owner = owner
        self.tls_context = tls_context
        self._conn_ids = itertools.count(1)
        super().__init__(("127.0.0.1", 0), _Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls_context is not None:
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # broken connections are part of the tests


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.conn_id = next(self.server._conn_ids)
        if self.server.tls_context is not None:
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True
                raise

    def log_message(self, *args):
        pass

    def _read_body(self) -> bytes:
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            out = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def _handle(self):
        body = self._read_body()
        owner: ProviderServer = self.server.owner
        if self.path.startswith("/__control/"):
            return self._control(owner, body)
        owner._record(Recorded(self.command, self.path, list(self.headers.items()), body,
                               self.conn_id, self.server.tls_context is not None))
        entry = owner._next_entry()
        self._answer(entry)

    do_POST = _handle
    do_GET = _handle
    do_PUT = _handle

    def _control(self, owner, body):
        what = self.path[len("/__control/"):]
        if what == "script":
            owner.script(json.loads(body or b"[]"))
            payload = b"{}"
        elif what == "reset":
            owner.reset()
            payload = b"{}"
        elif what == "requests":
            payload = _compact([r.as_dict() for r in owner.requests])
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def _answer(self, entry: dict):
        if entry.get("delay"):
            time.sleep(float(entry["delay"]))
        if entry.get("silence") is not None:
            time.sleep(float(entry["silence"]))
            self.close_connection = True
            return
        if "body_size" in entry:
            data = b"x" * int(entry["body_size"])
        elif "body_b64" in entry:
            data = base64.b64decode(entry["body_b64"])
        else:
            body = entry.get("body", default_answer(self.path))
            data = body.encode("utf-8") if isinstance(body, str) else _compact(body)
        headers = [tuple(h) for h in entry.get("headers", [])]
        if entry.get("gzip"):
            data = gzip_mod.compress(data)
            headers.append(("Content-Encoding", "gzip"))
        self.send_response(int(entry.get("status", 200)))
        if not any(n.lower() == "content-type" for n, _ in headers):
            self.send_header("Content-Type", "application/json")
        for n, v in headers:
            self.send_header(n, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if "truncate" in entry:
            self.wfile.write(data[: int(entry["truncate"])])
            self.wfile.flush()
            self.close_connection = True
            return
        if entry.get("drip"):
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                if i + 1 < len(data):
                    time.sleep(float(entry["drip"]))
            return
        self.wfile.write(data)
        if entry.get("close_after"):
            self.wfile.flush()
            self.close_connection = True


class ProviderServer:
    """The local provider stand-in: start(), script(), requests, reset(), stop()."""

    def __init__(self, cert_dir: str | None = None):
        self._own_dir = cert_dir is None
        self.cert_dir = cert_dir or tempfile.mkdtemp(prefix="qv-provider-")
        self._lock = threading.Lock()
        self._script: list = []
        self.requests: list[Recorded] = []
        self._servers: list[_Server] = []

    def start(self) -> "ProviderServer":
        self.ca_file, cert, key = make_certificates(self.cert_dir)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self._http = _Server(self, None)
        self._https = _Server(self, ctx)
        for s in (self._http, self._https):
            threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
            self._servers.append(s)
        return self

    @property
    def http_port(self) -> int:
        return self._http.server_address[1]

    @property
    def https_port(self) -> int:
        return self._https.server_address[1]

    @property
    def http_url(self) -> str:
        return f"http://127.0.0.1:{self.http_port}"

    @property
    def https_url(self) -> str:
        return f"https://127.0.0.1:{self.https_port}"

    def script(self, entries: list) -> None:
        with self._lock:
            self._script = list(entries)

    def reset(self) -> None:
        with self._lock:
            self._script = []
            self.requests = []

    def _record(self, r: Recorded) -> None:
        with self._lock:
            self.requests.append(r)

    def _next_entry(self) -> dict:
        with self._lock:
            return self._script.pop(0) if self._script else {}

    def stop(self) -> None:
        for s in self._servers:
            s.shutdown()
            s.server_close()
        self._servers = []
        if self._own_dir:
            shutil.rmtree(self.cert_dir, ignore_errors=True)


def main() -> int:
    server = ProviderServer().start()
    print(json.dumps({"http_port": server.http_port, "https_port": server.https_port,
                      "ca_file": server.ca_file}), flush=True)
    try:
        sys.stdin.read()  # until the parent closes our standard input
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

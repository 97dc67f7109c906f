// Starts tests/python/provider_server.py as a child (argument vector, its own
// standard input as the stop signal) and talks to its control endpoints.
#pragma once
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "llm_provider/transport_agent.hpp"
#include "llm_provider/trust.hpp"

namespace qv::test {

// One request as the server reported it through /__control/requests; requests() fills every field
// from the matching JSON member, and conn and tls are kept as the server reported them.
struct RecordedRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int64_t conn = 0;
  bool tls = false;

  // Names are compared after lowering both sides, and the first match in recorded order wins. A
  // missing header yields the literal "<absent>", so a test can tell an absent header from one
  // sent with an empty value.
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (to_lower_ascii(n) == to_lower_ascii(name)) return v;
    return "<absent>";
  }
  // A body that does not parse yields a default Json instead of an error, so tests of non-JSON
  // bodies get that default value back.
  Json json() const {
    auto r = parse_json(body);
    return r.ok() ? *r : Json();
  }
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The name OpenSSL's hashed directory look-up finds a root under.
inline std::string hashed_name(const std::string& pem) {
  // Only the first PEM certificate is read. If it does not parse, cert is null and the hash 0 is
  // used, giving "00000000.0"; the ".0" suffix is the index of the first entry under that hash.
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", cert ? X509_subject_name_hash(cert) : 0ul);
  X509_free(cert);
  return name;
}

// Runs the Python server as a child and keeps the write end of the child's standard input; closing
// it in the destructor is the stop signal. The child's first stdout line gives the ports and CA
// path, and control_ then posts to the control endpoints over plain HTTP.
class ProviderServerProcess {
 public:
  ProviderServerProcess() {
    int in_pipe[2], out_pipe[2];
    // On pipe failure nothing is started: pid_ stays -1 and the ports stay 0, so ok() is false.
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
    // QV_TEST_DATA is tests/cpp/data, which need not exist: cut it textually.
    std::string script = QV_TEST_DATA;
    // For example, "/src/tests/cpp/data" becomes "/src/tests/python/provider_server.py". If
    // "/cpp/data" is absent, rfind gives npos and substr keeps the whole string.
    script = script.substr(0, script.rfind("/cpp/data")) + "/python/provider_server.py";
    const char* py = std::getenv("QV_TEST_PYTHON");
    // An empty QV_TEST_PYTHON counts as unset.
    std::string python = py && *py ? py : "python3";
    pid_ = fork();
    // In the child, the server's stdin is the read end of in_pipe and its stdout is the write end
    // of out_pipe. It drops the parent's ends so it sees EOF on stdin once the parent closes its
    // copy.
    if (pid_ == 0) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      close(in_pipe[1]);
      close(out_pipe[0]);
      std::vector<char*> argv{python.data(), script.data(), nullptr};
      // execvp searches PATH when the name has no slash. _exit(127) leaves the child without
      // running the test binary's exit handlers; the parent then reads EOF and ok() stays false.
      execvp(argv[0], argv.data());
      _exit(127);
    }
    // Closing the parent's copy of the write end lets read() return 0 when the child exits,
    // instead of blocking until the deadline.
    close(in_pipe[0]);
    close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    // Close-on-exec keeps later exec'd processes from inheriting this write end; an inherited copy
    // would keep the server from seeing EOF when this object closes it.
    fcntl(stdin_fd_, F_SETFD, FD_CLOEXEC);
    // The first line names the ports and the CA file; give it 30 s.
    std::string line;
    // Polls in 200 ms slices until a newline arrives, the pipe reports EOF or an error, or 30 s
    // pass. A poll timeout or interruption just loops.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_pipe[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    // Only the first line is read. Later server output is not read here.
    close(out_pipe[0]);
    auto j = parse_json(line);
    // A missing or malformed line leaves the ports at 0, so ok() reports the failed start.
    if (!j.ok() || !j->is_object()) return;
    http_port_ = (*j)["http_port"].get<int>();
    https_port_ = (*j)["https_port"].get<int>();
    ca_file_ = (*j)["ca_file"].get<std::string>();
    HttpAgentConfig cfg;
    control_ = std::make_unique<HttpAgent>(cfg);
  }
  // Closes stdin first so the server can exit on its own. It then checks every 100 ms for up to 50
  // tries (5 s) before SIGKILL and a blocking wait that reaps the child.
  ~ProviderServerProcess() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
      for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Only the HTTP port decides success.
  bool ok() const { return http_port_ > 0; }
  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
  std::string https_url() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  const std::string& ca_file() const { return ca_file_; }

  // An agent trusting only the test CA (plus the compiled-in roots).
  HttpAgentConfig tls_config() const {
    // Trusts the CA file the server named; before a successful start that path is empty.
    TrustSources s;
    s.files.push_back(ca_file_);
    HttpAgentConfig cfg;
    cfg.trust = build_trust_store(s);
    return cfg;
  }

  // Both control calls discard the result, so a failed post does not show up here.
  void script(const Json& entries) { (void)control_->post(http_url() + "/__control/script", {}, to_json_compact(entries)); }
  void reset() { (void)control_->post(http_url() + "/__control/reset", {}, "{}"); }
  std::vector<RecordedRequest> requests() {
    std::vector<RecordedRequest> out;
    // A transport failure or a non-JSON reply both yield an empty list, which looks the same as no
    // recorded requests.
    auto r = control_->post(http_url() + "/__control/requests", {}, "{}");
    if (!r.ok()) return out;
    auto j = parse_json(r->body);
    if (!j.ok()) return out;
    for (const auto& e : *j) {
      RecordedRequest q;
      q.method = e["method"].get<std::string>();
      q.path = e["path"].get<std::string>();
      // Headers arrive as [name, value] pairs and are kept in order, duplicates included.
      for (const auto& h : e["headers"]) q.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
      q.body = e["body"].get<std::string>();
      q.conn = e["conn"].get<int64_t>();
      q.tls = e["tls"].get<bool>();
      out.push_back(std::move(q));
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int http_port_ = 0, https_port_ = 0;
  std::string ca_file_;
  std::unique_ptr<HttpAgent> control_;
};

// A script entry answering with status and body.
inline Json scripted(int status, Json body) {
  // Builds {"status": status, "body": body}, one entry of the list that script() sends.
  Json e = Json::object();
  e["status"] = status;
  e["body"] = std::move(body);
  return e;
}

// One server for the whole test binary (started on first use).
inline ProviderServerProcess& provider_server() {
  // The server is created on first call, and C++ guarantees one initialisation even across
  // threads. It is never deleted, so the destructor does not run; the server's stdin closes only
  // when the test process exits. A failed start is not retried.
  static ProviderServerProcess* s = new ProviderServerProcess();
  return *s;
}

}  // namespace qv::test

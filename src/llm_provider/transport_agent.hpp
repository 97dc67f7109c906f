// The HTTPS agent behind post_json: one libcurl share (connections, DNS and
// TLS sessions) with the trust store, time-outs and redirect rules fixed at
// construction (the trust store may be loaded at the first https request).
// The process-wide one is built on first use; tests build their own with a
// test trust store or shorter time-outs.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "llm_provider/transport.hpp"
#include "llm_provider/trust.hpp"

namespace qv {

struct HttpAgentConfig {
  TrustStore trust;                        // the roots https connections trust
  std::function<TrustStore()> load_trust;  // when set: replaces trust, once, at the first https request
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds read_timeout{180000};   // longest silence while waiting for the answer
  std::chrono::milliseconds write_timeout{60000};   // longest stall while sending the body
  size_t max_body = 10485760;                       // decoded body limit
  int max_redirects = 5;
};

class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentConfig cfg);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // POST body_text (already serialised) with the headers in order.
  Result<HttpAnswer> post(const std::string& url, const HeaderList& headers, const std::string& body_text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide agent: compiled-in roots plus the system certificates named
// by the environment (SSL_CERT_FILE / SSL_CERT_DIR, read when the agent is
// built) or found at the standard paths, loaded once at the first https request.
HttpAgent& http_agent();

// "invalid header '...'" text for a header line HTTP forbids, with the value
// shown as <redacted>; empty when the header is acceptable.
std::string invalid_header_text(const std::string& name, const std::string& value);

}  // namespace qv

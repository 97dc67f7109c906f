// The HTTPS transport against the local provider server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "llm_provider/transport.hpp"
#include "llm_provider/transport_agent.hpp"
#include "llm_provider/trust.hpp"
#include "test_provider_server.hpp"

namespace qv {
namespace {

using test::provider_server;

class HttpTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider_server().ok()) << "provider server did not start";
    provider_server().reset();
  }
  static Json entry(int status, Json body) { return test::scripted(status, std::move(body)); }
  HttpAgent plain{HttpAgentConfig{}};
};

TEST_F(HttpTransport, ErrorStatusIsDataWithBody) {
  auto& s = provider_server();
  s.script(Json::array({entry(500, Json::parse(R"({"error":{"message":"boom"}})"))}));
  auto r = plain.post(s.http_url() + "/v1/chat/completions", {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"error":{"message":"boom"}})");
}

TEST_F(HttpTransport, SendsBodyAndHeadersAsGiven) {
  auto& s = provider_server();
  Json body = Json::parse(R"({"model":"m","é":[1,2.5,"ü"],"z":null})");
  HeaderList h{{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
  std::string text = to_json_compact(body);
  auto r = plain.post(s.http_url() + "/x", h, text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"model":"m","é":[1,2.5,"ü"],"z":null})");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer k");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("Expect"), "<absent>");
  EXPECT_EQ(reqs[0].header("Accept"), "*/*");
  EXPECT_EQ(reqs[0].header("Accept-Encoding"), "gzip");
  EXPECT_NE(reqs[0].header("User-Agent"), "<absent>");
  // The caller's headers keep their order.
  size_t auth = 0, ct = 0;
  for (size_t i = 0; i < reqs[0].headers.size(); ++i) {
    if (reqs[0].headers[i].first == "Authorization") auth = i;
    if (reqs[0].headers[i].first == "Content-Type") ct = i;
  }
  EXPECT_LT(auth, ct);
}

TEST_F(HttpTransport, NoContentTypeOfItsOwnAndEmptyValuesKept) {
  auto& s = provider_server();
  auto r = plain.post(s.http_url() + "/x", {{"x-goog-api-key", ""}}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Content-Type"), "<absent>");
  EXPECT_EQ(reqs[0].header("x-goog-api-key"), "");
}

TEST_F(HttpTransport, LargeBodyPassesOnlyBelowTheLimit) {
  auto& s = provider_server();
  Json over = Json::object();
  over["body_size"] = 10485761;
  Json at = Json::object();
  at["body_size"] = 10485760;
  Json gz_over = over;
  gz_over["gzip"] = true;
  Json err_over = over;
  err_over["status"] = 429;
  s.script(Json::array({over, at, gz_over, err_over}));
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().message.find("10485760"), std::string::npos) << a.error().message;
  auto b = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b->body.size(), 10485760u);
  // A small gzip body may not expand past the limit either.
  auto c = plain.post(s.http_url() + "/x", {}, "{}");
  EXPECT_FALSE(c.ok());
  // 400 and above: an unreadable body is the empty text, never an error.
  auto d = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->status, 429);
  EXPECT_EQ(d->body, "");
}

TEST_F(HttpTransport, GzipAnswerIsDecoded) {
  auto& s = provider_server();
  Json e = entry(200, Json::parse(R"({"choices":[]})"));
  e["gzip"] = true;
  s.script(Json::array({e}));
  auto r = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, R"({"choices":[]})");
}

TEST_F(HttpTransport, CutBody) {
  auto& s = provider_server();
  Json ok_cut = entry(200, "0123456789abcdef");
  ok_cut["truncate"] = 4;
  Json err_cut = entry(429, "0123456789abcdef");
  err_cut["truncate"] = 4;
  s.script(Json::array({ok_cut, err_cut}));
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  EXPECT_FALSE(a.ok());
  auto b = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b->status, 429);
  EXPECT_EQ(b->body, "");
}

TEST_F(HttpTransport, ProxyVariablesAreIgnored) {
  auto& s = provider_server();
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  HttpAgent tls(s.tls_config());
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  auto b = tls.post(s.https_url() + "/x", {}, "{}");
  for (const char* v : {"HTTPS_PROXY", "HTTP_PROXY", "http_proxy", "ALL_PROXY"}) unsetenv(v);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(HttpTransport, InvalidHeaderFailsBeforeSendingWithoutTheValue) {
  auto& s = provider_server();
  const std::string key = "sk-secret-123\n";
  for (const auto& h : std::vector<std::pair<std::string, std::string>>{
           {"Authorization", "Bearer " + key}, {"x-api-key", "a\rb"}, {"x-goog-api-key", std::string("a\0b", 3)}}) {
    auto r = plain.post(s.http_url() + "/x", {h, {"Content-Type", "application/json"}}, "{}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid header '" + h.first + ": <redacted>'");
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
  }
  auto bad_name = plain.post(s.http_url() + "/x", {{"Bad Name", "v"}}, "{}");
  EXPECT_FALSE(bad_name.ok());
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(HttpTransport, SequentialCallsShareOneConnection) {
  auto& s = provider_server();
  HttpAgent tls(s.tls_config());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(plain.post(s.http_url() + "/x", {}, "{}").ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(tls.post(s.https_url() + "/x", {}, "{}").ok());
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].conn, reqs[1].conn);
  EXPECT_EQ(reqs[2].conn, reqs[3].conn);
  EXPECT_TRUE(reqs[2].tls);
}

TEST_F(HttpTransport, CertificateMustChainToTrustedRoot) {
  auto& s = provider_server();
  HttpAgentConfig system_only;
  system_only.ca_pem = build_trust_pem(trust_sources(std::nullopt, std::nullopt));
  HttpAgent untrusting(system_only);
  auto r = untrusting.post(s.https_url() + "/x", {}, "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(to_lower_ascii(r.error().message).find("certificate"), std::string::npos) << r.error().message;
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(HttpTransport, SilenceIsAbandonedAfterTheReadTimeOut) {
  auto& s = provider_server();
  HttpAgentConfig cfg;
  cfg.read_timeout = std::chrono::milliseconds(1000);
  HttpAgent impatient(cfg);
  Json silent = Json::object();
  silent["silence"] = 4;
  Json drip = entry(200, "abcd");
  drip["drip"] = 0.6;  // 1.8 s in all, never 1 s without a byte
  s.script(Json::array({silent, drip}));
  auto t0 = std::chrono::steady_clock::now();
  auto a = impatient.post(s.http_url() + "/x", {}, "{}");
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().message.find("timed out"), std::string::npos) << a.error().message;
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  auto b = impatient.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b->body, "abcd");
}

TEST_F(HttpTransport, Redirects) {
  auto& s = provider_server();
  std::string other_origin = "http://localhost:" + s.http_url().substr(s.http_url().rfind(':') + 1);
  auto redirect = [](int status, const std::string& to) {
    Json e = Json::object();
    e["status"] = status;
    e["body"] = "";
    e["headers"] = Json::array({Json::array({"Location", to})});
    return e;
  };
  HeaderList creds{{"Authorization", "Bearer k"}, {"x-api-key", "k2"}, {"Content-Type", "application/json"}};
  // Same origin, 307: method, body and credentials kept.
  s.script(Json::array({redirect(307, "/next")}));
  ASSERT_TRUE(plain.post(s.http_url() + "/first", creds, R"({"a":1})").ok());
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/next");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, R"({"a":1})");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer k");
  // Another origin: credentials dropped.
  s.reset();
  s.script(Json::array({redirect(308, other_origin + "/elsewhere")}));
  ASSERT_TRUE(plain.post(s.http_url() + "/first", creds, "{}").ok());
  reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("Authorization"), "<absent>");
  EXPECT_EQ(reqs[1].header("x-api-key"), "<absent>");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  // 303: the follow-up is a GET without a body.
  s.reset();
  s.script(Json::array({redirect(303, "/seen")}));
  ASSERT_TRUE(plain.post(s.http_url() + "/first", creds, "{}").ok());
  reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  // https -> http refused; more than five hops refused.
  s.reset();
  HttpAgent tls(s.tls_config());
  s.script(Json::array({redirect(307, s.http_url() + "/plain")}));
  auto down = tls.post(s.https_url() + "/x", creds, "{}");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(s.requests().size(), 1u);
  s.reset();
  Json loop = Json::array();
  for (int i = 0; i < 7; ++i) loop.push_back(redirect(307, "/again"));
  s.script(loop);
  auto many = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(s.requests().size(), 6u);
  // Only http and https are followed.
  s.reset();
  s.script(Json::array({redirect(307, "file:///etc/passwd")}));
  EXPECT_FALSE(plain.post(s.http_url() + "/x", {}, "{}").ok());
}

TEST_F(HttpTransport, BadUrlsAreErrors) {
  for (const char* url : {"", "ftp://127.0.0.1/x", "not a url", "file:///etc/passwd"}) {
    auto r = plain.post(url, {}, "{}");
    EXPECT_FALSE(r.ok()) << url;
  }
}

TEST(HttpTrust, SourcesFollowTheVariables) {
  auto only_file = trust_sources(std::string("/nonexistent/ca.pem"), std::nullopt);
  EXPECT_EQ(only_file.files, std::vector<std::string>{"/nonexistent/ca.pem"});
  EXPECT_TRUE(only_file.dirs.empty());
  auto dirs = trust_sources(std::nullopt, std::string("/a::/b"));
  EXPECT_TRUE(dirs.files.empty());
  EXPECT_EQ(dirs.dirs, (std::vector<std::string>{"/a", "/b"}));
  // A missing file leaves exactly the compiled-in roots.
  EXPECT_EQ(build_trust_pem(only_file), build_trust_pem(TrustSources{}));
  EXPECT_GT(kCompiledRootsCount, 100u);
}

TEST(HttpTrust, UnparsableBlocksAreSkipped) {
  auto& s = provider_server();
  ASSERT_TRUE(s.ok());
  std::ifstream f(s.ca_file());
  std::string ca((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string path = ::testing::TempDir() + "/mixed.pem";
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\nnot base64 !!\n-----END CERTIFICATE-----\n" << ca << ca;
  TrustSources src;
  src.files.push_back(path);
  std::string alone = build_trust_pem(src, false);
  EXPECT_EQ(alone.find("-----BEGIN CERTIFICATE-----"), alone.rfind("-----BEGIN CERTIFICATE-----"));
  HttpAgentConfig cfg;
  cfg.ca_pem = alone;
  HttpAgent agent(cfg);
  auto r = agent.post(s.https_url() + "/x", {}, "{}");
  EXPECT_TRUE(r.ok()) << r.error().message;
}

// The process-wide agent reads SSL_CERT_FILE once: each case runs in a fresh process.
TEST(HttpTransportDeathTest, ProcessAgentTrustsSslCertFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& s = provider_server();
  ASSERT_TRUE(s.ok());
  EXPECT_EXIT(
      {
        setenv("SSL_CERT_FILE", s.ca_file().c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        auto r = post_json(s.https_url() + "/v1/chat/completions", {{"Content-Type", "application/json"}},
                           Json::object());
        std::exit(r.ok() && r->status == 200 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        auto r = post_json(s.https_url() + "/v1/chat/completions", {}, Json::object());
        bool cert_error = !r.ok() && to_lower_ascii(r.error().message).find("certificate") != std::string::npos;
        std::exit(cert_error ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv

// The HTTPS transport against the local provider server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base64.hpp"
#include "llm_provider/transport.hpp"
#include "llm_provider/transport_agent.hpp"
#include "llm_provider/trust.hpp"
#include "test_provider_server.hpp"

namespace qv {
namespace {

using test::hashed_name;
using test::provider_server;
using test::read_text;

std::string gzip_of(std::string_view text) {
  z_stream z{};
  // 15 + 16 asks zlib for a gzip wrapper instead of a zlib one, matching the Content-Encoding the
  // transport decodes.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the whole output, so a single deflate call with Z_FINISH ends the
  // stream. The string is then cut to total_out. Return codes are not checked.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A script entry answering with these bytes, labelled as gzip.
Json said_gzip(const std::string& bytes, int status = 200) {
  // The bytes travel as base64 so that any byte survives the JSON script. The header claims gzip
  // whether or not the bytes are gzip.
  Json e = test::scripted(status, "");
  e["body_b64"] = base64_encode(bytes);
  e["headers"] = Json::array({Json::array({"Content-Encoding", "gzip"})});
  return e;
}

class HttpTransport : public ::testing::Test {
 protected:
  // provider_server is shared by every test, so each test first checks that it runs and then
  // clears its script and recorded requests.
  void SetUp() override {
    ASSERT_TRUE(provider_server().ok()) << "provider server did not start";
    provider_server().reset();
  }
  static Json entry(int status, Json body) { return test::scripted(status, std::move(body)); }
  // The plain agent has the default config and is used for the http URLs. Tests that need https
  // build a TLS agent from tls_config.
  HttpAgent plain{HttpAgentConfig{}};
};

TEST_F(HttpTransport, ErrorStatusIsDataWithBody) {
  auto& s = provider_server();
  s.script(Json::array({entry(500, Json::parse(R"({"error":{"message":"boom"}})"))}));
  // A 500 is not a failed call: the result is ok and carries the status and the body as text.
  auto r = plain.post(s.http_url() + "/v1/chat/completions", {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"error":{"message":"boom"}})");
}

TEST_F(HttpTransport, SendsBodyAndHeadersAsGiven) {
  auto& s = provider_server();
  Json body = Json::parse(R"({"model":"m","é":[1,2.5,"ü"],"z":null})");
  HeaderList h{{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
  // The body goes out byte for byte as the caller's text, non-ASCII included.
  std::string text = to_json_compact(body);
  auto r = plain.post(s.http_url() + "/x", h, text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"model":"m","é":[1,2.5,"ü"],"z":null})");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer k");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // Beside the caller's headers, the agent adds Accept, Accept-Encoding gzip and a User-Agent, and
  // sends no Expect header. header() gives "<absent>" for a header that was not sent.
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
  // An empty value is still sent as a header, and no Content-Type is added when the caller gives
  // none.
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
  // The limit is 10485760 bytes, that is 10 × 1024 × 1024. The entry one byte over fails, and the
  // entry exactly at the limit passes.
  over["body_size"] = 10485761;
  Json at = Json::object();
  at["body_size"] = 10485760;
  Json gz_over = over;
  gz_over["gzip"] = true;
  Json err_over = over;
  err_over["status"] = 429;
  // Entries answer the requests in order: over, at, gzip over, then an error status over.
  s.script(Json::array({over, at, gz_over, err_over}));
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_FALSE(a.ok());
  // The error text names the limit.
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
  // With gzip set, the server compresses the body, and the caller gets the inflated text.
  e["gzip"] = true;
  s.script(Json::array({e}));
  auto r = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, R"({"choices":[]})");
}

// A kept-alive connection that dies after the request went out fails that
// request: the body is never sent a second time behind the caller's back.
TEST_F(HttpTransport, RequestIsNotSentAgainWhenTheConnectionDiesAfterSending) {
  // The same script runs for both agents, so plain TCP and TLS keep-alive must behave alike.
  auto& s = provider_server();
  HttpAgent tls(s.tls_config());
  for (auto [agent, url] : {std::pair{&plain, s.http_url()}, std::pair{&tls, s.https_url()}}) {
    s.reset();
    Json drop = Json::object();
    drop["silence"] = 0;
    // The middle entry ends the kept-alive connection without answering the second request.
    s.script(Json::array({entry(200, "one"), drop, entry(200, "three")}));
    auto a = agent->post(url + "/x", {}, R"({"n":1})");
    ASSERT_TRUE(a.ok()) << a.error().message;
    auto b = agent->post(url + "/x", {}, R"({"n":2})");
    ASSERT_FALSE(b.ok()) << url << ": " << b->body;
    EXPECT_EQ(b.error().message, "connection closed after the request was sent, without an answer") << url;
    auto reqs = s.requests();
    // Two requests are recorded, both on one connection, so the second body reached the server
    // once and was not sent again on a new connection.
    ASSERT_EQ(reqs.size(), 2u) << url;
    EXPECT_EQ(reqs[1].body, R"({"n":2})");
    EXPECT_EQ(reqs[0].conn, reqs[1].conn);
    // The next request goes out once, on a fresh connection.
    auto c = agent->post(url + "/x", {}, R"({"n":3})");
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c->body, "three");
    reqs = s.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The connection that died is not used again.
    EXPECT_NE(reqs[2].conn, reqs[1].conn);
  }
}

// A kept connection the server closed while it sat idle is found dead before
// anything goes out on it, and is replaced without a failure.
TEST_F(HttpTransport, ConnectionClosedWhileIdleIsReplacedSilently) {
  auto& s = provider_server();
  HttpAgent tls(s.tls_config());
  for (auto [agent, url] : {std::pair{&plain, s.http_url()}, std::pair{&tls, s.https_url()}}) {
    s.reset();
    Json closing = entry(200, "one");
    // close_after makes the server close the connection after this answer, while the agent still
    // holds it for reuse.
    closing["close_after"] = true;
    s.script(Json::array({closing, entry(200, "two")}));
    ASSERT_TRUE(agent->post(url + "/x", {}, "{}").ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the close arrive
    auto b = agent->post(url + "/x", {}, R"({"n":2})");
    ASSERT_TRUE(b.ok()) << url << ": " << b.error().message;
    EXPECT_EQ(b->body, "two");
    auto reqs = s.requests();
    // Two requests are recorded on two connections, so nothing went out on the dead one and the
    // caller saw no error.
    ASSERT_EQ(reqs.size(), 2u) << url;
    EXPECT_NE(reqs[0].conn, reqs[1].conn);
  }
}

// A gzip body that does not inflate is a body that could not be decoded,
// below 400 an error, from 400 on the empty text.
TEST_F(HttpTransport, CorruptGzipBodyCannotBeDecoded) {
  auto& s = provider_server();
  std::string gz_prefix("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  std::string whole = gzip_of(R"({"choices":[{"message":{"content":"größer – ünd wëiter größer – ünd wëiter"}}]})");
  std::string flipped = whole;
  // One byte in the middle is flipped with XOR 0x55, so the stream breaks, and the expected text
  // is left to zlib.
  flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x55);
  // (body, why it cannot be decoded; empty: whatever zlib says)
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{\"choices\":[]} is not gzip", "incorrect header check"},
      {gz_prefix + "garbage after a gzip header", ""},
      {whole.substr(0, whole.size() / 2), "the compressed data ends early"},
      {whole.substr(0, whole.size() - 4), "the compressed data ends early"},
      {flipped, ""},
      {whole + "trailing", "unexpected data after the compressed data"},
      {whole + std::string(2, '\0') + whole, "unexpected data after the compressed data"},
  };
  Json script = Json::array();
  // The script holds one gzip-labelled entry per case, in case order, then a 500 whose body is not
  // gzip; the loop below consumes them in the same order. Two whole members separated by zero
  // bytes are rejected, unlike the zero padding alone that the next test accepts.
  for (const auto& c : cases) script.push_back(said_gzip(c.first));
  script.push_back(said_gzip("not gzip either", 500));
  s.script(script);
  const std::string prefix = "response body could not be decoded (gzip): ";
  for (const auto& [body, why] : cases) {
    auto r = plain.post(s.http_url() + "/x", {}, "{}");
    ASSERT_FALSE(r.ok()) << why << ": " << r->body;
    // An empty reason stands for zlib's own message, so the check only requires some text after
    // the prefix.
    if (why.empty()) {
      EXPECT_TRUE(starts_with(r.error().message, prefix) && r.error().message.size() > prefix.size())
          << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, prefix + why);
    }
  }
  auto e = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(e.ok()) << e.error().message;
  EXPECT_EQ(e->status, 500);
  EXPECT_EQ(e->body, "");
}

// Members that follow each other and zero padding after the last are a whole gzip body.
TEST_F(HttpTransport, GzipMembersAndPaddingAreDecoded) {
  auto& s = provider_server();
  // The first answer is two gzip members back to back, the second is one member followed by four
  // zero bytes, and the third has no bytes at all, which decodes to empty text.
  s.script(Json::array(
      {said_gzip(gzip_of("ab") + gzip_of("cd")), said_gzip(gzip_of("ef") + std::string(4, '\0')), said_gzip("")}));
  for (const char* want : {"abcd", "ef", ""}) {
    auto r = plain.post(s.http_url() + "/x", {}, "{}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->body, want);
  }
}

TEST_F(HttpTransport, CutBody) {
  auto& s = provider_server();
  Json ok_cut = entry(200, "0123456789abcdef");
  // truncate makes the server send this body cut short.
  ok_cut["truncate"] = 4;
  Json err_cut = entry(429, "0123456789abcdef");
  err_cut["truncate"] = 4;
  s.script(Json::array({ok_cut, err_cut}));
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  // Below 400 a cut body is an error; the 429 with a cut body returns its status and empty text.
  EXPECT_FALSE(a.ok());
  auto b = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b->status, 429);
  EXPECT_EQ(b->body, "");
}

TEST_F(HttpTransport, ProxyVariablesAreIgnored) {
  auto& s = provider_server();
  // The proxies point away from the provider server, so the two requests recorded below show that
  // both calls went direct.
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  HttpAgent tls(s.tls_config());
  auto a = plain.post(s.http_url() + "/x", {}, "{}");
  auto b = tls.post(s.https_url() + "/x", {}, "{}");
  // The variables are removed before the asserts, so a failing assert cannot leave them set for
  // later tests.
  for (const char* v : {"HTTPS_PROXY", "HTTP_PROXY", "http_proxy", "ALL_PROXY"}) unsetenv(v);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(s.requests().size(), 2u);
}

TEST_F(HttpTransport, InvalidHeaderFailsBeforeSendingWithoutTheValue) {
  auto& s = provider_server();
  // The value holds a line break, and the check below makes sure the error text never includes it.
  const std::string key = "sk-secret-123\n";
  for (const auto& h : std::vector<std::pair<std::string, std::string>>{
           {"Authorization", "Bearer " + key}, {"x-api-key", "a\rb"}, {"x-goog-api-key", std::string("a\0b", 3)}}) {
    // LF, CR and NUL in a value each fail. The message shows the header name with <redacted> in
    // place of the value.
    auto r = plain.post(s.http_url() + "/x", {h, {"Content-Type", "application/json"}}, "{}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "invalid header '" + h.first + ": <redacted>'");
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
  }
  // A header name with a blank fails as well.
  auto bad_name = plain.post(s.http_url() + "/x", {{"Bad Name", "v"}}, "{}");
  EXPECT_FALSE(bad_name.ok());
  // No request reached the server, so these checks run before anything is sent.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(HttpTransport, SequentialCallsShareOneConnection) {
  auto& s = provider_server();
  HttpAgent tls(s.tls_config());
  // Two calls per agent: each pair shares one connection, and the https pair is recorded as TLS.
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
  // With both sources unset, the store lacks the test server's CA. The handshake fails with a
  // certificate message, and no request is recorded.
  system_only.trust = build_trust_store(trust_sources(std::nullopt, std::nullopt));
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
  // The first entry keeps the server quiet, and the agent has a one-second read timeout.
  silent["silence"] = 4;
  Json drip = entry(200, "abcd");
  drip["drip"] = 0.6;  // 1.8 s in all, never 1 s without a byte
  s.script(Json::array({silent, drip}));
  auto t0 = std::chrono::steady_clock::now();
  auto a = impatient.post(s.http_url() + "/x", {}, "{}");
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().message.find("timed out"), std::string::npos) << a.error().message;
  // The 3.5 s bound shows that the agent gave up on its own timeout instead of waiting out the
  // silence.
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  auto b = impatient.post(s.http_url() + "/x", {}, "{}");
  ASSERT_TRUE(b.ok()) << b.error().message;
  // The dripped answer passes even though it takes longer than the timeout in total, so the
  // timeout counts time without a byte, not the length of the whole call.
  EXPECT_EQ(b->body, "abcd");
}

TEST_F(HttpTransport, Redirects) {
  auto& s = provider_server();
  // The same port under the name localhost counts as another origin because the host differs.
  std::string other_origin = "http://localhost:" + s.http_url().substr(s.http_url().rfind(':') + 1);
  // Builds a scripted answer with the given status, an empty body and a Location header.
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
  // One post follows the redirect by itself, so the server records two requests.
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
  // For the other origin, Authorization and x-api-key are dropped while Content-Type is kept.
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
  // The redirect from https to plain http is not followed: only the first request arrives.
  EXPECT_EQ(s.requests().size(), 1u);
  s.reset();
  Json loop = Json::array();
  for (int i = 0; i < 7; ++i) loop.push_back(redirect(307, "/again"));
  s.script(loop);
  auto many = plain.post(s.http_url() + "/x", {}, "{}");
  ASSERT_FALSE(many.ok());
  // Seven redirects are scripted but only six requests arrive: the first plus five followed hops.
  // The sixth Location is refused.
  EXPECT_EQ(s.requests().size(), 6u);
  // Only http and https are followed.
  s.reset();
  s.script(Json::array({redirect(307, "file:///etc/passwd")}));
  EXPECT_FALSE(plain.post(s.http_url() + "/x", {}, "{}").ok());
}

TEST_F(HttpTransport, BadUrlsAreErrors) {
  // An empty URL, an unsupported scheme, text without a scheme and a file URL all fail.
  for (const char* url : {"", "ftp://127.0.0.1/x", "not a url", "file:///etc/passwd"}) {
    auto r = plain.post(url, {}, "{}");
    EXPECT_FALSE(r.ok()) << url;
  }
}

TEST(HttpTrust, SourcesFollowTheVariables) {
  auto only_file = trust_sources(std::string("/nonexistent/ca.pem"), std::nullopt);
  // The first argument becomes the file list. The second is split at ':' with the empty piece
  // dropped.
  EXPECT_EQ(only_file.files, std::vector<std::string>{"/nonexistent/ca.pem"});
  EXPECT_TRUE(only_file.dirs.empty());
  auto dirs = trust_sources(std::nullopt, std::string("/a::/b"));
  EXPECT_TRUE(dirs.files.empty());
  EXPECT_EQ(dirs.dirs, (std::vector<std::string>{"/a", "/b"}));
  // A missing file leaves exactly the compiled-in roots.
  EXPECT_EQ(build_trust_store(only_file).pem, build_trust_store(TrustSources{}).pem);
  // More than 100 roots are compiled in, so the comparison above is not between two empty stores.
  EXPECT_GT(kCompiledRootsCount, 100u);
}

TEST(HttpTrust, UnparsableBlocksAreSkipped) {
  auto& s = provider_server();
  ASSERT_TRUE(s.ok());
  std::ifstream f(s.ca_file());
  std::string ca((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string path = ::testing::TempDir() + "/mixed.pem";
  // A block of invalid base64 is followed by the test CA written twice.
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\nnot base64 !!\n-----END CERTIFICATE-----\n" << ca << ca;
  TrustSources src;
  src.files.push_back(path);
  std::string alone = build_trust_store(src, false).pem;
  // Equal first and last markers mean at most one block. Since the request below succeeds, there
  // is exactly one: the bad block was skipped, the duplicate kept once, and no compiled roots were
  // added with false.
  EXPECT_EQ(alone.find("-----BEGIN CERTIFICATE-----"), alone.rfind("-----BEGIN CERTIFICATE-----"));
  HttpAgentConfig cfg;
  cfg.trust.pem = alone;
  HttpAgent agent(cfg);
  auto r = agent.post(s.https_url() + "/x", {}, "{}");
  EXPECT_TRUE(r.ok()) << r.error().message;
}

size_t count_blocks(const std::string& pem) {
  size_t n = 0;
  // Each search starts one past the last hit, so the same marker is never counted twice.
  for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++n;
  return n;
}

// Every certificate file of a directory is trusted, whatever it is called and
// whether or not a bundle is read beside it; a root reached through several
// links, or already in the bundle, is kept once.
TEST(HttpTrust, DirectoriesAreReadInFullBesideABundle) {
  auto& s = provider_server();
  ASSERT_TRUE(s.ok());
  std::string ca = read_text(s.ca_file());
  // The pid in the name keeps test processes running at the same time from sharing a directory.
  std::string root = ::testing::TempDir() + "/trust_dirs_" + std::to_string(::getpid());
  std::filesystem::create_directories(root + "/linked");
  std::filesystem::create_directories(root + "/plain");
  std::ofstream(root + "/linked/ca.pem") << ca;
  // The linked directory holds the CA under its own name, under a hashed name and under a third
  // name, all leading to one file.
  std::filesystem::create_symlink("ca.pem", root + "/linked/" + hashed_name(ca));
  std::filesystem::create_symlink(root + "/linked/ca.pem", root + "/linked/other-name.crt");
  std::ofstream(root + "/plain/corp-ca.crt") << ca;
  std::ofstream(root + "/bundle.pem") << "";  // a bundle without the test root
  std::ofstream(root + "/bundle-with-ca.pem") << ca;

  // The compiled roots alone give the baseline; each case should add exactly one block.
  const size_t compiled = count_blocks(build_trust_store(TrustSources{}).pem);
  const std::vector<std::pair<std::string, std::string>> cases{
      {root + "/bundle.pem", root + "/plain"},
      {root + "/bundle.pem", root + "/linked"},
      {root + "/missing.pem", root + "/plain"},
      {root + "/bundle-with-ca.pem", root + "/linked:" + root + "/plain"},
  };
  for (const auto& [file, dirs] : cases) {
    HttpAgentConfig cfg;
    cfg.trust = build_trust_store(trust_sources(file, dirs));
    // compiled + 1 means the CA is kept once when it is reached through several links or found in
    // both a bundle and a directory. It also shows that an empty or missing bundle does not stop
    // the directories from being read.
    EXPECT_EQ(count_blocks(cfg.trust.pem), compiled + 1) << file << " " << dirs;
    HttpAgent agent(cfg);
    auto r = agent.post(s.https_url() + "/x", {}, "{}");
    EXPECT_TRUE(r.ok()) << file << " " << dirs << ": " << r.error().message;
  }
  std::filesystem::remove_all(root);
}

// The process-wide agent reads SSL_CERT_FILE once: each case runs in a fresh process.
TEST(HttpTransportDeathTest, ProcessAgentTrustsSslCertFile) {
  // Death tests run the block in a child process. The threadsafe style starts the child from a
  // fresh run of the binary, so the process-wide agent has not yet read any variables.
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
  // Without either variable the test CA is not trusted, and the request must fail with a
  // certificate message.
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

// The certificates are read when the first https request needs them, not
// before a plain-http one, and only once.
TEST(HttpTransportDeathTest, ProcessAgentLoadsTheTrustStoreAtTheFirstHttpsRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& s = provider_server();
  ASSERT_TRUE(s.ok());
  std::string later = ::testing::TempDir() + "/later_ca_" + std::to_string(::getpid()) + ".pem";
  // The file does not exist at first, so roots read at start-up or at the plain request would miss
  // the CA.
  std::filesystem::remove(later);
  std::string ca = read_text(s.ca_file());
  std::string other_host = "https://localhost:" + s.https_url().substr(s.https_url().rfind(':') + 1);
  // The plain request must succeed before the file exists. The CA is written just before the first
  // https request, which must succeed. The file is then spoiled, and a request to another host
  // name, which needs a new connection, must still verify, so the roots are not read again.
  EXPECT_EXIT(
      {
        setenv("SSL_CERT_FILE", later.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        auto plain = post_json(s.http_url() + "/v1/chat/completions", {}, Json::object());
        std::ofstream(later) << ca;
        auto first = post_json(s.https_url() + "/v1/chat/completions", {}, Json::object());
        std::ofstream(later) << "gone";
        // Another host name: a new connection, verified with the roots already read.
        auto second = post_json(other_host + "/v1/chat/completions", {}, Json::object());
        bool ok = plain.ok() && first.ok() && first->status == 200 && second.ok() && second->status == 200;
        if (!ok) std::fprintf(stderr, "%s\n", (first.ok() ? second : first).error().message.c_str());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove(later);
}

}  // namespace
}  // namespace qv

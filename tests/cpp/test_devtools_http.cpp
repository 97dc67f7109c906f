// The DevTools HTTP client against a scripted peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "browser/devtools_http.hpp"
#include "devtools_peer.hpp"

using qv::Json;
using qvtest::DevToolsPeer;

namespace {

// Counts a send as good only when one call wrote every byte; a short write is not retried.
// MSG_NOSIGNAL makes a write to a closed client return an error instead of raising SIGPIPE in the
// test process.
bool send_str(int fd, std::string_view s) {
  return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// Serves every request with the given raw answer bytes, sent in pieces.
void serve_raw(DevToolsPeer& peer, std::vector<std::string> pieces) {
  // The lambda keeps its own copy of the pieces because it runs after serve_raw has returned. It
  // ignores the request head, so every request gets the same bytes, and it does not report failed
  // sends.
  peer.set_http([pieces](int fd, const std::string&) {
    for (const auto& p : pieces) {
      send_str(fd, p);
      // The 2 ms pause between pieces makes it likely that the client sees them in separate
      // receives, which the split-head cases below rely on.
      usleep(2000);
    }
    return true;
  });
}

TEST(DevtoolsHttp, RequestBytesAreExact) {
  EXPECT_EQ(qv::http_request_text("PUT", qv::new_tab_path(), 9222),
            "PUT /json/new?about%3Ablank HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nConnection: close\r\n\r\n");
  DevToolsPeer peer;
  serve_raw(peer, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  ASSERT_TRUE(qv::devtools_http(peer.port(), "/json/version", "GET").ok());
  // The peer's port differs from run to run, so the expected bytes are built with format. This
  // checks that devtools_http sends exactly what http_request_text produces.
  EXPECT_EQ(peer.last_request(),
            qv::format("GET /json/version HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", peer.port()));
}

TEST(DevtoolsHttp, PercentEncoding) {
  // Letters, digits and "-._" stay as they are. '~', space, '/' and each UTF-8 byte of a non-ASCII
  // letter are escaped, so é gives two escapes.
  EXPECT_EQ(qv::percent_encode("about:blank"), "about%3Ablank");
  EXPECT_EQ(qv::percent_encode("a-b.c_d~ é/"), "a-b.c_d%7E%20%C3%A9%2F");
}

TEST(DevtoolsHttp, ContentLengthVariants) {
  // Each case is a bare header block. The name matches in any letter case, and blanks around the
  // value and a leading '+' are allowed. A bare LF ends a line, an empty value is passed over for
  // the next line, and the first usable line wins. A blank before the colon, a sign alone, a
  // minus, trailing junk, a value beyond uint64 or a longer header name gives no length.
  struct Case {
    const char* head;
    std::optional<uint64_t> want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", 12},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:7\r\n", 7},
      {"HTTP/1.1 200 OK\r\ncontent-length: +5 \r\n", 5},
      {"HTTP/1.1 200 OK\ncontent-length: 3\n", 3},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\nContent-Length: 9\r\n", 9},  // first usable line wins
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 9\r\n", 4},
      {"HTTP/1.1 200 OK\r\nContent-Length : 4\r\n", std::nullopt},  // blank before the colon
      {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: +\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4x\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 4\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::head_content_length(c.head), c.want) << c.head;
}

TEST(DevtoolsHttp, AnswersAndFailures) {
  // In the first case the head's blank line is split across two pieces. The body is the 8 bytes
  // "[1,2,3] ": seven from the third piece plus one blank from the fourth. It trims to [1,2,3],
  // and the rest of the fourth piece lies past the length. A 404 is still ok because only the body
  // is used. Errors read "<method> <path>: <reason>".
  struct Case {
    std::vector<std::string> pieces;
    bool ok;
    Json body;            // when ok
    std::string error;    // when not ok
  } cases[] = {
      // head split across receives, even inside the blank line
      {{"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 8\r\n\r", "\n[1,2,3]", "  trailing ignored"}, true, Json::parse("[1,2,3]"), ""},
      // no length: read to the close; surrounding blanks trimmed before parsing
      {{"HTTP/1.1 200 OK\r\n\r\n  {\"a\":1}\n"}, true, Json::parse("{\"a\":1}"), ""},
      // not JSON: the whole body as a string, untrimmed
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 11\r\n\r\n not found "}, true, Json(" not found "), ""},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, true, Json(""), ""},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[1,"}, false, {}, "GET /x: connection closed before full body"},
      {{"HTTP/1.1 200 OK\r\nContent-"}, false, {}, "GET /x: connection closed before http headers"},
  };
  for (const auto& c : cases) {
    // A fresh peer for each case keeps one case's pieces from answering another case's request.
    DevToolsPeer peer;
    serve_raw(peer, c.pieces);
    auto r = qv::devtools_http(peer.port(), "/x", "GET");
    ASSERT_EQ(r.ok(), c.ok) << c.pieces[0];
    if (c.ok) EXPECT_EQ(*r, c.body);
    else EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(DevtoolsHttp, OversizedHead) {
  DevToolsPeer peer;
  // 70000 bytes with no blank line means the head never ends, so the client must give up at its
  // size cap rather than read until the close.
  std::string big = "HTTP/1.1 200 OK\r\n" + std::string(70000, 'x');
  serve_raw(peer, {big});
  auto r = qv::devtools_http(peer.port(), "/json/list", "GET");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "GET /json/list: http headers too large");
}

TEST(DevtoolsHttp, NothingListening) {
  // The peer is built and destroyed inside a block to get a port that was listening a moment ago
  // and now refuses connections.
  uint16_t port;
  { DevToolsPeer peer; port = peer.port(); }
  auto r = qv::devtools_http(port, "/json/version", "GET");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "GET /json/version: Connection refused");
  // list_targets and target_exists turn a failed request into an empty list and false. open_tab
  // instead returns the error with the port prefixed, which shows that it sends PUT
  // /json/new?about%3Ablank.
  EXPECT_TRUE(qv::list_targets(port).empty());
  EXPECT_FALSE(qv::target_exists(port, "A"));
  auto t = qv::open_tab(port);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, qv::format("could not open a tab on port {}: PUT /json/new?about%3Ablank: Connection refused", port));
}

TEST(DevtoolsHttp, ListTargetsKeepsPagesInOrder) {
  DevToolsPeer peer;
  // Only objects of type page are kept, in their given order. The service worker and the bare
  // number are dropped, and the page without an id stays with an empty tab_id. target_exists sees
  // only these pages, so "W" is not found.
  peer.set_targets(Json::parse(R"([{"id":"A","type":"page"},{"id":"W","type":"service_worker"},3,
                                  {"id":"B","type":"page"},{"type":"page"}])"));
  auto list = qv::list_targets(peer.port());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(qv::tab_id(list[0]), "A");
  EXPECT_EQ(qv::tab_id(list[1]), "B");
  EXPECT_EQ(qv::tab_id(list[2]), "");
  EXPECT_TRUE(qv::target_exists(peer.port(), "B"));
  EXPECT_FALSE(qv::target_exists(peer.port(), "W"));
}

TEST(DevtoolsHttp, OpenAndEnsureTab) {
  DevToolsPeer peer;
  // The count is atomic because the peer's handler updates it while the test reads it.
  std::atomic<int> lists{0};
  peer.set_http([&](int fd, const std::string& head) {
    // The trailing space in each prefix makes the path match exactly, so a longer path starting
    // the same way is not taken for it.
    if (head.rfind("PUT /json/new?about%3Ablank ", 0) == 0)
      return DevToolsPeer::respond(fd, "200 OK", R"({"id":"NEW","type":"page"})");
    if (head.rfind("GET /json/list ", 0) == 0) {
      // the new tab shows up on the third poll
      int n = ++lists;
      return DevToolsPeer::respond(fd, "200 OK", n >= 3 ? R"([{"id":"NEW","type":"page"}])" : "[]");
    }
    return false;
  });
  auto id = qv::open_tab(peer.port());
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(*id, "NEW");
  // Exactly three polls shows that open_tab stops at the first list that contains the new id.
  EXPECT_EQ(lists.load(), 3);
  // a tab exists now: nothing is opened
  auto e = qv::ensure_tab(peer.port());
  ASSERT_TRUE(e.ok());
  EXPECT_FALSE(*e);
  // Resetting the count brings back the empty lists; without it ensure_tab would see NEW again and
  // open nothing.
  lists = 0;
  e = qv::ensure_tab(peer.port());  // first list empty -> opens, appears on the third list
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(*e);
}

TEST(DevtoolsHttp, OpenTabWithoutId) {
  DevToolsPeer peer;
  // An id field that is present but empty counts as no id, and open_tab fails with its own
  // message.
  peer.set_http([](int fd, const std::string&) { return DevToolsPeer::respond(fd, "200 OK", R"({"id":""})"); });
  auto id = qv::open_tab(peer.port());
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message, "Chrome did not return the new tab's target id");
}

TEST(DevtoolsHttp, CloseTarget) {
  DevToolsPeer peer;
  std::atomic<bool> closed{false};
  peer.set_http([&](int fd, const std::string& head) {
    // The close is a GET on /json/close/<id>. closed flips there, so any list requested after the
    // close no longer shows T1, and close_target reports true.
    if (head.rfind("GET /json/close/T1 ", 0) == 0) {
      closed = true;
      return DevToolsPeer::respond(fd, "200 OK", "Target is closing");
    }
    if (head.rfind("GET /json/list ", 0) == 0)
      return DevToolsPeer::respond(fd, "200 OK", closed ? "[]" : R"([{"id":"T1","type":"page"}])");
    return false;
  });
  auto r = qv::close_target(peer.port(), "T1");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

}  // namespace

// Cross-process frames against a real headless Chromium: a page on
// 127.0.0.1 holding an iframe from "localhost" (another site, so another
// renderer process). The scan's frame sessions must not pile up in the
// browser from one scan to the next.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "browser/cdp_session.hpp"
#include "browser/devtools_http.hpp"
#include "chromium_fixture.hpp"
#include "core/fmt.hpp"
#include "tree/cross_frames.hpp"

namespace {

using qv::Json;

// Serves /host (a page with a cross-site iframe) and /child.
class TwoSitePages {
 public:
  TwoSitePages() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t l = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~TwoSitePages() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Each connection on its own thread: a browser may open a connection,
      // send nothing on it for a while (preconnect) and use it later.
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(int c) {
    timeval tv{10, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0 || stop_) {
      ::close(c);
      return;
    }
    std::string head(buf, static_cast<size_t>(n));
    std::string body =
        head.rfind("GET /child", 0) == 0
            ? "<!doctype html><body><button>Inner button</button></body>"
            : qv::format("<!doctype html><body style='margin:0'><button>Outer</button>"
                         "<iframe style='position:absolute;left:100px;top:120px;width:400px;height:200px;border:0' "
                         "src='http://localhost:{}/child'></iframe></body>",
                         port_);
    std::string resp = qv::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
    ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
    ::close(c);
  }
  std::vector<std::thread> workers_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

bool has_iframe_target(uint16_t port) {
  auto list = qv::devtools_http(port, "/json/list", "GET");
  if (!list.ok() || !list->is_array()) return false;
  for (const auto& t : *list)
    if (qv::json_str_or(t, "type") == "iframe") return true;
  return false;
}

// How many of `ids` the browser still treats as attached sessions.
size_t live_sessions(qv::CdpSession& s, const std::set<std::string>& ids) {
  Json p = Json::object();
  p["expression"] = "1";
  size_t n = 0;
  for (const auto& id : ids)
    if (qv::cdp_call(s, "Runtime.evaluate", p, id, 5.0).ok()) ++n;
  return n;
}

struct TenScans {
  size_t sessions_seen = 0;  // distinct frame session ids the scans used
  size_t still_attached = 0;
};

// Ten rounds of the frame phase of a scan on the two-site page.
TenScans ten_scans() {
  TenScans out;
  TwoSitePages pages;
  qvtest::Chromium browser(
      {"--site-per-process", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"});
  EXPECT_NE(browser.port(), 0);
  qv::CdpSession s(browser.port());
  qv::CdpResult<std::string> page = qv::CdpError{qv::CdpErrorKind::Call, "no tab"};
  // On a heavily loaded machine the browser now and then loses a new tab's
  // renderer while it starts; that tab is left for a fresh one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto tab = qv::open_tab(browser.port());
    EXPECT_TRUE(tab.ok());
    if (!tab.ok()) return out;
    page = qv::attach_target(s, *tab);
    EXPECT_TRUE(page.ok());
    if (!page.ok()) return out;
    auto nav = qv::navigate(s, *page, qv::format("http://127.0.0.1:{}/host", pages.port()));
    if (nav.ok()) break;
    const bool crashed = s.crashed_targets.erase(*tab) > 0;
    EXPECT_TRUE(crashed && attempt < 2) << nav.error().text;
    if (!crashed) return out;
  }
  // A loaded machine can take a while to start the iframe's process.
  for (int i = 0; i < 400 && !has_iframe_target(browser.port()); ++i) qv::sleep_ms(50);
  EXPECT_TRUE(has_iframe_target(browser.port()));

  std::set<std::string> seen;
  for (int scan = 0; scan < 10; ++scan) {
    s.event_queue.clear();  // as the settle wait leaves it
    auto frames = qv::find_frame_sessions(s, *page);
    EXPECT_EQ(frames.size(), 2u) << "scan " << scan;
    if (frames.size() != 2) return out;
    EXPECT_TRUE(frames[1].target_id.has_value());
    seen.insert(*frames[1].session_id);
  }
  out.sessions_seen = seen.size();
  out.still_attached = live_sessions(s, seen);
  return out;
}

TEST(ScanDriverChromium, FrameSessionsDoNotAccumulateOverTenScans) {
  if (!qvtest::Chromium::available()) GTEST_SKIP() << "no Chromium installed";
  // The first scan finds the frame by auto-attach; the next attaches it once
  // through the target list, and every later scan reuses that session. On a
  // loaded machine the auto-attach can come late and add one more session;
  // what must not happen is one more per scan.
  TenScans t = ten_scans();
  EXPECT_GE(t.sessions_seen, 1u);
  EXPECT_LE(t.sessions_seen, 3u);
  EXPECT_LE(t.still_attached, 3u);
}

}  // namespace

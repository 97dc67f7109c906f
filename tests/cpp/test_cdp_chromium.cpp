// The DevTools session against a real headless Chromium.
#include <gtest/gtest.h>

#include "browser/cdp_session.hpp"
#include "browser/devtools_http.hpp"
#include "chromium_suite.hpp"
#include "devtools_peer.hpp"

using qv::CdpSession;
using qv::Json;

namespace {

class CdpChromium : public qvtest::ChromiumSuite {};

Json eval_params(const std::string& expr) {
  Json p = Json::object();
  p["expression"] = expr;
  p["returnByValue"] = true;
  return p;
}

TEST_F(CdpChromium, AttachEvaluateNavigateAndDialogs) {
  uint16_t port = browser_->port();
  auto tab = qv::open_tab(port);
  ASSERT_TRUE(tab.ok()) << tab.error().message;
  CdpSession s(port);
  auto sid = qv::attach_target(s, *tab);
  ASSERT_TRUE(sid.ok()) << sid.error().text;

  auto r = qv::cdp_call(s, "Runtime.evaluate", eval_params("1+1"), *sid, 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ((*r)["result"]["value"], 2);

  // A page that is not served: the browser answers with an error text.
  auto bad = qv::navigate(s, *sid, "http://no-such-host.invalid/");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text.rfind("could not load http://no-such-host.invalid/: net::ERR_", 0), 0u)
      << bad.error().text;

  // An alert raised while the call waits is accepted at once; the call returns.
  r = qv::cdp_call(s, "Runtime.evaluate", eval_params("alert('  Saved!  '); 7"), *sid, 10);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ((*r)["result"]["value"], 7);
  ASSERT_FALSE(s.page_notices.empty());
  EXPECT_EQ(s.page_notices.back(), "the page opened a JavaScript alert saying \"Saved!\" and it was accepted");

  r = qv::cdp_call(s, "Runtime.evaluate", eval_params("prompt('Name?')"), *sid, 10);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(s.page_notices.back(), "the page opened a JavaScript prompt saying \"Name?\" and it was dismissed");

  // Ids keep growing across a reconnect; the attachment is made anew.
  uint64_t before = s.next_id;
  qv::disconnect(s);
  auto sid2 = qv::attach_target(s, *tab);
  ASSERT_TRUE(sid2.ok()) << sid2.error().text;
  EXPECT_GT(s.next_id, before);
  r = qv::cdp_call(s, "Runtime.evaluate", eval_params("6*7"), *sid2, 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ((*r)["result"]["value"], 42);
  qv::disconnect(s);
  (void)qv::close_target(port, *tab);
}

TEST_F(CdpChromium, NavigateWaitsForTheLoadEventOfTheNewDocument) {
  uint16_t port = browser_->port();
  auto tab = qv::open_tab(port);
  ASSERT_TRUE(tab.ok()) << tab.error().message;
  CdpSession s(port);
  auto sid = qv::attach_target(s, *tab);
  ASSERT_TRUE(sid.ok()) << sid.error().text;
  // The browser has taken the attachment's own commands before the page moves on
  // (a navigation racing them can crash the fresh renderer in this browser build).
  ASSERT_TRUE(qv::cdp_call(s, "Runtime.evaluate", eval_params("1"), *sid, 5).ok());
  // A local page that sets a flag in its load handler.
  qvtest::DevToolsPeer site;
  site.set_http([](int fd, const std::string&) {
    std::string body = "<title>t</title><script>addEventListener('load',()=>{window.loaded=true})</script>";
    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
    return ::send(fd, r.data(), r.size(), MSG_NOSIGNAL) > 0;
  });
  std::string url = qv::format("http://127.0.0.1:{}/page.html", site.port());
  auto nav = qv::navigate(s, *sid, url);
  ASSERT_TRUE(nav.ok()) << nav.error().text;
  auto r = qv::cdp_call(s, "Runtime.evaluate", eval_params("window.loaded === true"), *sid, 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ((*r)["result"]["value"], true);
  EXPECT_EQ(s.navigating_sessions.count(*sid), 0u);

  // A renderer stuck in a script never commits the next document of its
  // site: the navigation starts, but its document never comes.
  (void)qv::cdp_send(s, "Runtime.evaluate", eval_params("setTimeout(() => { while (true) {} }, 50); 1"), *sid);
  qv::sleep_ms(300);
  Json p = Json::object();
  p["url"] = qv::format("http://127.0.0.1:{}/next.html", site.port());
  auto started = qv::cdp_call(s, "Page.navigate", p, *sid, 10);
  ASSERT_TRUE(started.ok()) << started.error().text;
  const std::string loader = (*started)["loaderId"].get<std::string>();
  EXPECT_FALSE(qv::wait_for_document(s, *sid, &loader, 2.0));
  qv::disconnect(s);
  (void)qv::close_target(port, *tab);
}

TEST_F(CdpChromium, RawReplyOfAScreenshot) {
  uint16_t port = browser_->port();
  auto tab = qv::open_tab(port);
  ASSERT_TRUE(tab.ok());
  CdpSession s(port);
  auto sid = qv::attach_target(s, *tab);
  ASSERT_TRUE(sid.ok());
  Json p = Json::object();
  p["format"] = "jpeg";
  p["quality"] = 75;
  auto raw = qv::cdp_call_raw(s, "Page.captureScreenshot", p, *sid, 30);
  ASSERT_TRUE(raw.ok()) << raw.error().text;
  auto parsed = qv::parse_json(raw->result());
  ASSERT_TRUE(parsed.ok());
  EXPECT_GT((*parsed)["data"].get<std::string>().size(), 100u);
  qv::disconnect(s);
  (void)qv::close_target(port, *tab);
}

}  // namespace

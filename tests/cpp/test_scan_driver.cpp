// The live scan against a scripted DevTools peer: the settle wait, frame
// discovery and placement arithmetic, and scan_page on recorded replies of
// a small form page (domains enabled once, event queue, stored outputs).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "browser/cdp_session.hpp"
#include "browser/session_domains.hpp"
#include "core/base64.hpp"
#include "tree/scan_driver.hpp"
#include "devtools_peer.hpp"
#include "snapshot_builder.hpp"
#include "tree/cross_frames.hpp"
#include "tree/element_config.hpp"
#include "tree/marks.hpp"
#include "tree/settle.hpp"

using qv::CdpSession;
using qv::Json;
using qvtest::DevToolsPeer;
using qvtest::PeerConn;
using qvtest::reply_to;

namespace {

Json J(const char* s) { return Json::parse(s); }

std::string read_fixture(const std::string& name) {
  std::ifstream f(std::string(QV_TEST_DATA) + "/scan/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A peer that answers commands by method (any session) and sends the events
// a handler returns; everything it received is kept in order.
class ScriptedBrowser {
 public:
  using Handler = std::function<std::vector<Json>(const Json& cmd, PeerConn& c)>;

  ScriptedBrowser() {
    peer_.set_script([this](PeerConn& c) {
      while (!stop_) {
        Json cmd = c.recv_command(50);
        if (cmd.is_null()) continue;
        std::string method = cmd["method"];
        Handler h;
        {
          std::lock_guard<std::mutex> g(mu_);
          seen_.push_back(cmd);
          if (auto it = handlers_.find(method); it != handlers_.end()) h = it->second;
        }
        if (h) {
          for (const auto& out : h(cmd, c)) c.send_json(out);
        } else {
          c.send_json(reply_to(cmd, Json::object()));
        }
      }
    });
  }
  ~ScriptedBrowser() { stop_ = true; }
  uint16_t port() const { return peer_.port(); }
  void on(const std::string& method, Handler h) {
    std::lock_guard<std::mutex> g(mu_);
    handlers_[method] = std::move(h);
  }
  void reply(const std::string& method, Json result) {
    on(method, [result](const Json& cmd, PeerConn&) { return std::vector<Json>{reply_to(cmd, result)}; });
  }
  std::vector<Json> seen() {
    std::lock_guard<std::mutex> g(mu_);
    return seen_;
  }
  std::vector<std::string> calls(const std::string& method) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (const auto& c : seen_)
      if (c["method"] == method) out.push_back(c.contains("sessionId") ? c["sessionId"].get<std::string>() : "");
    return out;
  }
  std::vector<Json> params_of(const std::string& method) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<Json> out;
    for (const auto& c : seen_)
      if (c["method"] == method) out.push_back(c.value("params", Json::object()));
    return out;
  }
  std::vector<std::string> methods() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (const auto& c : seen_) out.push_back(c["method"]);
    return out;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Json> seen_;
  DevToolsPeer peer_;  // last: its thread is joined before the members it reads go
};

Json network_event(const char* method, const char* id, const char* session, const char* type = "XHR") {
  Json e = Json::object();
  e["method"] = method;
  e["params"] = Json::object();
  e["params"]["requestId"] = id;
  e["params"]["type"] = type;
  e["sessionId"] = session;
  return e;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// ---- settle wait ----------------------------------------------------------------

TEST(SettleWait, QuietPageSeededRequestsAndFilteredTypes) {
  ScriptedBrowser b;
  CdpSession s(b.port());
  ASSERT_TRUE(qv::connect_devtools(s).ok());

  struct Case {
    const char* name;
    std::vector<Json> queued;
    uint64_t min_ms, max_ms;
  };
  const Case cases[] = {
      {"nothing queued", {}, 55, 400},
      // A seeded request that never ends stops counting 1.5 s in.
      {"seeded request", {network_event("Network.requestWillBeSent", "r1", "P")}, 1500, 1800},
      // Types that never settle are not seeded; other sessions are not looked at.
      {"filtered types and other sessions",
       {network_event("Network.requestWillBeSent", "e1", "P", "EventSource"),
        network_event("Network.requestWillBeSent", "m1", "P", "Media"),
        network_event("Network.requestWillBeSent", "d1", "P", "Document"),
        network_event("Network.requestWillBeSent", "o1", "OTHER")},
       55, 400},
      // Started and finished before the wait: nothing stays in flight.
      {"finished before the wait",
       {network_event("Network.requestWillBeSent", "r2", "P"), network_event("Network.loadingFinished", "r2", "P")},
       55, 400},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.queued) qv::dispatch_event(s, e);
    auto t0 = std::chrono::steady_clock::now();
    uint64_t settle = qv::settle_wait(s, "P");
    double took = ms_since(t0);
    EXPECT_GE(settle, c.min_ms) << c.name;
    EXPECT_LE(settle, c.max_ms) << c.name;
    EXPECT_LE(static_cast<double>(settle), took + 1) << c.name;
    EXPECT_TRUE(s.event_queue.empty()) << c.name;
  }
}

TEST(SettleWait, RequestsStartingDuringTheWaitHoldItUntilTheyEnd) {
  ScriptedBrowser b;
  CdpSession s(b.port());
  // Any command starts a request that ends 400 ms later, with traffic of
  // another session in between that must not matter.
  b.on("Go", [](const Json& cmd, PeerConn& c) {
    c.send_json(reply_to(cmd, Json::object()));
    c.send_json(network_event("Network.requestWillBeSent", "late", "P"));
    for (int i = 0; i < 8; ++i) {
      usleep(50000);
      c.send_json(network_event("Network.requestWillBeSent", "x", "OTHER"));
    }
    return std::vector<Json>{network_event("Network.loadingFinished", "late", "P")};
  });
  ASSERT_TRUE(qv::cdp_send(s, "Go", Json::object(), std::nullopt).ok());
  uint64_t settle = qv::settle_wait(s, "P");
  EXPECT_GE(settle, 400u + 150u - 20u);
  EXPECT_LE(settle, 1200u);
}

// A fetch() whose answer the page never reads: the browser tells its headers
// and its whole body, and that it finished only once the page takes the
// body. It holds the wait no longer than its body takes to come; a body
// still coming holds it, and so does one of no declared length until the
// browser says it finished.
TEST(SettleWait, AnAnswerWhoseBodyCameHoldsTheWaitNoLonger) {
  auto response = [](const char* id, const char* headers) {
    Json e = network_event("Network.responseReceived", id, "P", "Fetch");
    e["params"]["response"] = Json::parse(std::string(R"({"status":200,"headers":)") + headers + "}");
    return e;
  };
  auto data = [](const char* id, int n) {
    Json e = network_event("Network.dataReceived", id, "P", "Fetch");
    e["params"]["dataLength"] = n;
    e["params"]["encodedDataLength"] = n;
    return e;
  };
  struct Case {
    const char* name;
    const char* headers;
    int first_bytes, later_bytes;  // the body's bytes at once, and 600 ms later
    uint64_t min_ms, max_ms;
  };
  const Case cases[] = {
      {"whole body came, never read", R"({"Content-Length":"11"})", 11, 0, 100, 500},
      {"body of no content", R"({"Content-Length":"0"})", 0, 0, 100, 500},
      {"rest of the body comes 600 ms later", R"({"Content-Length":"11"})", 6, 5, 600 + 150 - 20, 1200},
      {"chunked body, never finished", R"({"Transfer-Encoding":"chunked"})", 21, 0, 2950, 3400},
  };
  for (const Case& c : cases) {
    ScriptedBrowser b;
    CdpSession s(b.port());
    b.on("Go", [&](const Json& cmd, PeerConn& conn) {
      conn.send_json(reply_to(cmd, Json::object()));
      conn.send_json(network_event("Network.requestWillBeSent", "save", "P", "Fetch"));
      conn.send_json(response("save", c.headers));
      if (c.first_bytes) conn.send_json(data("save", c.first_bytes));
      if (c.later_bytes) {
        usleep(600000);
        conn.send_json(data("save", c.later_bytes));
      }
      return std::vector<Json>{};
    });
    ASSERT_TRUE(qv::cdp_send(s, "Go", Json::object(), std::nullopt).ok());
    uint64_t settle = qv::settle_wait(s, "P");
    EXPECT_GE(settle, c.min_ms) << c.name;
    EXPECT_LE(settle, c.max_ms) << c.name;
  }
}

// ---- frames ---------------------------------------------------------------------

TEST(CrossFrames, DiscoveryByAutoAttachAndTargetList) {
  ScriptedBrowser b;
  CdpSession s(b.port());
  auto attached = [](const char* parent, const char* child, const char* type, const char* target) {
    Json e = J(R"({"method":"Target.attachedToTarget","params":{"targetInfo":{}}})");
    e["sessionId"] = parent;
    e["params"]["sessionId"] = child;
    e["params"]["targetInfo"]["type"] = type;
    if (target) e["params"]["targetInfo"]["targetId"] = target;
    return e;
  };
  b.on("Target.setAutoAttach", [&](const Json& cmd, PeerConn&) {
    std::vector<Json> out{reply_to(cmd, Json::object())};
    if (cmd["sessionId"] == "P") {
      out.push_back(attached("P", "C1", "iframe", "T1"));
      out.push_back(attached("P", "C1", "iframe", "T1"));     // reported twice
      out.push_back(attached("P", "W1", "worker", "TW"));     // not a frame
      out.push_back(attached("P", "C3", "page", nullptr));    // no target id
    }
    return out;
  });
  b.reply("Target.getTargets", J(R"({"targetInfos":[
      {"type":"iframe","targetId":"T1"}, {"type":"iframe","targetId":"T4"},
      {"type":"page","targetId":"T5"}, {"type":"iframe"}, "junk"]})"));
  b.reply("Target.attachToTarget", J(R"({"sessionId":"C4"})"));

  auto frames = qv::find_frame_sessions(s, "P");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_FALSE(frames[0].session_id);
  EXPECT_EQ(frames[1].session_id, "C1");
  EXPECT_EQ(frames[1].parent_session_id, "P");
  EXPECT_EQ(frames[1].target_id, "T1");
  EXPECT_EQ(frames[2].session_id, "C3");
  EXPECT_FALSE(frames[2].target_id);
  EXPECT_EQ(frames[3].session_id, "C4");
  EXPECT_FALSE(frames[3].parent_session_id);
  EXPECT_EQ(frames[3].target_id, "T4");
  // The second pass asks the children found in the first.
  EXPECT_EQ(b.calls("Target.setAutoAttach"), (std::vector<std::string>{"P", "C1", "C3"}));
  EXPECT_EQ(b.calls("Target.attachToTarget").size(), 1u);

  // The next scan reuses the frame it attached from the list.
  s.event_queue.clear();
  frames = qv::find_frame_sessions(s, "P");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[3].session_id, "C4");
  EXPECT_EQ(b.calls("Target.attachToTarget").size(), 1u);
}

TEST(CrossFrames, OnlyTheBoundTabsFramesAreTaken) {
  const Json targets = J(R"({"targetInfos":[
      {"type":"page","targetId":"TAB"}, {"type":"page","targetId":"OTHER"},
      {"type":"iframe","targetId":"F1","parentId":"TAB","parentFrameId":"TAB"},
      {"type":"iframe","targetId":"F2","parentId":"OTHER","parentFrameId":"OTHER"},
      {"type":"iframe","targetId":"F3","parentId":"F1","parentFrameId":"SUB"},
      {"type":"iframe","targetId":"F4","parentId":"F2"},
      {"type":"iframe","targetId":"F5","parentFrameId":"TAB"},
      {"type":"iframe","targetId":"F6"},
      {"type":"iframe","targetId":"F7","parentId":"F8"}, {"type":"iframe","targetId":"F8","parentId":"TAB"}]})");
  using Set = std::unordered_set<std::string>;
  EXPECT_EQ(qv::frames_of_page(targets, std::string("TAB")), (Set{"F1", "F3", "F5", "F6", "F7", "F8"}));
  EXPECT_EQ(qv::frames_of_page(targets, std::string("OTHER")), (Set{"F2", "F4", "F6"}));
  EXPECT_EQ(qv::frames_of_page(targets, std::string("NONE")), (Set{"F6"}));
  EXPECT_EQ(qv::frames_of_page(targets, std::nullopt).size(), 8u);
  EXPECT_TRUE(qv::frames_of_page(J("{}"), std::string("TAB")).empty());

  // The page session of TAB: the other tab's frame is neither attached nor
  // listed, and an attach event under another tab's session is passed over.
  ScriptedBrowser b;
  CdpSession s(b.port());
  s.attached_sessions["TAB"] = "P";
  s.attached_sessions["OTHER"] = "Q";
  b.on("Target.setAutoAttach", [&](const Json& cmd, PeerConn&) {
    Json e = J(R"({"method":"Target.attachedToTarget","sessionId":"Q",
                   "params":{"sessionId":"C2","targetInfo":{"type":"iframe","targetId":"F2"}}})");
    return std::vector<Json>{e, reply_to(cmd, Json::object())};
  });
  b.reply("Target.getTargets", J(R"({"targetInfos":[{"type":"page","targetId":"TAB"},
      {"type":"iframe","targetId":"F2","parentId":"OTHER"}]})"));
  auto frames = qv::find_frame_sessions(s, "P");
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_TRUE(b.calls("Target.attachToTarget").empty());
  EXPECT_TRUE(s.event_queue.empty());
}

TEST(CrossFrames, AFrameHeldByAnotherFrameIsPlacedThroughIt) {
  // The target list names the inner frames before the frames holding them.
  ScriptedBrowser b;
  CdpSession s(b.port());
  s.attached_sessions["TAB"] = "P";
  b.reply("Target.getTargets", J(R"({"targetInfos":[{"type":"page","targetId":"TAB"},
      {"type":"iframe","targetId":"DEEP","parentId":"IN"}, {"type":"iframe","targetId":"IN","parentId":"MID"},
      {"type":"iframe","targetId":"MID","parentId":"TAB"}]})"));
  b.on("Target.attachToTarget", [](const Json& cmd, PeerConn&) {
    Json r = Json::object();
    r["sessionId"] = "S-" + cmd["params"]["targetId"].get<std::string>();
    return std::vector<Json>{reply_to(cmd, r)};
  });
  auto frames = qv::find_frame_sessions(s, "P");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1].session_id, "S-MID");
  EXPECT_FALSE(frames[1].parent_session_id);
  EXPECT_EQ(frames[2].session_id, "S-IN");
  EXPECT_EQ(frames[2].parent_session_id, "S-MID");
  EXPECT_EQ(frames[3].session_id, "S-DEEP");
  EXPECT_EQ(frames[3].parent_session_id, "S-IN");

  // The element is asked for in the holder's session and measured in its
  // viewport, which lies at (100, 50) on the screenshot: dpr 2.
  b.reply("DOM.getFrameOwner", J(R"({"backendNodeId":7})"));
  b.reply("DOM.getBoxModel", J(R"({"model":{"content":[10,20,110,20,110,70,10,70]}})"));
  auto box = qv::place_frame(s, "P", frames[2], 2.0, {}, qv::FrameBox{100, 50, 600, 400});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x, 120.0);
  EXPECT_EQ(box->y, 90.0);
  EXPECT_EQ(box->w, 200.0);
  EXPECT_EQ(box->h, 100.0);
  EXPECT_EQ(box->owner, 7);
  EXPECT_EQ(b.calls("DOM.getFrameOwner"), (std::vector<std::string>{"S-MID"}));
  EXPECT_EQ(b.calls("DOM.getBoxModel"), (std::vector<std::string>{"S-MID"}));
}

TEST(CrossFrames, PlacementAndVisibleClip) {
  // Content quad at CSS (100, 50)-(500, 250), dpr 2.
  auto box = qv::frame_box_from_box_model(J(R"({"model":{"content":[100,50,500,50,500,250,100,250]}})"), 2.0);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x, 200.0);
  EXPECT_EQ(box->y, 100.0);
  EXPECT_EQ(box->w, 800.0);
  EXPECT_EQ(box->h, 400.0);
  for (const char* bad : {R"({})", R"({"model":{"content":[1,2,3,4,5]}})",
                          R"({"model":{"content":[1,"2",3,4,5,6]}})", R"({"model":{"content":{}}})"})
    EXPECT_FALSE(qv::frame_box_from_box_model(J(bad), 1.0)) << bad;

  // Drawn by the holder's snapshot at (30, 60), 1.5 times the box model's
  // size (a frame under CSS zoom): the content box, 7 px inside a border box
  // of 394 x 184, keeps its place in it.
  const char* zoomed = R"({"model":{"border":[10,20,404,20,404,204,10,204],"content":[17,27,397,27,397,197,17,197]}})";
  auto in = qv::frame_box_in_border_box(J(zoomed), qv::ScanRect{30, 60, 591, 276});
  ASSERT_TRUE(in);
  EXPECT_DOUBLE_EQ(in->x, 40.5);
  EXPECT_DOUBLE_EQ(in->y, 70.5);
  EXPECT_DOUBLE_EQ(in->w, 570.0);
  EXPECT_DOUBLE_EQ(in->h, 255.0);
  EXPECT_FALSE(qv::frame_box_in_border_box(J(zoomed), qv::ScanRect{30, 60, 0, 276}));
  EXPECT_FALSE(qv::frame_box_in_border_box(J(R"({"model":{"content":[17,27,397,27,397,197,17,197]}})"),
                                           qv::ScanRect{30, 60, 591, 276}));

  const double nan = std::nan("");
  struct Case {
    qv::FrameBox box;
    double margin;
    std::optional<qv::ScanRect> clip;
  };
  const Case cases[] = {
      {{100, 100, 200, 100}, 0, qv::ScanRect{100, 100, 200, 100}},
      {{-100, 700, 200, 200}, 0, qv::ScanRect{0, 700, 100, 100}},      // half visible
      {{-300, 100, 200, 100}, 0, std::nullopt},                       // left of the viewport
      {{100, 800, 200, 100}, 0, std::nullopt},                        // below it
      {{100, 800, 200, 100}, 20, qv::ScanRect{100, 800, 200, 20}},    // inside the margin
      {{nan, 10, 100, 100}, 0, qv::ScanRect{0, 10, 1280, 100}},       // NaN edges: the viewport's
  };
  for (const auto& c : cases) {
    auto got = qv::frame_visible_clip(c.box, 1280, 800, c.margin);
    ASSERT_EQ(got.has_value(), c.clip.has_value()) << c.box.x << "," << c.box.y;
    if (!got) continue;
    EXPECT_EQ(got->x, c.clip->x);
    EXPECT_EQ(got->y, c.clip->y);
    EXPECT_EQ(got->w, c.clip->w);
    EXPECT_EQ(got->h, c.clip->h);
  }
}

// ---- scan_page ------------------------------------------------------------------

std::string gray_jpeg() {
  qv::RgbImage img;
  img.width = 1280;
  img.height = 800;
  img.pixels.assign(1280 * 800 * 3, 200);
  return qv::encode_jpeg_rgb(img).value();
}

qv::Status bound_ok(qv::ScannerState& st) {
  if (!st.bound_target) st.bound_target = "TAB";
  return qv::ok_status();
}
qv::Status recreate_fails(qv::ScannerState&) { return qv::Error::msg("cannot open"); }
void nothing(qv::ScannerState&) {}
std::string one_tab(qv::ScannerState&) { return "[1] http://127.0.0.1:8000/form.html (current) - Form"; }
qv::CapturedJpeg gray_capture() {
  std::string jpeg = gray_jpeg();
  return {jpeg, qv::base64_encode(jpeg)};
}
qv::Result<qv::CapturedJpeg> capture_gray(CdpSession&, const std::string&) { return gray_capture(); }
qv::Result<qv::CapturedJpeg> capture_fails(CdpSession&, const std::string&) {
  return qv::Error::msg("Page.captureScreenshot timed out");
}

// A handler answering every command with a DevTools error.
ScriptedBrowser::Handler fails_with(const char* message) {
  return [message](const Json& cmd, PeerConn&) {
    Json r = Json::object();
    r["id"] = cmd["id"];
    r["error"] = Json::object();
    r["error"]["code"] = -32000;
    r["error"]["message"] = message;
    r["sessionId"] = cmd["sessionId"];
    return std::vector<Json>{r};
  };
}

// A browser serving the recorded replies of the form page on session "P".
void serve_form_page(ScriptedBrowser& b) {
  b.reply("Target.attachToTarget", J(R"({"sessionId":"P"})"));
  b.reply("Page.getFrameTree", Json::parse(read_fixture("form_frame_tree.json")));
  b.reply("Page.getLayoutMetrics", Json::parse(read_fixture("form_metrics.json")));
  b.reply("DOMSnapshot.captureSnapshot", Json::parse(read_fixture("form_snapshot.json")));
  b.reply("Accessibility.getFullAXTree", Json::parse(read_fixture("form_ax.json")));
  b.reply("Target.getTargets", J(R"({"targetInfos":[]})"));
}

TEST(ScanPage, FormPageOutputsDomainsOnceAndEventQueue) {
  ScriptedBrowser b;
  serve_form_page(b);
  qv::ScannerState st(b.port());
  st.element_config = qv::load_element_config("/nonexistent/element.config.json");
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};

  auto stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_NE(stats->find(" interactive, "), std::string::npos);
  EXPECT_NE(stats->find(" ms settle, 1 sessions, 0 frames skipped, "), std::string::npos) << *stats;
  EXPECT_EQ(st.current_url, "http://127.0.0.1:8000/form.html");
  EXPECT_EQ(st.element_tree_text.rfind("<element>\n  [1] <page scrollable>the whole page</page>\n", 0), 0u);
  EXPECT_NE(st.element_tree_text.find("<button type=\"submit\">Sign in</button>"), std::string::npos);
  EXPECT_EQ(st.all_tabs_text, "[1] http://127.0.0.1:8000/form.html (current) - Form");
  ASSERT_TRUE(st.annotated_image && st.frontend_image);
  EXPECT_NE(*st.annotated_image, *st.frontend_image);
  const Json& page = st.element_mapping["1"];
  EXPECT_EQ(page["rect"], J("[0.0, 0.0, 1280.0, 800.0]"));
  EXPECT_EQ(st.dpr, 1.0);
  for (auto& [key, entry] : st.element_mapping.items()) EXPECT_TRUE(entry.contains("rect")) << key;

  const std::vector<std::string> enable{"P"};
  for (const char* m : {"Page.enable", "DOM.enable", "Accessibility.enable", "Network.enable"})
    EXPECT_GE(b.calls(m).size(), 1u) << m;
  auto count_enable = [&] { return b.calls("DOM.enable").size() + b.calls("Network.enable").size(); };
  const size_t enables = count_enable();

  // After a page-changing action the network events stay for the settle
  // wait; everything else goes.
  st.action_ran = true;
  qv::dispatch_event(st.session, network_event("Network.requestWillBeSent", "r1", "P"));
  qv::dispatch_event(st.session, J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"P"})"));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(qv::scan_page(st, ops).ok());
  EXPECT_GE(ms_since(t0), 1500);  // the seeded request held the wait
  EXPECT_FALSE(st.action_ran);
  EXPECT_EQ(count_enable(), enables);  // the session was enabled already

  // Marks off: the model's image is the capture itself.
  st.marks_enabled = false;
  ASSERT_TRUE(qv::scan_page(st, ops).ok());
  EXPECT_EQ(*st.annotated_image, *st.frontend_image);
}

// Between scans a session keeps only domains whose browser-side work comes
// with a navigation or a request; the accessibility domain, which makes the
// browser update its tree at every change of the page, is on only while a
// scan reads, read or not.
std::set<std::string> domains_left_on(ScriptedBrowser& b, const std::string& session) {
  std::set<std::string> on;
  for (const Json& c : b.seen()) {
    if (!c.contains("sessionId") || c["sessionId"] != session) continue;
    const std::string m = c["method"];
    const std::string domain = m.substr(0, m.find('.'));
    if (m.ends_with(".enable")) on.insert(domain);
    if (m.ends_with(".disable")) on.erase(domain);
  }
  return on;
}

// The domains are given back without waiting for the browser's reply: the
// peer reads them on its own thread, so the check waits for them, bounded.
void wait_for_calls(ScriptedBrowser& b, const std::string& method, size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (b.calls(method).size() < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ScanPage, OnlyDomainsWithoutWorkPerPageChangeStayOnBetweenScans) {
  EXPECT_EQ(std::vector<std::string>(qv::kept_page_domains().begin(), qv::kept_page_domains().end()),
            (std::vector<std::string>{"Page.enable", "DOM.enable", "Network.enable"}));
  EXPECT_EQ(std::vector<std::string>(qv::kept_frame_domains().begin(), qv::kept_frame_domains().end()),
            (std::vector<std::string>{"Page.enable", "DOM.enable"}));
  EXPECT_EQ(std::vector<std::string>(qv::scan_only_domains().begin(), qv::scan_only_domains().end()),
            (std::vector<std::string>{"Accessibility.enable"}));

  ScriptedBrowser b;
  serve_form_page(b);
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  const std::set<std::string> kept{"DOM", "Network", "Page"};
  for (int scan = 1; scan <= 2; ++scan) {
    ASSERT_TRUE(qv::scan_page(st, ops).ok());
    EXPECT_EQ(b.calls("Accessibility.enable").size(), static_cast<size_t>(scan));
    wait_for_calls(b, "Accessibility.disable", static_cast<size_t>(scan));
    EXPECT_EQ(domains_left_on(b, "P"), kept) << scan;
  }
  // Taken before the tree is read.
  std::vector<std::string> order;
  for (const Json& c : b.seen())
    if (c["method"] == "Accessibility.enable" || c["method"] == "Accessibility.getFullAXTree") order.push_back(c["method"]);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "Accessibility.enable");

  // A scan whose tree read fails gives the domain back all the same.
  b.on("Accessibility.getFullAXTree", fails_with("busy"));
  ASSERT_TRUE(qv::scan_page(st, ops).ok());
  wait_for_calls(b, "Accessibility.disable", 3);
  EXPECT_EQ(domains_left_on(b, "P"), kept);
}

TEST(ScanPage, AnUnreadAccessibilityTreeIsSaid) {
  ScriptedBrowser b;
  serve_form_page(b);
  b.on("Accessibility.getFullAXTree", fails_with("busy"));
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  auto stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  // The page's tree and that of the frame in its renderer.
  const std::string tail = " noise, 2 accessibility trees unread";
  ASSERT_GE(stats->size(), tail.size());
  EXPECT_EQ(stats->substr(stats->size() - tail.size()), tail) << *stats;
  EXPECT_NE(st.element_tree_text.find("Sign in"), std::string::npos);
  auto notices = qv::take_notices(st.session);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "the page's accessibility tree could not be read, so the last scan shows its elements without roles, "
            "names or states");

  // Read again: the line is the usual one.
  serve_form_page(b);
  stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->find("unread"), std::string::npos) << *stats;
  EXPECT_TRUE(st.session.page_notices.empty());
}

// A notice about what a scan could not read holds until the next scan: one
// that reads the page whole takes it back, with no action between. The scan
// that met it says so in its answer, and the notice is about its tab.
TEST(ScanPage, AnUnreadTreeIsToldUntilTheNextScan) {
  ScriptedBrowser b;
  serve_form_page(b);
  b.on("Accessibility.getFullAXTree", fails_with("busy"));
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  const std::string unread =
      "the page's accessibility tree could not be read, so the last scan shows its elements without roles, "
      "names or states";
  auto r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_NE(r->stats.find(" accessibility trees unread Note: " + unread), std::string::npos) << r->stats;
  ASSERT_EQ(st.session.page_notices.size(), 1u);
  EXPECT_EQ(st.session.notice_pages[unread], "TAB");

  serve_form_page(b);
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->stats.find("Note:"), std::string::npos) << r->stats;
  EXPECT_TRUE(st.session.page_notices.empty());
}

// A dialog met during a scan is told by its answer and stays about no one
// page, as dialogs met at any other time; what the scan could not read is
// about its tab.
TEST(ScanPage, ADialogMetDuringAScanIsAboutNoOnePage) {
  ScriptedBrowser b;
  serve_form_page(b);
  b.on("Accessibility.getFullAXTree", [](const Json& cmd, PeerConn& c) {
    Json e = Json::object();
    e["method"] = "Page.javascriptDialogOpening";
    e["params"] = Json::object();
    e["params"]["type"] = "alert";
    e["params"]["message"] = "hi";
    e["sessionId"] = cmd.value("sessionId", std::string("S"));
    std::vector<Json> out{e};
    for (auto& r : fails_with("busy")(cmd, c)) out.push_back(r);
    return out;
  });
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  const std::string dialog = "the page opened a JavaScript alert saying \"hi\" and it was accepted";
  auto r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_NE(r->stats.find(dialog), std::string::npos) << r->stats;
  EXPECT_EQ(st.session.notice_pages.count(dialog), 0u);
  EXPECT_EQ(st.session.notice_pages.size(), 1u);
  EXPECT_EQ(qv::take_notices_for(st.session, {"OTHER"}), (std::vector<std::string>{dialog}));
}

// Frames in the page's own renderer are child documents of its snapshot;
// each one the scan enters has its accessibility tree read once, by frame id,
// so its fields carry their names; the reads are sent with the page's own,
// all before any answer. A frame out of sight is not read, and a page
// without frames sends one read only.
TEST(ScanPage, FramesInThePagesRendererAreReadOnceEach) {
  using qv::DocSpec;
  using qv::NodeSpec;
  auto frame_doc = [](const char* id) {
    return DocSpec{.nodes = {NodeSpec{.name = "HTML", .bounds = {0, 0, 300, 100}},
                             NodeSpec{.parent = 0, .name = "BODY", .bounds = {0, 0, 300, 100}},
                             NodeSpec{.parent = 1, .name = "INPUT", .bounds = {10, 10, 100, 20}}},
                   .frame_id = id};
  };
  auto page = [](std::vector<std::array<double, 4>> frames) {
    DocSpec d{.nodes = {NodeSpec{.name = "HTML", .bounds = {0, 0, 1280, 800}},
                        NodeSpec{.parent = 0, .name = "BODY", .bounds = {0, 0, 1280, 800}},
                        NodeSpec{.parent = 1, .name = "INPUT", .bounds = {10, 10, 100, 20}}},
              .frame_id = "MAIN"};
    for (size_t k = 0; k < frames.size(); ++k)
      d.nodes.push_back(NodeSpec{.parent = 1, .name = "IFRAME", .bounds = frames[k],
                                 .content_doc = static_cast<int>(k + 1)});
    return d;
  };
  // Backend ids: 1000 * document + node + 1, so each document's field is 1000 * d + 3.
  const std::map<std::string, Json> trees{
      {"", J(R"({"nodes":[{"backendDOMNodeId":3,"role":{"value":"textbox"},"name":{"value":"Search"}}]})")},
      {"FA", J(R"({"nodes":[{"backendDOMNodeId":1003,"role":{"value":"textbox"},"name":{"value":"City"}}]})")},
      {"FB", J(R"({"nodes":[{"backendDOMNodeId":2003,"role":{"value":"textbox"},"name":{"value":"Street"}}]})")},
      {"FC", J(R"({"nodes":[{"backendDOMNodeId":3003,"role":{"value":"textbox"},"name":{"value":"Hidden"}}]})")}};
  struct Case {
    const char* what;
    std::vector<DocSpec> docs;
    std::vector<std::string> reads;  // frame ids read, "" for the page's own tree
    std::vector<std::string> names;
  } cases[] = {
      {"no frames", {page({})}, {""}, {"Search"}},
      {"two frames and one out of sight",
       {page({{0, 100, 300, 100}, {400, 100, 300, 100}, {0, 5000, 300, 100}}), frame_doc("FA"), frame_doc("FB"),
        frame_doc("FC")},
       {"", "FA", "FB"},
       {"Search", "City", "Street"}},
  };
  for (const auto& c : cases) {
    ScriptedBrowser b;
    serve_form_page(b);
    b.reply("DOMSnapshot.captureSnapshot", Json::parse(qv::make_snapshot(c.docs)));
    // Each read is held until no other command follows within 300 ms: reads
    // sent together arrive as one group.
    std::vector<std::string> reads;
    std::vector<size_t> groups;
    b.on("Accessibility.getFullAXTree", [&](const Json& first, PeerConn& conn) {
      std::vector<Json> held{first};
      for (Json more = conn.recv_command(300); !more.is_null(); more = conn.recv_command(300)) held.push_back(more);
      groups.push_back(held.size());
      std::vector<Json> out;
      for (const Json& cmd : held) {
        if (cmd["method"] != "Accessibility.getFullAXTree") {
          out.push_back(reply_to(cmd, Json::object()));
          continue;
        }
        const Json& p = cmd["params"];
        EXPECT_LE(p.size(), 1u) << p.dump();
        reads.push_back(p.value("frameId", std::string()));
        out.push_back(reply_to(cmd, trees.at(reads.back())));
      }
      return out;
    });
    qv::ScannerState st(b.port());
    st.element_config = qv::load_element_config("/nonexistent/element.config.json");
    qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
    for (int scan = 0; scan < 2; ++scan) {
      auto stats = qv::scan_page(st, ops);
      ASSERT_TRUE(stats.ok()) << stats.error().message;
      EXPECT_EQ(stats->find("unread"), std::string::npos) << *stats;
      for (const auto& name : c.names)
        EXPECT_NE(st.element_tree_text.find("<input role=\"textbox\">" + name + "</input>"), std::string::npos)
            << c.what << "\n" << st.element_tree_text;
      EXPECT_EQ(st.element_tree_text.find("Hidden"), std::string::npos) << c.what;
    }
    std::vector<std::string> want = c.reads;
    want.insert(want.end(), c.reads.begin(), c.reads.end());  // two scans
    EXPECT_EQ(reads, want) << c.what;
    EXPECT_EQ(groups, (std::vector<size_t>{c.reads.size(), c.reads.size()})) << c.what;
  }
}

// Frames of other renderers: all are asked at once whether they answer, and
// every frame left out is counted, one that shows no document, one inside a
// silent frame and one that cannot be attached included.
TEST(ScanPage, EveryFrameLeftOutIsCounted) {
  ScriptedBrowser b;
  serve_form_page(b);
  // C4 sits inside C1.
  b.on("Target.setAutoAttach", [](const Json& cmd, PeerConn&) {
    std::vector<Json> out{reply_to(cmd, Json::object())};
    const std::string parent = cmd.value("sessionId", std::string());
    const std::vector<std::string> children =
        parent == "P" ? std::vector<std::string>{"1", "2", "3"} : std::vector<std::string>{};
    for (const std::string& k : parent == "C1" ? std::vector<std::string>{"4"} : children) {
      Json e = J(R"({"method":"Target.attachedToTarget","params":{"targetInfo":{"type":"iframe"}}})");
      e["sessionId"] = parent;
      e["params"]["sessionId"] = "C" + k;
      e["params"]["targetInfo"]["targetId"] = "T" + k;
      out.push_back(e);
    }
    return out;
  });
  // A frame of the page's from the target list that cannot be attached.
  b.reply("Target.getTargets", J(R"({"targetInfos":[{"type":"iframe","targetId":"T9"}]})"));
  b.on("Target.attachToTarget", [](const Json& cmd, PeerConn&) {
    if (cmd["params"].value("targetId", std::string()) != "T9")
      return std::vector<Json>{reply_to(cmd, J(R"({"sessionId":"P"})"))};
    Json r = J(R"({"error":{"code":-32602,"message":"No target with given id found"}})");
    r["id"] = cmd["id"];
    return std::vector<Json>{r};
  });
  b.reply("DOM.getFrameOwner", J(R"({"backendNodeId":7})"));
  b.reply("DOM.getBoxModel", J(R"({"model":{"content":[100,100,400,100,400,300,100,300]}})"));
  // C1 never answers; C2 shows no document; C3 is read.
  b.on("Runtime.evaluate", [](const Json& cmd, PeerConn&) {
    if (cmd.value("sessionId", std::string()) == "C1") return std::vector<Json>{};
    return std::vector<Json>{reply_to(cmd, J(R"({"result":{"type":"number","value":0}})"))};
  });
  const Json page_snapshot = Json::parse(read_fixture("form_snapshot.json"));
  b.on("DOMSnapshot.captureSnapshot", [page_snapshot](const Json& cmd, PeerConn&) {
    const std::string sid = cmd.value("sessionId", std::string());
    return std::vector<Json>{reply_to(cmd, sid == "C2" ? J(R"({"documents":[],"strings":[]})") : page_snapshot)};
  });
  qv::ScannerState st(b.port());
  st.element_config = qv::load_element_config("/nonexistent/element.config.json");
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  for (int scan = 0; scan < 2; ++scan) {
    auto t0 = std::chrono::steady_clock::now();
    auto stats = qv::scan_page(st, ops);
    const double took = ms_since(t0);
    ASSERT_TRUE(stats.ok()) << stats.error().message;
    EXPECT_NE(stats->find(", 5 sessions, 4 frames skipped, "), std::string::npos) << *stats;
    // One question to each frame, sent together; the silent one is asked
    // for 10 s the first time and 1 s once known.
    EXPECT_EQ(b.calls("Runtime.evaluate").size(), 4u * (scan + 1));
    if (scan == 0) EXPECT_GE(took, 9500.0);
    else EXPECT_LT(took, 5000.0);
  }
  EXPECT_EQ(st.session.silent_frames, (std::unordered_set<std::string>{"T1"}));
  // The frame inside the silent one is not looked for in it.
  for (const auto& on : b.calls("DOM.getFrameOwner")) EXPECT_NE(on, "C1");
  EXPECT_EQ(b.calls("DOMSnapshot.captureSnapshot"), (std::vector<std::string>{"P", "C2", "C3", "P", "C2", "C3"}));
}

TEST(ScanPage, FailuresKeepThePreviousOutputs) {
  ScriptedBrowser b;
  serve_form_page(b);
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  ASSERT_TRUE(qv::scan_page(st, ops).ok());
  const std::string tree = st.element_tree_text;
  const Json mapping = st.element_mapping;

  ops.capture_screenshot = &capture_fails;
  auto failed = qv::scan_page(st, ops);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Page.captureScreenshot timed out");
  b.on("Page.getLayoutMetrics", fails_with("gone"));
  ops.capture_screenshot = &capture_gray;
  failed = qv::scan_page(st, ops);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "the browser refused the action: gone");
  EXPECT_EQ(st.element_tree_text, tree);
  EXPECT_EQ(st.element_mapping, mapping);

  // No crash recorded for the bound tab: no retry, the failure stands.
  // Its answer names no DevTools command.
  auto r = qv::scan_with_crash_retry(st, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("the browser refused the action", 0), 0u) << r.error().message;
  EXPECT_EQ(r.error().message.find("Page."), std::string::npos) << r.error().message;
  // A crashed bound tab is re-created once; its failure replaces the scan's.
  st.session.crashed_targets.insert("TAB");
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "cannot open");

  qv::ScannerState unbound(b.port());
  ops.ensure_bound_tab = [](qv::ScannerState&) { return qv::ok_status(); };
  EXPECT_EQ(qv::scan_page(unbound, ops).error().message, "no tab bound yet");
}

// A page that answers again once its endless script was stopped is scanned
// once more; when nothing was stopped the first failure stands.
int g_captures = 0;
int g_revivals = 0;
qv::Result<qv::CapturedJpeg> capture_fails_once(CdpSession&, const std::string&) {
  return ++g_captures == 1 ? qv::Result<qv::CapturedJpeg>(qv::Error::msg("Page.captureScreenshot timed out"))
                           : gray_capture();
}
int g_questions = 0;
qv::Unstuck revived(qv::ScannerState&) {
  ++g_revivals;
  return qv::Unstuck::freed;
}
qv::Unstuck not_revived(qv::ScannerState&) {
  ++g_revivals;
  return qv::Unstuck::busy;
}
// Silent when first asked after a failure; answering from then on.
bool silent_once(qv::ScannerState&) { return ++g_questions != 2; }
// Silent when first asked, before the scan's first command.
bool silent_first(qv::ScannerState&) { return ++g_questions != 1; }

TEST(ScanPage, StuckPageIsScannedAgainAfterItsScriptWasStopped) {
  ScriptedBrowser b;
  serve_form_page(b);
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok,  &recreate_fails,     &nothing,     &nothing,
                         &one_tab,   &capture_fails_once, &silent_once, &revived};
  g_captures = g_revivals = g_questions = 0;
  auto r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(g_captures, 2);
  EXPECT_EQ(g_revivals, 1);
  EXPECT_NE(r->stats.find(" interactive, "), std::string::npos);

  // A page silent from the start is freed without any command of the scan
  // waiting on it, and without being asked once more.
  g_captures = g_revivals = g_questions = 0;
  ops.tab_answers = &silent_first;
  ops.capture_screenshot = &capture_gray;
  const size_t metrics = b.calls("Page.getLayoutMetrics").size();
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(g_questions, 2);
  EXPECT_EQ(g_revivals, 1);
  EXPECT_EQ(b.calls("Page.getLayoutMetrics").size(), metrics + 1);
  // A page only busy stays: the scan answers with what it could read of it
  // (nothing here) and the model is told the page is still busy.
  const std::string busy =
      "the page is still busy and did not answer in time, so the last scan shows only what could be read of it - "
      "the page was left as it is, with whatever was typed on it; wait a moment and scan again";
  // The scan's answer says so as well.
  const std::string unread =
      "0 interactive, 0 ms settle, 1 sessions, 1 frames skipped, 0 occluded, 0 noise Note: " + busy;
  auto busy_told = [&] {
    const auto& n = st.session.page_notices;
    const bool told = std::find(n.begin(), n.end(), busy) != n.end();
    st.session.page_notices.clear();
    return told;
  };
  ops.free_stuck_tab = &not_revived;
  g_revivals = g_questions = 0;
  st.session.page_notices.clear();
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->stats, unread);
  EXPECT_FALSE(r->frontend_image);
  EXPECT_TRUE(st.element_tree_text.empty());
  EXPECT_TRUE(busy_told());
  EXPECT_EQ(g_revivals, 1);
  EXPECT_EQ(b.calls("Page.getLayoutMetrics").size(), metrics + 1);

  // A page that answers is not freed; the command that timed out fails no
  // scan either.
  ops.tab_answers = &silent_once;
  ops.capture_screenshot = &capture_fails_once;
  ops.free_stuck_tab = &revived;
  g_captures = g_revivals = 0;
  g_questions = 2;
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->stats, unread);
  EXPECT_TRUE(busy_told());
  EXPECT_EQ(g_revivals, 0);

  ops.free_stuck_tab = &not_revived;
  g_questions = 0;
  g_captures = g_revivals = 0;
  r = qv::scan_with_crash_retry(st, ops);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->stats, unread);
  EXPECT_TRUE(busy_told());
  EXPECT_EQ(g_captures, 1);
  EXPECT_EQ(g_revivals, 1);

  // A crashed tab takes the crash road, not this one.
  g_captures = g_revivals = 0;
  st.session.crashed_targets.insert("TAB");
  r = qv::scan_with_crash_retry(st, ops);
  EXPECT_EQ(r.error().message, "cannot open");
  EXPECT_EQ(g_revivals, 0);
}

// ---- screenshot road -------------------------------------------------------------

// The tab is kept drawn from before the settle wait, so the capture does not
// wait for a screencast's first frame, and the screencast is over once the
// capture is taken. The browser's base64 text reaches the front end as it came.
TEST(ScanPage, ScreencastRunsFromTheSettleWaitToTheCapture) {
  ScriptedBrowser b;
  serve_form_page(b);
  const std::string jpeg = gray_jpeg();
  const std::string text = qv::base64_encode(jpeg);
  b.reply("Page.captureScreenshot", Json{{"data", text}});
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &qv::capture_screenshot_jpeg};
  for (bool marks : {true, false}) {
    st.marks_enabled = marks;
    ASSERT_TRUE(qv::scan_page(st, ops).ok());
    EXPECT_EQ(*st.frontend_image, text);
    EXPECT_EQ(*st.annotated_image == text, !marks);
  }

  // Per scan, as letters: the screencast starts (S) before the frame tree (F);
  // after the capture (C) it stops (P), before the accessibility trees (A) of
  // the page and of the frame in its renderer.
  const std::map<std::string, char> letter{{"Page.startScreencast", 'S'},  {"Page.getFrameTree", 'F'},
                                           {"Page.captureScreenshot", 'C'}, {"Page.stopScreencast", 'P'},
                                           {"Accessibility.getFullAXTree", 'A'}};
  std::string order;
  for (const auto& m : b.methods())
    if (auto it = letter.find(m); it != letter.end()) order += it->second;
  EXPECT_TRUE(std::regex_match(order, std::regex("(SFS?CPAA){2}"))) << order;
}

// ---- replies holding what a strict reader refuses -------------------------------

// A handler answering with the given result text as it stands, in the layout
// the browser uses.
ScriptedBrowser::Handler raw_result(std::string result) {
  return [result](const Json& cmd, PeerConn& c) {
    std::string text = "{\"id\":" + std::to_string(cmd["id"].get<uint64_t>()) + ",\"result\":" + result;
    if (cmd.contains("sessionId")) text += ",\"sessionId\":" + qv::to_json_compact(cmd["sessionId"]);
    c.send_text(text + "}");
    return std::vector<Json>{};
  };
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Half of a surrogate pair, as the browser writes a string a script cut,
// reads as U+FFFD in the snapshot, the accessibility tree and every other
// reply; a reply that cannot be read at all drops its session, counted and
// said, and a command whose reply cannot be read fails at once.
TEST(ScanPage, LoneSurrogatesReadAsReplacementAndUnreadableRepliesAreSaid) {
  ScriptedBrowser b;
  serve_form_page(b);
  b.on("DOMSnapshot.captureSnapshot",
       raw_result(replace_all(read_fixture("form_snapshot.json"), "\"Pointer text\"", "\"Pointer\\ud800 text\"")));
  b.on("Accessibility.getFullAXTree",
       raw_result(replace_all(read_fixture("form_ax.json"), "\"Sign in\"", "\"Sign\\uDC00 in\\ud83d\"")));
  qv::ScannerState st(b.port());
  qv::ScanSessionOps ops{&bound_ok, &recreate_fails, &nothing, &nothing, &one_tab, &capture_gray};
  auto stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_NE(stats->find(" 0 frames skipped, "), std::string::npos) << *stats;
  EXPECT_EQ(stats->find("unread"), std::string::npos) << *stats;
  EXPECT_NE(st.element_tree_text.find(">Sign\xEF\xBF\xBD in\xEF\xBF\xBD</button>"), std::string::npos)
      << st.element_tree_text;
  EXPECT_NE(st.element_tree_text.find("Pointer\xEF\xBF\xBD text"), std::string::npos) << st.element_tree_text;
  EXPECT_TRUE(qv::take_notices(st.session).empty());

  // Replies read with the general reader: a value, and a reply that is not JSON.
  b.on("Runtime.evaluate", raw_result(R"({"result":{"type":"string","value":"a\ud800b\\ud800"}})"));
  auto value = qv::cdp_call(st.session, "Runtime.evaluate", Json::object(), std::string("P"), 5);
  ASSERT_TRUE(value.ok()) << value.error().text;
  EXPECT_EQ((*value)["result"]["value"], "a\xEF\xBF\xBD" "b\\ud800");
  b.on("Runtime.evaluate", raw_result(R"({"result":{"type":"string","value":"a\x"}})"));
  auto t0 = std::chrono::steady_clock::now();
  value = qv::cdp_call(st.session, "Runtime.evaluate", Json::object(), std::string("P"), 5);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().text, R"(Runtime.evaluate -> {"message":"the browser's reply could not be read"})");
  EXPECT_FALSE(value.error().timed_out);
  EXPECT_LT(ms_since(t0), 2000);

  // Snapshot and accessibility replies that cannot be read.
  b.on("DOMSnapshot.captureSnapshot", raw_result(R"({"documents":[{"nodes":{"nodeName":[0,]}}],"strings":["x"]})"));
  b.on("Accessibility.getFullAXTree", raw_result(R"({"nodes":[{"nodeId":"1",}]})"));
  stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_NE(stats->find(" 1 sessions, 1 frames skipped, "), std::string::npos) << *stats;
  EXPECT_EQ(st.element_tree_text, "<element>\n  [1] <page scrollable>the whole page</page>\n</element>");
  auto notices = qv::take_notices(st.session);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "part of the page could not be read, so the last scan leaves out its elements");

  // The page readable, its accessibility tree not: counted as unread.
  serve_form_page(b);
  b.on("Accessibility.getFullAXTree", raw_result(R"({"nodes":[{"nodeId":"1",}]})"));
  stats = qv::scan_page(st, ops);
  ASSERT_TRUE(stats.ok()) << stats.error().message;
  EXPECT_NE(stats->find(" 0 frames skipped, "), std::string::npos) << *stats;
  EXPECT_NE(stats->find(", 2 accessibility trees unread"), std::string::npos) << *stats;
}

}  // namespace

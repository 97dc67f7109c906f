// Tabs, page facts, page-script texts, the screenshot decoder and the
// launcher's file work, against a scripted DevTools peer where needed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "browser/launcher.hpp"
#include "browser/page_scripts.hpp"
#include "browser/tabs.hpp"
#include "core/base64.hpp"
#include "core/paths.hpp"
#include "devtools_peer.hpp"

using qv::Json;
using qv::ScannerState;
using qvtest::DevToolsPeer;

namespace {

// Parses a JSON literal; the tests only pass valid texts.
Json J(const char* s) { return Json::parse(s); }

// Makes a fresh directory and removes it recursively when the test scope ends, ignoring removal
// errors.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/qv-session-test-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Binary mode writes the bytes unchanged.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(TabList, LinesAndStableNumbers) {
  // A true third argument adds " (current)"; a missing, empty or non-string url shows as
  // about:blank, and an empty or missing title drops the " - " part.
  EXPECT_EQ(qv::tab_line(2, J(R"({"url":"U","title":"T"})"), true), "[2] U (current) - T");
  EXPECT_EQ(qv::tab_line(1, J(R"({"url":"","title":""})"), false), "[1] about:blank");
  EXPECT_EQ(qv::tab_line(3, J(R"({"url":5})"), false), "[3] about:blank");

  DevToolsPeer peer;
  ScannerState st(peer.port());
  st.bound_target = "A";
  // Only page entries with a non-empty id are listed: the worker and the page with an empty id are
  // left out.
  peer.set_targets(J(R"([{"id":"A","type":"page","url":"a"},{"id":"B","type":"page","url":"b"},
                         {"id":"C","type":"page","url":"c","title":"Cee"},{"id":"","type":"page","url":"x"},
                         {"id":"W","type":"worker","url":"w"}])"));
  EXPECT_EQ(qv::render_all_tabs(st), "[1] a (current)\n[2] b\n[3] c - Cee");
  // B closes, D opens, the browser lists in another order: numbers hold
  peer.set_targets(J(R"([{"id":"D","type":"page","url":"d"},{"id":"C","type":"page","url":"c"},
                         {"id":"A","type":"page","url":"a"}])"));
  // Tabs still open keep their relative order from the previous listing and the new D comes last,
  // although the browser listed D first.
  EXPECT_EQ(qv::render_all_tabs(st), "[1] a (current)\n[2] c\n[3] d");
  EXPECT_EQ(st.listed_tab_ids, (std::vector<std::string>{"A", "C", "D"}));
  // Numbers are resolved against listed_tab_ids from the last render, so 2 gives index 1, which is
  // "C".
  auto id = qv::resolve_tab_number(st, 2);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "C");
  struct Case {
    int64_t n;
    const char* error;
  } cases[] = {
      {0, "tab numbers start at [1] - there is no tab [0]"},
      {-4, "tab numbers start at [1] - there is no tab [-4]"},
      {5, "no tab [5] - the tab list has 3 tab(s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::resolve_tab_number(st, c.n).error().message, c.error);
  // Tab [3] was D in the last listing and is no longer open, so it gets the closed-tab message
  // rather than an out-of-range one.
  peer.set_targets(J(R"([{"id":"A","type":"page","url":"a"},{"id":"C","type":"page","url":"c"}])"));
  EXPECT_EQ(qv::resolve_tab_number(st, 3).error().message,
            "tab [3] has been closed since that list was made - read the fresh <all_tabs> in the next input before "
            "acting on a tab");
  // single-tab mode lists only the bound tab, as [1] and current
  st.single_tab = true;
  st.bound_target = "C";
  EXPECT_EQ(qv::render_all_tabs(st), "[1] c (current)");
  // With no bound tab, single-tab mode lists nothing and clears both the listing and the
  // remembered order.
  st.bound_target.reset();
  EXPECT_EQ(qv::render_all_tabs(st), "");
  EXPECT_TRUE(st.listed_tab_ids.empty());
  EXPECT_TRUE(st.tab_order.empty());
}

TEST(BoundTab, AdoptsABlankTabOrReportsABadList) {
  DevToolsPeer peer;
  ScannerState st(peer.port());
  // Paths to files that do not exist.
  st.logo_path = "/nonexistent/logo.html";
  st.overlay_css_path = "/nonexistent/glow.css";
  st.overlay_js_path = "/nonexistent/glow.js";
  st.enabled_sessions = {"old"};
  peer.set_targets(J(R"([{"id":"P","type":"page","url":"https://x/"},{"id":"N","type":"page"},
                         {"id":"Q","type":"page","url":"about:blank"}])"));
  // P has a real url and is passed over; N comes before Q in the list, so N is chosen, and binding
  // a new tab clears enabled_sessions.
  ASSERT_TRUE(qv::ensure_bound_tab(st).ok());
  EXPECT_EQ(st.bound_target, "N");  // a listed entry without a url counts as blank
  EXPECT_TRUE(st.enabled_sessions.empty());
  st.enabled_sessions = {"kept"};
  ASSERT_TRUE(qv::ensure_bound_tab(st).ok());  // still listed: nothing changes
  EXPECT_EQ(st.enabled_sessions.size(), 1u);

  // A reply that is not a list is an error naming the port and quoting the reply text.
  peer.set_targets(J(R"({"not":"a list"})"));
  auto r = qv::ensure_bound_tab(st);
  ASSERT_FALSE(r.ok());
  // The doubled braces are literal braces in the format text.
  EXPECT_EQ(r.error().message,
            qv::format("/json/list on port {} did not answer with a list: {{\"not\":\"a list\"}}", peer.port()));
}

TEST(PageFacts, ApplicationNameAndViewport) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://user:pw@Example.org:8080/path?q#f", "user:pw@Example.org:8080"},
      {"http://host?x", "host"},
      {"http://host#x", "host"},
      {"about:blank", "browser"},
      {"file:///etc/hosts", "browser"},
      {"", "browser"},
  };
  // The host part keeps user info, port and letter case, and stops at a query or fragment; about:,
  // file: and empty urls give "browser".
  for (const auto& c : cases) EXPECT_EQ(qv::application_name_of(c.url), c.name) << c.url;

  ScannerState st(1);
  // Without an element_mapping there is no rect; the rect under key "1" must hold four numbers, so
  // three values or a string value give nothing.
  EXPECT_FALSE(qv::read_viewport_rect(st));
  st.element_mapping = J(R"({"1":{"rect":[0,0,1280.5,800]}})");
  auto r = qv::read_viewport_rect(st);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[2], 1280.5);
  st.element_mapping = J(R"({"1":{"rect":[0,0,1280]}})");
  EXPECT_FALSE(qv::read_viewport_rect(st));
  st.element_mapping = J(R"({"1":{"rect":[0,"0",1,1]}})");
  EXPECT_FALSE(qv::read_viewport_rect(st));
}

TEST(PageScripts, ExpressionTexts) {
  // One decimal place: -3.06 gives -3.1 and 7.25 gives 7.2.
  EXPECT_EQ(qv::coord_text(12), "12.0");
  EXPECT_EQ(qv::coord_text(-3.06), "-3.1");
  EXPECT_EQ(qv::coord_text(7.25), "7.2");
  EXPECT_EQ(qv::cursor_expression(12.5, 21.5), "window.__kestovaCursor && window.__kestovaCursor(12.5,21.5)");
  EXPECT_EQ(qv::scroll_probe_expression(0, 1e3),
            "window.__kestovaScrollProbe && window.__kestovaScrollProbe(0.0,1000.0)");
  // The text is embedded as a quoted string literal with its quote, backslash and newline escaped.
  EXPECT_EQ(qv::say_expression("say \"hi\"\\\n"), "window.__kestovaSay && window.__kestovaSay(\"say \\\"hi\\\"\\\\\\n\")");
}

TEST(PageScripts, OverlayScriptText) {
  TempDir d;
  write(d.path + "/glow.css", "a::after { content: \"x\"; }\n\tb {}");
  write(d.path + "/glow.js", "window.x = 1;\n");
  // The CSS file becomes an escaped string variable placed ahead of the script text; a missing CSS
  // file or the bytes of bad.js give an empty script.
  EXPECT_EQ(qv::build_overlay_script(d.path + "/glow.css", d.path + "/glow.js"),
            "var KESTOVA_CSS = \"a::after { content: \\\"x\\\"; }\\n\\tb {}\";\nwindow.x = 1;\n");
  EXPECT_EQ(qv::build_overlay_script(d.path + "/missing.css", d.path + "/glow.js"), "");
  write(d.path + "/bad.js", "\xff\xfe");
  EXPECT_EQ(qv::build_overlay_script(d.path + "/glow.css", d.path + "/bad.js"), "");
}

TEST(PageScripts, DetachedEvaluationReachesEveryAttachedSession) {
  DevToolsPeer peer;
  std::vector<Json> got;
  std::mutex mu;
  // Records every command until 1.5 seconds pass without one.
  peer.set_script([&](qvtest::PeerConn& c) {
    for (;;) {
      Json cmd = c.recv_command(1500);
      if (cmd.is_null()) return;
      std::lock_guard<std::mutex> g(mu);
      got.push_back(cmd);
    }
  });
  ScannerState st(peer.port());
  // With no attached sessions nothing is sent, so no command id is used.
  qv::evaluate_detached(st, "1");  // nothing attached: nothing sent
  EXPECT_EQ(st.session.next_id, 0u);
  st.session.attached_sessions = {{"T1", "S1"}, {"T2", "S2"}};
  qv::say_in_bubble(st, "hi");
  // With the cursor disabled the second say is not sent, so only the two first commands reach the
  // peer before quit_session disconnects.
  st.cursor_enabled = false;
  qv::say_in_bubble(st, "not sent");
  qv::quit_session(st);
  // Polls for up to about a second while the server thread records both commands.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> g(mu);
      if (got.size() >= 2) break;
    }
    usleep(10000);
  }
  std::lock_guard<std::mutex> g(mu);
  ASSERT_EQ(got.size(), 2u);
  std::set<std::string> sessions;
  for (const auto& c : got) {
    EXPECT_EQ(c["method"], "Runtime.evaluate");
    EXPECT_EQ(c["params"], J(R"j({"expression":"window.__kestovaSay && window.__kestovaSay(\"hi\")","returnByValue":true})j"));
    sessions.insert(c["sessionId"].get<std::string>());
  }
  EXPECT_EQ(sessions, (std::set<std::string>{"S1", "S2"}));
  EXPECT_FALSE(st.session.connected());
}

TEST(Screenshot, StrictBase64) {
  struct Case {
    const char* text;
    bool ok;
    const char* out_or_error;
  } cases[] = {
      {"", true, ""},
      {"aGk=", true, "hi"},
      {"aGVsbG8=", true, "hello"},
      {"aGVsbA==", true, "hell"},
      {"aGVsb", false, "Invalid input length: 5"},
      {"aG!s", false, "Invalid symbol 33, offset 2."},
      {"aGk", false, "Invalid padding"},
      {"aGk==", false, "Invalid padding"},
      {"aGl=", false, "Invalid last symbol 108, offset 2."},
      {"aG=k", false, "Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = qv::base64_decode(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error().message, c.out_or_error) << c.text;
  }
}

// The capture runs inside a screencast, so that a tab behind another one is
// drawn: start, capture, stop, all on the page session.
TEST(Screenshot, CommandAndEmptyReply) {
  DevToolsPeer peer;
  std::vector<Json> seen;
  std::promise<void> all_seen;
  // For each of two captures the script expects start, capture and stop commands and replies only
  // to the capture, first with no data and then with data.
  peer.set_script([&](qvtest::PeerConn& c) {
    for (const char* data : {"", "aGk="}) {
      seen.push_back(c.recv_command());
      Json shot = c.recv_command();
      seen.push_back(shot);
      c.send_json(qvtest::reply_to(shot, *data ? Json{{"data", data}} : Json::object()));
      seen.push_back(c.recv_command());
    }
    all_seen.set_value();
    // Holds the connection open until the client disconnects or a second passes, so disconnect
    // below acts on a live connection.
    c.recv_command(1000);
  });
  qv::CdpSession s(peer.port());
  auto r = qv::capture_screenshot_jpeg(s, "PS");
  ASSERT_TRUE(r.ok());
  // A capture reply without data still succeeds, with an empty JPEG.
  EXPECT_EQ(r->jpeg, "");
  r = qv::capture_screenshot_jpeg(s, "PS");
  EXPECT_EQ(r->jpeg, "hi");
  EXPECT_EQ(r->base64, "aGk=");
  // Waiting on the promise ensures the script has pushed all six commands before this thread reads
  // seen.
  ASSERT_EQ(all_seen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  qv::disconnect(s);
  ASSERT_EQ(seen.size(), 6u);
  for (size_t i = 0; i < seen.size(); i += 3) {
    EXPECT_EQ(seen[i]["method"], "Page.startScreencast");
    EXPECT_EQ(seen[i + 1]["method"], "Page.captureScreenshot");
    EXPECT_EQ(qv::to_json_compact(seen[i + 1]["params"]),
              R"({"format":"jpeg","quality":75,"captureBeyondViewport":false})");
    EXPECT_EQ(seen[i + 2]["method"], "Page.stopScreencast");
    for (size_t k = i; k < i + 3; ++k) EXPECT_EQ(seen[k]["sessionId"], "PS");
  }
}

TEST(Launcher, FindOnPathAndProfileDir) {
  TempDir d;
  std::string bin = d.path + "/bin";
  ::mkdir(bin.c_str(), 0755);
  write(bin + "/google-chrome", "");
  ::mkdir((bin + "/chrome").c_str(), 0755);  // a directory never qualifies
  // PATH is saved and restored; the nonexistent directory in it is skipped during the search.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
  EXPECT_EQ(qv::find_on_path("google-chrome"), bin + "/google-chrome");
  EXPECT_FALSE(qv::find_on_path("chrome"));
  ::setenv("PATH", old_path.c_str(), 1);

  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/h", 1);
  // HOME comes first; an empty HOME falls back to USERPROFILE, and with neither the path is
  // relative.
  EXPECT_EQ(qv::default_profile_dir(9222), "/h/.kestova/chrome-9222");
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", "/u", 1);
  EXPECT_EQ(qv::default_profile_dir(1), "/u/.kestova/chrome-1");
  ::unsetenv("HOME");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(qv::default_profile_dir(2), ".kestova/chrome-2");
  ::setenv("HOME", old_home.c_str(), 1);
}

TEST(Launcher, LocalStateNaming) {
  // The text expected when there is no file or the file is not JSON.
  const char* named = R"({"profile":{"info_cache":{"Default":{"name":"Kestova","is_using_default_name":false,)"
                      R"("avatar_icon":"chrome://theme/IDR_PROFILE_AVATAR_31","is_using_default_avatar":false}}}})";
  struct Case {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, named},
      {"not json", named},
      {R"({"a":1,"profile":{"info_cache":{"Default":{"avatar_icon":"x","z":2}}}})",
       R"({"a":1,"profile":{"info_cache":{"Default":{"avatar_icon":"chrome://theme/IDR_PROFILE_AVATAR_31","z":2,)"
       R"("name":"Kestova","is_using_default_name":false,"is_using_default_avatar":false}}}})"},
      {R"({"profile":{"info_cache":{"Default":{"is_using_default_name":false,"name":"Mine"}}}})",
       R"({"profile":{"info_cache":{"Default":{"is_using_default_name":false,"name":"Mine"}}}})"},
      {"[1,2]", "[1,2]"},
      {R"({"profile":{"info_cache":3}})", R"({"profile":{"info_cache":3}})"},
  };
  // Existing keys are kept and missing naming fields added; a profile already named with
  // is_using_default_name false is left alone, as is a non-object root or info_cache.
  for (const auto& c : cases) {
    TempDir d;
    std::string file = d.path + "/Local State";
    if (c.before) write(file, *c.before);
    qv::name_profile(d.path);
    std::string text;
    ASSERT_TRUE(qv::read_file(file, text));
    EXPECT_EQ(text, c.after) << c.before.value_or("(none)");
  }
}

TEST(Launcher, AttachesToAListeningBrowserAndRefusesALiveLock) {
  DevToolsPeer peer;
  peer.set_targets(J(R"([{"id":"A","type":"page"}])"));
  // A peer listening on the port with a page target is attached to, so nothing is launched and the
  // profile directory is never created.
  auto r = qv::launch_or_attach(peer.port(), true, std::string("/nonexistent/never-created"), nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r->launched());
  struct stat sb;
  EXPECT_NE(::stat("/nonexistent/never-created", &sb), 0);

  TempDir d;
  uint16_t free_port;
  { DevToolsPeer gone; free_port = gone.port(); }
  std::string profile = d.path + "/p";
  ::mkdir(profile.c_str(), 0700);
  ::symlink(qv::format("host-{}", ::getpid()).c_str(), (profile + "/SingletonLock").c_str());
  r = qv::launch_or_attach(free_port, true, profile, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, qv::format("another Chrome is already using the profile at {} \u2014 close it, or run "
                                          "with a different browser profile",
                                          profile));
}

}  // namespace

// What the DevTools events of a page tell about its navigation: when a move
// is shown, whether the main frame is loading, and a tab that went away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/cdp_session.hpp"
#include "devtools_peer.hpp"

using qv::CdpSession;
using qv::Json;

namespace {

// Parses one event literal so a test can pass the Json straight to dispatch_event.
Json J(const char* s) { return Json::parse(s); }

// Session S is attached to the page whose main frame is "m"; "c" is a child
// frame, T another page's session.
CdpSession attached_session() {
  CdpSession s(1);
  // A frame id maps to the session attached to it, so events naming frame "c", which is absent
  // here, count as child-frame events of S rather than main-frame ones.
  s.attached_sessions = {{"m", "S"}, {"o", "T"}};
  return s;
}

// Each case queues its events on a fresh session and asks whether S's page has been shown, so no
// state carries over from one case to the next.
TEST(NavigationEvents, PageShownAfterAMoveWithinTheDocumentOrFromTheCache) {
  const char* load = R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})";
  const char* within = R"({"method":"Page.navigatedWithinDocument","params":{"frameId":"m"},"sessionId":"S"})";
  const char* child_within = R"({"method":"Page.navigatedWithinDocument","params":{"frameId":"c"},"sessionId":"S"})";
  const char* restored =
      R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m"},"type":"BackForwardCacheRestore"},"sessionId":"S"})";
  const char* child_restored =
      R"({"method":"Page.frameNavigated","params":{"frame":{"id":"c","parentId":"m"},"type":"BackForwardCacheRestore"},"sessionId":"S"})";
  const char* commit = R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m"},"type":"Navigation"},"sessionId":"S"})";
  const char* elsewhere = R"({"method":"Page.loadEventFired","params":{},"sessionId":"T"})";
  struct Case {
    std::vector<const char*> queued;
    bool shown;
  };
  // A commit of a new main-frame document makes an earlier same-document move no longer count:
  // {commit, within} is false, and only a later load turns it true, as in {commit, within, load}.
  // Child-frame events, another session's load and an empty queue are all false.
  const Case cases[] = {
      {{load}, true},
      {{within}, true},
      {{restored}, true},
      {{child_within}, false},
      {{child_restored}, false},
      {{commit, within}, false},  // a new document moving within itself before its load
      {{commit, within, load}, true},
      {{elsewhere}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    CdpSession s = attached_session();  // never connected: the wait ends after its first look
    for (const char* e : c.queued) qv::dispatch_event(s, J(e));
    // The message gives the queue length and its first event, which is enough to tell which case
    // failed.
    EXPECT_EQ(qv::wait_for_page_shown(s, "S", 5.0), c.shown) << c.queued.size() << " " << (c.queued.empty() ? "" : c.queued[0]);
  }
}

// Forgetting is limited to one session: S's move and load are dropped while T's load stays queued,
// and the wait on S then finds nothing.
TEST(NavigationEvents, EarlierEventsAreForgottenBeforeANavigation) {
  CdpSession s = attached_session();
  qv::dispatch_event(s, J(R"({"method":"Page.navigatedWithinDocument","params":{"frameId":"m"},"sessionId":"S"})"));
  qv::dispatch_event(s, J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})"));
  qv::dispatch_event(s, J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"T"})"));
  qv::forget_navigation_events(s, "S");
  ASSERT_EQ(s.event_queue.size(), 1u);
  EXPECT_EQ(s.event_queue.front()["sessionId"], "T");
  EXPECT_FALSE(qv::wait_for_page_shown(s, "S", 5.0));
}

// Only the main frame's start and stop change loading_sessions; child-frame loading is ignored.
// Neither kind of event is left in event_queue.
TEST(NavigationEvents, MainFrameLoadingAndCacheRestores) {
  CdpSession s = attached_session();
  qv::dispatch_event(s, J(R"({"method":"Page.frameStartedLoading","params":{"frameId":"c"},"sessionId":"S"})"));
  EXPECT_TRUE(s.loading_sessions.empty());
  qv::dispatch_event(s, J(R"({"method":"Page.frameStartedLoading","params":{"frameId":"m"},"sessionId":"S"})"));
  EXPECT_EQ(s.loading_sessions.count("S"), 1u);
  qv::dispatch_event(s, J(R"({"method":"Page.frameStoppedLoading","params":{"frameId":"c"},"sessionId":"S"})"));
  EXPECT_EQ(s.loading_sessions.count("S"), 1u);
  qv::dispatch_event(s, J(R"({"method":"Page.frameStoppedLoading","params":{"frameId":"m"},"sessionId":"S"})"));
  EXPECT_TRUE(s.loading_sessions.empty());
  EXPECT_TRUE(s.event_queue.empty());

  // A page back whole from the cache has no load event to wait for later.
  qv::dispatch_event(s, J(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m"},"type":"Navigation"},"sessionId":"S"})"));
  // A main-frame commit of type Navigation marks S as navigating until its load.
  EXPECT_EQ(s.navigating_sessions.count("S"), 1u);
  // A cache restore of the main frame clears S from navigating_sessions, since no load event will
  // follow it.
  qv::dispatch_event(
      s, J(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m"},"type":"BackForwardCacheRestore"},"sessionId":"S"})"));
  EXPECT_TRUE(s.navigating_sessions.empty());

  qv::dispatch_event(s, J(R"({"method":"Page.frameStartedLoading","params":{"frameId":"m"},"sessionId":"S"})"));
  // A detach while the main frame is loading removes S from loading_sessions, so a closed tab is
  // not left counted as loading.
  qv::dispatch_event(s, J(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S","targetId":"m"}})"));
  EXPECT_TRUE(s.loading_sessions.empty());
}

// A detach of a live session leaves no page notice, a crash does, and a later detach of the
// crashed session adds no second notice.
TEST(NavigationEvents, ACallOnAClosedTabSaysSo) {
  CdpSession s = attached_session();
  qv::dispatch_event(s, J(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S","targetId":"m"}})"));
  qv::dispatch_event(s, J(R"({"method":"Inspector.targetCrashed","params":{},"sessionId":"T"})"));
  qv::dispatch_event(s, J(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"T","targetId":"o"}})"));
  EXPECT_TRUE(s.page_notices.size() == 1u);  // the crash's notice only

  qvtest::DevToolsPeer peer;
  // The peer reads one command and never replies.
  peer.set_script([](qvtest::PeerConn& c) { c.recv_command(2000); });
  s.port = peer.port();
  // Each failed call's error text names the method and how the tab went: closed for S, crashed for
  // T.
  auto closed = qv::cdp_call(s, "Runtime.evaluate", Json::object(), std::string("S"), 5);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text, "Runtime.evaluate: the tab was closed while it was being read");
  auto crashed = qv::cdp_call(s, "Runtime.evaluate", Json::object(), std::string("T"), 5);
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error().text, "Runtime.evaluate: the page crashed while it was being read");
  qv::disconnect(s);
  // disconnect empties closed_sessions.
  EXPECT_TRUE(s.closed_sessions.empty());
}

}  // namespace

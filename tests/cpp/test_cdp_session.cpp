// The DevTools session against a scripted peer: ids, replies, the stash,
// events, dialogs, crashes, lost connections.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "browser/cdp_session.hpp"
#include "browser/devtools_http.hpp"
#include "devtools_peer.hpp"

using qv::CdpErrorKind;
using qv::CdpSession;
using qv::Json;
using qvtest::DevToolsPeer;
using qvtest::PeerConn;
using qvtest::reply_to;

namespace {

// Parses a JSON literal used as a command, an event or an expected reply.
Json J(const char* s) { return Json::parse(s); }
// An empty optional: a command sent with it carries no sessionId member.
const std::optional<std::string> kNoSession;

// The member order is always id, method, params, then sessionId. sessionId is written only when a
// session is given, and params keep their own member order.
TEST(CdpSession, CommandText) {
  EXPECT_EQ(qv::command_text(7, "Runtime.evaluate", J(R"({"expression":"1+1","b":true})"), std::string("S1")),
            R"({"id":7,"method":"Runtime.evaluate","params":{"expression":"1+1","b":true},"sessionId":"S1"})");
  EXPECT_EQ(qv::command_text(1, "Page.enable", Json::object(), std::nullopt), R"({"id":1,"method":"Page.enable","params":{}})");
}

TEST(CdpSession, WsUrlSplitting) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
    const char* error;
  } cases[] = {
      {"ws://127.0.0.1:9222/devtools/browser/x", true, "127.0.0.1", 9222, ""},
      {"ws://127.0.0.1/devtools", true, "127.0.0.1", 80, ""},
      {"ws://[::1]:9333/x", true, "[::1]", 9333, ""},
      {"ws://127.0.0.1:+80", true, "127.0.0.1", 80, ""},
      {"wss://127.0.0.1:9222/x", false, "", 0, "unexpected ws url: wss://127.0.0.1:9222/x"},
      {"ws://127.0.0.1:65536/x", false, "", 0, "bad ws port in ws://127.0.0.1:65536/x"},
      {"ws://127.0.0.1:/x", false, "", 0, "bad ws port in ws://127.0.0.1:/x"},
  };
  for (const auto& c : cases) {
    auto r = qv::split_ws_url(c.url);
    ASSERT_EQ(r.ok(), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(r->first, c.host);
      EXPECT_EQ(r->second, c.port);
    } else {
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// Both failures happen before a websocket exists: a ws URL whose host is "localhost", and a
// version reply without webSocketDebuggerUrl. Both are Connection errors, and next_id staying 0
// shows that no command id is taken until the connection is made.
TEST(CdpSession, ConnectFailures) {
  DevToolsPeer peer;
  CdpSession s(peer.port());
  peer.set_ws_url("ws://localhost:1/x");
  auto r = qv::cdp_call(s, "A.b", Json::object(), kNoSession, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CdpErrorKind::Connection);
  EXPECT_EQ(r.error().text, "bad ws host in ws://localhost:1/x");
  peer.set_http([](int fd, const std::string&) { return DevToolsPeer::respond(fd, "200 OK", "{}"); });
  r = qv::cdp_call(s, "A.b", Json::object(), kNoSession, 1);
  EXPECT_EQ(r.error().text, "no webSocketDebuggerUrl");
  EXPECT_EQ(s.next_id, 0u);
}

// Ids are not reset by disconnect: the second connection goes on with id 2. connection_count reads
// 1 after the first connection ends, and the peer sees two websocket connections in all.
TEST(CdpSession, IdsKeepGrowingAcrossAReconnect) {
  DevToolsPeer peer;
  std::vector<uint64_t> ids;
  peer.set_script([&](PeerConn& c) {
    for (;;) {
      Json cmd = c.recv_command();
      if (cmd.is_null()) return;
      ids.push_back(cmd["id"].get<uint64_t>());
      c.send_json(reply_to(cmd, J(R"({"ok":1})")));
    }
  });
  CdpSession s(peer.port());
  auto r = qv::cdp_call(s, "A.one", Json::object(), kNoSession, 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(*r, J(R"({"ok":1})"));
  qv::disconnect(s);
  EXPECT_EQ(s.connection_count, 1u);
  r = qv::cdp_call(s, "A.two", Json::object(), kNoSession, 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  qv::disconnect(s);
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(peer.ws_connections(), 2);
}

// cdp_send does not wait; it marks its id abandoned. The call that follows reads past events, that
// abandoned reply, a non-JSON text frame and a binary frame to reach its own reply. The abandoned
// reply is dropped rather than stashed. The two events naming session S are queued, but the
// sessionless Some.unqueued event is not.
TEST(CdpSession, EventsAndAbandonedReplyBeforeTheAwaitedOne) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json send1 = c.recv_command();  // cdp_send: abandoned
    Json call = c.recv_command();
    c.send_json(J(R"({"method":"Network.requestWillBeSent","params":{"requestId":"r1"},"sessionId":"S"})"));
    c.send_json(J(R"({"method":"Some.unqueued","params":{}})"));
    c.send_json(J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})"));
    c.send_json(reply_to(send1, Json::object()));
    c.send_text("not json");
    c.send_frame(qv::WsOp::Binary, "bin");
    c.send_json(reply_to(call, J(R"({"value":2})")));
    // Keeps the connection open up to 1000 ms so the client can finish reading before the peer
    // closes.
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  ASSERT_TRUE(qv::cdp_send(s, "Page.enable", Json::object(), std::string("S")).ok());
  EXPECT_EQ(s.abandoned_ids.count(1), 1u);
  auto r = qv::cdp_call(s, "Runtime.evaluate", Json::object(), std::string("S"), 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(*r, J(R"({"value":2})"));
  EXPECT_TRUE(s.abandoned_ids.empty());
  EXPECT_TRUE(s.reply_stash.empty());
  ASSERT_EQ(s.event_queue.size(), 2u);
  EXPECT_EQ(s.event_queue[0]["method"], "Network.requestWillBeSent");
  EXPECT_EQ(s.event_queue[1]["method"], "Page.loadEventFired");
  qv::disconnect(s);
}

// The reply carries the right id but no sessionId, although the command named session S, so the
// call does not accept it. The reply is stashed under id 1, the call waits out its 0.3 s and fails
// with a Call error, and the id is marked abandoned. The connection stays up.
TEST(CdpSession, ReplyForAnotherSessionIsStashedAndTheCallTimesOut) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json call = c.recv_command();
    Json r = J(R"({"result":{}})");
    r["id"] = call["id"];  // no sessionId although the command named one
    c.send_json(r);
    c.recv_command(2000);
  });
  CdpSession s(peer.port());
  auto t0 = std::chrono::steady_clock::now();
  auto r = qv::cdp_call(s, "DOM.enable", Json::object(), std::string("S"), 0.3);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CdpErrorKind::Call);
  EXPECT_EQ(r.error().text, "DOM.enable timed out");
  // Loose bounds: at least about the 0.3 s time-out, and far below anything a hang would give.
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(s.reply_stash.count(1), 1u);
  EXPECT_EQ(s.abandoned_ids.count(1), 1u);
  EXPECT_TRUE(s.connected());
  qv::disconnect(s);
}

// An error member becomes a Call error: "method -> " followed by the error object as compact JSON.
// A reply with neither result nor error yields an empty object.
TEST(CdpSession, ReplyShapes) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json a = c.recv_command();
    c.send_json(J(qv::format(R"({{"id":{},"error":{{"code":-32000,"message":"No node"}}}})", a["id"].get<uint64_t>()).c_str()));
    Json b = c.recv_command();
    c.send_json(J(qv::format(R"({{"id":{}}})", b["id"].get<uint64_t>()).c_str()));
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  auto r = qv::cdp_call(s, "DOM.describeNode", Json::object(), kNoSession, 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CdpErrorKind::Call);
  EXPECT_EQ(r.error().text, R"(DOM.describeNode -> {"code":-32000,"message":"No node"})");
  r = qv::cdp_call(s, "X.y", Json::object(), kNoSession, 5);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::object());
  // a zero time-out sends and gives up without reading
  r = qv::cdp_call(s, "Z.z", Json::object(), kNoSession, 0);
  EXPECT_EQ(r.error().text, "Z.z timed out");
  EXPECT_EQ(s.abandoned_ids.count(3), 1u);
  qv::disconnect(s);
}

// peek_reply_id finds the top-level "id" without parsing the whole text. It skips nested objects,
// arrays and strings, including escaped quotes, and text after the id may be cut off. It accepts
// only a plain non-negative integer that fits in 64 bits. Negative values, fractions, exponents,
// quoted numbers, leading zeros, escaped key names, top-level arrays and empty input give no id.
TEST(CdpSession, ReplyIdFoundWithoutParsing) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {R"({"id":5,"result":{}})", 5},
      {" {\n \"id\" : 12 , \"result\": {\"unterminated", 12},
      {R"({"id":18446744073709551615})", UINT64_MAX},
      {R"({"result":{"id":3,"s":"\"id\":4"},"id":7})", 7},
      {R"({"a":[1,{"id":2},"]"],"sessionId":"x\"y","id":3})", 3},
      {R"({"n":null,"t":true,"f":-1.5e3,"id":0})", 0},
      {R"({"method":"Page.loadEventFired","params":{"id":3}})", std::nullopt},
      {R"({"result":{"id":3}})", std::nullopt},
      {R"({"result":{"id":3)", std::nullopt},
      {R"({"id":-1})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"({"id":1e3})", std::nullopt},
      {R"({"id":"3"})", std::nullopt},
      {R"({"id":01})", std::nullopt},
      {R"({"id":18446744073709551616})", std::nullopt},
      {R"({"i\u0064":3})", std::nullopt},
      {R"([{"id":3}])", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(qv::peek_reply_id(text), id) << text;
}

// A reply to a timed-out call is recognised by its leading id alone, so the stream can move on
// past a body that would not parse. The same is checked for a reply seen by drain_events.
TEST(CdpSession, AbandonedReplyIsDroppedByItsIdUnread) {
  // The late answer to a call that timed out: its id comes first, and the
  // body after it would not even parse (or take long to).
  std::string late;
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json slow = c.recv_command();
    Json next = c.recv_command();
    late = qv::format(R"({{"id":{},"result":{{"nodes":[)", slow["id"].get<uint64_t>());
    while (late.size() < (size_t{8} << 20)) late += R"({"nodeId":"1","role":{"value":"generic"}},{"x":")";
    c.send_text(late);
    c.send_json(reply_to(next, J(R"({"value":1})")));
    Json drained = c.recv_command();
    // A million unclosed brackets follow the id: a reply only usable if it is dropped by its id
    // without being parsed.
    c.send_text(qv::format(R"({{"id":{},"result":{{"a":[)", drained["id"].get<uint64_t>()) + std::string(1 << 20, '['));
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  // The 0.2 s time-out expires while the peer is still waiting for the second command, so the
  // first id is abandoned before its huge reply arrives.
  auto r = qv::cdp_call(s, "Accessibility.getFullAXTree", Json::object(), kNoSession, 0.2);
  EXPECT_EQ(r.error().text, "Accessibility.getFullAXTree timed out");
  EXPECT_EQ(s.abandoned_ids.size(), 1u);
  r = qv::cdp_call(s, "Runtime.evaluate", Json::object(), kNoSession, 10);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(*r, J(R"({"value":1})"));
  EXPECT_TRUE(s.abandoned_ids.empty());
  EXPECT_TRUE(s.reply_stash.empty());
  // The same in a drain.
  ASSERT_TRUE(qv::cdp_send(s, "Page.enable", Json::object(), kNoSession).ok());
  // Up to 200 rounds of 10 ms, about 2 s, for a drain to meet the abandoned reply and drop it.
  for (int i = 0; i < 200 && !s.abandoned_ids.empty(); ++i) {
    qv::drain_events(s, 16);
    qv::sleep_ms(10);
  }
  EXPECT_TRUE(s.abandoned_ids.empty());
  EXPECT_TRUE(s.connected());
  qv::disconnect(s);
}

// late_answers_of counts stashed replies to timed-out calls, per session that sent them. Each call
// id counts once, and disconnect resets the count to 0.
TEST(CdpSession, LateAnswersAreCountedForTheSessionThatGaveThem) {
  // Nothing is ever answered: each call waits out its time-out.
  DevToolsPeer peer;
  std::atomic<bool> done{false};
  peer.set_script([&](PeerConn& c) {
    while (!done) c.recv_command(200);
  });
  CdpSession s(peer.port());
  const std::string page = "PAGE", frame = "FRAME", gone = "GONE";
  auto r = qv::cdp_call(s, "Page.getLayoutMetrics", Json::object(), page, 0.01);
  ASSERT_FALSE(r.ok());
  // next_id holds the id last used, so right after the call it names that call.
  const uint64_t page_call = s.next_id;
  r = qv::cdp_call(s, "DOM.getDocument", Json::object(), frame, 0.01);
  ASSERT_FALSE(r.ok());
  const uint64_t frame_call = s.next_id;
  // A frame's late reply is the frame's, not its page's.
  qv::stash_reply(s, frame_call, Json::object());
  EXPECT_EQ(qv::late_answers_of(s, frame), 1u);
  EXPECT_EQ(qv::late_answers_of(s, page), 0u);
  qv::stash_reply(s, page_call, Json::object());
  EXPECT_EQ(qv::late_answers_of(s, page), 1u);
  // A reply that was waited for in time is no late one.
  qv::stash_reply(s, page_call, Json::object());
  EXPECT_EQ(qv::late_answers_of(s, page), 1u);
  // Calls of a session that ended, never answered, leave room for the
  // calls of the sessions that go on.
  for (int i = 0; i < 300; ++i) (void)qv::cdp_call(s, "Runtime.evaluate", Json::object(), gone, 0.001);
  s.dead_sessions.insert(gone);
  r = qv::cdp_call(s, "Page.getLayoutMetrics", Json::object(), page, 0.01);
  ASSERT_FALSE(r.ok());
  qv::stash_reply(s, s.next_id, Json::object());
  EXPECT_EQ(qv::late_answers_of(s, page), 2u);
  done = true;
  qv::disconnect(s);
  EXPECT_EQ(qv::late_answers_of(s, page), 0u);
}

// The stash holds at most 2000 replies and refuses new ones when full rather than evicting: id
// 2001 is dropped and id 1 stays. A reply to an abandoned id is never stashed, and stashing it
// clears the abandoned mark.
TEST(CdpSession, StashStopsAt2000) {
  CdpSession s(1);
  for (uint64_t i = 1; i <= 2001; ++i) qv::stash_reply(s, i, Json::object());
  EXPECT_EQ(s.reply_stash.size(), 2000u);
  EXPECT_EQ(s.reply_stash.count(2001), 0u);
  EXPECT_EQ(s.reply_stash.count(1), 1u);
  s.abandoned_ids.insert(5000);
  qv::stash_reply(s, 5000, Json::object());
  EXPECT_EQ(s.abandoned_ids.count(5000), 0u);
  EXPECT_EQ(s.reply_stash.count(5000), 0u);
}

// The dialog event met during the call is answered before the close frame arrives. Losing the
// connection fails the call with a Connection error and disconnects the session. Queued events and
// attached sessions are cleared, but the dialog notice survives, with the message trimmed from "
// hi " to "hi".
TEST(CdpSession, CloseDuringACall) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    c.recv_command();
    c.send_json(J(R"({"method":"Page.javascriptDialogOpening","params":{"type":"alert","message":" hi "},"sessionId":"S"})"));
    c.recv_command();  // the dialog answer
    c.send_json(J(R"({"method":"Network.loadingFinished","params":{"requestId":"1"}})"));
    c.send_frame(qv::WsOp::Close, "");
  });
  CdpSession s(peer.port());
  s.attached_sessions["T"] = "S";
  auto r = qv::cdp_call(s, "Page.navigate", Json::object(), std::string("S"), 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CdpErrorKind::Connection);
  EXPECT_EQ(r.error().text, "Page.navigate: connection lost");
  EXPECT_EQ(s.connection_count, 1u);
  EXPECT_FALSE(s.connected());
  EXPECT_TRUE(s.event_queue.empty());
  EXPECT_TRUE(s.attached_sessions.empty());
  ASSERT_EQ(s.page_notices.size(), 1u);
  EXPECT_EQ(s.page_notices[0], "the page opened a JavaScript alert saying \"hi\" and it was accepted");
}

// Both socket buffers are shrunk to 4096 bytes and filled. The peer then sends a dialog event and
// reads nothing for 6.5 s. The drain that reads the event must still deliver an accept answer
// carrying session S, without dropping the connection.
TEST(CdpSession, DialogAnswerDuringADrainWaitsForRoomToSend) {
  // The browser reads nothing for longer than a non-blocking send would
  // wait for room, while the connection's send buffer is full; a dialog
  // event read by a drain must still get its answer through.
  std::atomic<bool> full{false}, answered{false}, done{false};
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    while (!full) qv::sleep_ms(1);
    c.send_json(J(R"({"method":"Page.javascriptDialogOpening","params":{"type":"alert","message":"Saved"},"sessionId":"S"})"));
    qv::sleep_ms(6500);
    for (;;) {
      Json cmd = c.recv_command(3000);
      if (cmd.is_null()) break;
      if (cmd["method"] == "Page.handleJavaScriptDialog") {
        answered = cmd["params"]["accept"] == true && cmd["sessionId"] == "S";
        break;
      }
    }
    done = true;
    c.recv_command(1000);
  });
  peer.set_receive_buffer(4096);
  CdpSession s(peer.port());
  ASSERT_TRUE(qv::connect_devtools(s).ok());
  // The test writes to the session's own socket to fill it; the session does not own a separate
  // channel for this.
  const int fd = s.state->fd();
  int small = 4096;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // Whole pings until nothing more fits.
  const uint8_t mask[4] = {1, 2, 3, 4};
  // 125 bytes is the largest payload a WebSocket control frame may carry. A client frame must be
  // masked, so a fixed mask is used.
  const std::string ping = qv::ws_encode_frame(qv::WsOp::Ping, std::string(125, 'p'), true, mask);
  // The receiving side packs small segments together as it fills, so the
  // buffers are full only once nothing more fits for a while.
  ASSERT_TRUE(qv::set_nonblocking(fd, true));
  // idle counts rounds in a row in which not one whole ping fitted. Three such rounds, about 60
  // ms, count as full.
  for (int idle = 0; idle < 3;) {
    size_t sent = 0;
    for (;;) {
      ssize_t n = ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(ping.size())) {
        ++sent;
        continue;
      }
      // A partly written ping would leave half a frame on the wire and corrupt the stream, so only
      // a whole frame or EAGAIN is allowed.
      ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "a ping was cut: " << n;
      break;
    }
    idle = sent ? 0 : idle + 1;
    qv::sleep_ms(20);
  }
  // Blocking mode is restored before the session uses the socket again.
  ASSERT_TRUE(qv::set_nonblocking(fd, false));
  full = true;
  // Up to 500 drains, 10 ms apart, until the dialog notice appears.
  for (int i = 0; i < 500 && s.page_notices.empty(); ++i) {
    qv::sleep_ms(10);
    qv::drain_events(s, 16);
  }
  EXPECT_TRUE(s.connected());
  ASSERT_EQ(s.page_notices.size(), 1u);
  // Waits up to 10 s for the peer to read the answer after its 6.5 s pause.
  for (int i = 0; i < 1000 && !done; ++i) qv::sleep_ms(10);
  EXPECT_TRUE(answered);
  qv::disconnect(s);
}

// The message is trimmed, and an empty or blank message leaves out the "saying" part. A missing
// type reads as "dialog". Prompts are dismissed and the other dialogs accepted. The answer carries
// a sessionId only when the event had one. Each case uses a fresh peer, and dispatching the event
// connects the session to send the answer.
TEST(CdpSession, DialogNotices) {
  struct Case {
    const char* event;
    const char* notice;
    bool accept;
  } cases[] = {
      {R"({"method":"Page.javascriptDialogOpening","params":{"type":"alert","message":"  Saved!\n"},"sessionId":"S"})",
       "the page opened a JavaScript alert saying \"Saved!\" and it was accepted", true},
      {R"({"method":"Page.javascriptDialogOpening","params":{"type":"prompt","message":"Name?"},"sessionId":"S"})",
       "the page opened a JavaScript prompt saying \"Name?\" and it was dismissed", false},
      {R"({"method":"Page.javascriptDialogOpening","params":{"type":"confirm","message":"  "},"sessionId":"S"})",
       "the page opened a JavaScript confirm and it was accepted", true},
      {R"({"method":"Page.javascriptDialogOpening"})", "the page opened a JavaScript dialog and it was accepted", true},
  };
  for (const auto& c : cases) {
    DevToolsPeer peer;
    Json answer;
    peer.set_script([&](PeerConn& conn) { answer = conn.recv_command(); });
    CdpSession s(peer.port());
    qv::dispatch_event(s, J(c.event));
    qv::disconnect(s);
    ASSERT_EQ(s.page_notices.size(), 1u);
    EXPECT_EQ(s.page_notices[0], c.notice);
    // wait for the peer to have read the answer
    for (int i = 0; i < 100 && answer.is_null(); ++i) usleep(10000);
    EXPECT_EQ(answer["method"], "Page.handleJavaScriptDialog");
    EXPECT_EQ(answer["params"], J(c.accept ? R"({"accept":true})" : R"({"accept":false})"));
    EXPECT_EQ(answer.contains("sessionId"), std::string(c.event).find("\"S\"") != std::string::npos);
  }
}

// Pushing the same text twice in a row keeps one copy. At most 8 notices are held, oldest dropped
// first: "a" plus n0..n7 makes nine, so "a" goes and n0 is the front. take_notices returns them in
// order and empties the list.
TEST(CdpSession, NoticesAreUniqueAndBounded) {
  CdpSession s(1);
  qv::notice_push(s, "a");
  qv::notice_push(s, "a");
  EXPECT_EQ(s.page_notices.size(), 1u);
  for (int i = 0; i < 8; ++i) qv::notice_push(s, "n" + std::to_string(i));
  ASSERT_EQ(s.page_notices.size(), 8u);
  EXPECT_EQ(s.page_notices.front(), "n0");
  EXPECT_EQ(qv::take_notices(s).back(), "n7");
  EXPECT_TRUE(s.page_notices.empty());
}

// A notice about a page waits for an action on that page; one about no
// page goes with any action.
TEST(CdpSession, NoticesGoWithTheirPage) {
  // take_notices_for returns notices tied to no page plus those about a listed page, and leaves
  // the rest. Asking for C yields only "general", B yields its own notice, and A,B yields the one
  // left. notice_pages is emptied in step.
  CdpSession s(1);
  qv::notice_push_about(s, "stopped on A", "A");
  qv::notice_push(s, "general");
  qv::notice_push_about(s, "busy on B", "B");
  EXPECT_EQ(qv::take_notices_for(s, {"C"}), (std::vector<std::string>{"general"}));
  EXPECT_EQ(qv::take_notices_for(s, {"B"}), (std::vector<std::string>{"busy on B"}));
  EXPECT_EQ(qv::take_notices_for(s, {"A", "B"}), (std::vector<std::string>{"stopped on A"}));
  EXPECT_TRUE(s.page_notices.empty());
  EXPECT_TRUE(s.notice_pages.empty());
  // A notice that no longer holds is dropped wherever it is.
  qv::notice_push_about(s, "x", "A");
  qv::notice_push(s, "y");
  // notice_drop removes by text, wherever the notice sits, along with its page entry.
  qv::notice_drop(s, "x");
  EXPECT_EQ(s.page_notices, (std::deque<std::string>{"y"}));
  EXPECT_TRUE(s.notice_pages.empty());
  // The oldest pushed out takes its page along.
  for (int i = 0; i < 8; ++i) qv::notice_push_about(s, "n" + std::to_string(i), "A");
  EXPECT_EQ(s.page_notices.size(), 8u);
  EXPECT_EQ(s.notice_pages.size(), 8u);
}

// Failure texts for the model name no DevTools command.
TEST(CdpSession, FailureTextsNameNoCommand) {
  // A "timed out" command becomes the no-answer text, keeping any prefix before the command name.
  // Connection-lost, crash and closed-tab texts lose their command prefix. A "-> {error}" tail
  // becomes a refusal with the error message, or a bare refusal when there is none. Texts with no
  // command, even with dotted words such as Page.html or Notes.txt, pass unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Input.dispatchMouseEvent timed out", "the page did not answer in time"},
      {"Page.getLayoutMetrics timed out", "the page did not answer in time"},
      {"could not press [3]: DOM.getContentQuads timed out", "could not press [3]: the page did not answer in time"},
      {"Runtime.evaluate: connection lost", "the connection to the browser was lost"},
      {"DOM.resolveNode: the page crashed while it was being read", "the page crashed while it was being read"},
      {"Page.navigate: the tab was closed while it was being read", "the tab was closed while it was being read"},
      {R"(DOM.resolveNode -> {"code":-32000,"message":"No node with given id found"})",
       "the browser refused the action: No node with given id found"},
      {R"(DOM.resolveNode -> {"code":-32000})", "the browser refused the action"},
      {"no tab [3] - the tab list has 2 tab(s)", "no tab [3] - the tab list has 2 tab(s)"},
      {"could not load http://a.b/x.html: net::ERR_FAILED", "could not load http://a.b/x.html: net::ERR_FAILED"},
      {"stopped after 10s without finishing - an endless loop", "stopped after 10s without finishing - an endless loop"},
      {"could not load http://a.b/Page.html: net::ERR_FAILED", "could not load http://a.b/Page.html: net::ERR_FAILED"},
      {"could not type into [4] Notes.txt: it is read-only", "could not type into [4] Notes.txt: it is read-only"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::plain_failure_text(in), out) << in;
  // A DevTools failure becomes the module's error in those words.
  EXPECT_EQ((qv::CdpError{qv::CdpErrorKind::Call, "Page.reload timed out", true}.to_error().message),
            "the page did not answer in time");
  EXPECT_EQ((qv::CdpError{qv::CdpErrorKind::Connection, "Input.dispatchKeyEvent: connection lost"}.to_error().message),
            "the connection to the browser was lost");
}

// A crash event with a session marks its target crashed and the session dead. It removes the
// target's attachment and navigation mark and pushes a crash notice. A detach event marks its
// session dead and removes the attachment, but records no crash, adds no notice and queues
// nothing.
TEST(CdpSession, CrashAndDetachBookkeeping) {
  CdpSession s(1);
  s.attached_sessions = {{"T1", "S1"}, {"T2", "S2"}};
  s.navigating_sessions = {"S1", "S2"};
  qv::dispatch_event(s, J(R"({"method":"Inspector.targetCrashed","params":{},"sessionId":"S1"})"));
  EXPECT_EQ(s.crashed_targets, (std::unordered_set<std::string>{"T1"}));
  EXPECT_EQ(s.dead_sessions, (std::unordered_set<std::string>{"S1"}));
  EXPECT_EQ(s.attached_sessions.count("T1"), 0u);
  EXPECT_EQ(s.navigating_sessions.count("S1"), 0u);
  ASSERT_EQ(s.page_notices.size(), 1u);
  EXPECT_EQ(s.page_notices[0], "the page crashed - its renderer died, so the tab was re-created and whatever was on it is gone");
  // without a session the crash event changes nothing
  qv::dispatch_event(s, J(R"({"method":"Inspector.targetCrashed","params":{}})"));
  EXPECT_EQ(s.dead_sessions.size(), 1u);

  qv::dispatch_event(s, J(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S2","targetId":"T2"}})"));
  EXPECT_EQ(s.dead_sessions.count("S2"), 1u);
  EXPECT_TRUE(s.attached_sessions.empty());
  EXPECT_EQ(s.crashed_targets.size(), 1u);
  EXPECT_EQ(s.page_notices.size(), 1u);
  EXPECT_TRUE(s.event_queue.empty());

  // a call naming a dead session fails before reading
  DevToolsPeer peer;
  peer.set_script([](PeerConn& c) { c.recv_command(2000); });
  // Pointing the session at a peer lets the call connect. The call then fails on the dead session
  // with the crash text, without waiting out its 5 s.
  s.port = peer.port();
  auto r = qv::cdp_call(s, "DOM.getDocument", Json::object(), std::string("S1"), 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "DOM.getDocument: the page crashed while it was being read");
  qv::disconnect(s);
}

// Only a main-frame frameNavigated, one without parentId, marks its session as navigating, and
// that session's load event clears the mark. Both kinds stay queued. purge_events removes and
// returns matching events, filtered by session when one is given.
TEST(CdpSession, NavigationBookkeepingAndQueue) {
  CdpSession s(1);
  qv::dispatch_event(s, J(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"c","parentId":"m"}},"sessionId":"S"})"));
  EXPECT_TRUE(s.navigating_sessions.empty());
  qv::dispatch_event(s, J(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m"}},"sessionId":"S"})"));
  EXPECT_EQ(s.navigating_sessions.count("S"), 1u);
  qv::dispatch_event(s, J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"T"})"));
  qv::dispatch_event(s, J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})"));
  EXPECT_TRUE(s.navigating_sessions.empty());
  auto taken = qv::purge_events(s, "Page.loadEventFired", std::string("S"));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["sessionId"], "S");
  EXPECT_EQ(s.event_queue.size(), 3u);  // two frameNavigated + T's load
  EXPECT_EQ(qv::purge_events(s, "Page.loadEventFired").size(), 1u);

  s.event_queue.clear();
  // The queue keeps the newest 2000 events, so of 2001 the one with requestId "0" is dropped and
  // "1" is at the front.
  for (int i = 0; i < 2001; ++i) {
    Json e = J(R"({"method":"Network.requestWillBeSent","params":{}})");
    e["params"]["requestId"] = std::to_string(i);
    qv::dispatch_event(s, e);
  }
  ASSERT_EQ(s.event_queue.size(), 2000u);
  EXPECT_EQ(s.event_queue.front()["params"]["requestId"], "1");
}

// A navigation counts as done only once the main frame committed its
// document; a load event before that belongs to the page being left.
TEST(CdpSession, DocumentWaitCountsTheLoadOnlyAfterTheCommit) {
  // Only "commit" meets all three conditions: main frame, loader L and session S. "child" has a
  // parent frame, "other" has loader K, and "elsewhere" belongs to session T.
  const char* old_load = R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})";
  const char* commit = R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m","loaderId":"L"}},"sessionId":"S"})";
  const char* child = R"({"method":"Page.frameNavigated","params":{"frame":{"id":"c","parentId":"m","loaderId":"L"}},"sessionId":"S"})";
  const char* other = R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m","loaderId":"K"}},"sessionId":"S"})";
  const char* elsewhere = R"({"method":"Page.frameNavigated","params":{"frame":{"id":"m","loaderId":"L"}},"sessionId":"T"})";
  struct Case {
    std::vector<const char*> queued;
    bool with_loader;
    bool committed;
  };
  const Case cases[] = {
      {{old_load}, true, false},          // the old page's load, nothing committed
      {{commit, old_load}, true, true},   // committed, then loaded
      {{commit}, true, true},             // committed, still loading
      {{child, old_load}, true, false},   // a child frame's document
      {{other, old_load}, true, false},   // another navigation's document
      {{elsewhere}, true, false},         // another session
      {{}, false, true},                  // within the document: no loader to wait for
  };
  const std::string loader = "L";
  for (const auto& c : cases) {
    // The session has port 1 and never connects.
    CdpSession s(1);  // never connected: the wait ends after its first look
    for (const char* e : c.queued) qv::dispatch_event(s, J(e));
    // With no loader the wait succeeds at once. Otherwise it succeeds only if the matching commit
    // is already queued.
    EXPECT_EQ(qv::wait_for_document(s, "S", c.with_loader ? &loader : nullptr, 5.0), c.committed)
        << c.queued.size() << " " << (c.queued.empty() ? "" : c.queued[0]);
    // Whatever the outcome, session S's queued load events are consumed by the wait.
    EXPECT_TRUE(qv::purge_events(s, "Page.loadEventFired", std::string("S")).empty());
  }
}

// Page.navigate's own answers: a load error and a download end the
// navigation at once, without a load wait.
TEST(CdpSession, NavigationsThatShowNoPage) {
  // Page.navigate's reply carries errorText in the first case and isDownload in the second.
  // navigate turns each into a Call failure naming the URL, well within 5 s, since neither waits
  // for a load.
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    for (const char* result : {R"({"frameId":"m","loaderId":"L","errorText":"net::ERR_ABORTED"})",
                               R"({"frameId":"m","loaderId":"L","isDownload":true})"}) {
      Json cmd = c.recv_command();
      c.send_json(reply_to(cmd, J(result)));
    }
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  auto t0 = std::chrono::steady_clock::now();
  auto r = qv::navigate(s, "S", "http://127.0.0.1:1/a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "could not load http://127.0.0.1:1/a: net::ERR_ABORTED");
  r = qv::navigate(s, "S", "http://127.0.0.1:1/file.zip");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CdpErrorKind::Call);
  EXPECT_EQ(r.error().text, "could not load http://127.0.0.1:1/file.zip: it is a download, not a page");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  qv::disconnect(s);
}

// drain_network_events moves session S's network events into the inflight map, keyed by requestId,
// and leaves other sessions' events queued. Request 1 finished in the same drain, so it is never
// kept. With true as the last argument the Document request 3 is not tracked; with false it is.
// The return value here is true while S had events to take and false once none are left.
TEST(CdpSession, NetworkTracking) {
  CdpSession s(1);
  auto ev = [](const char* m, const char* id, const char* sid, const char* type = "XHR") {
    Json e = Json::object();
    e["method"] = m;
    e["params"] = Json::object();
    e["params"]["requestId"] = id;
    e["params"]["type"] = type;
    e["sessionId"] = sid;
    return e;
  };
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "1", "S"));
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "2", "S"));
  qv::dispatch_event(s, ev("Network.loadingFinished", "1", "S"));
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "3", "S", "Document"));
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "9", "OTHER"));
  std::unordered_map<std::string, qv::RequestFacts> inflight;
  auto ids = [&] {
    std::set<std::string> out;
    for (const auto& kv : inflight) out.insert(kv.first);
    return out;
  };
  EXPECT_TRUE(qv::drain_network_events(s, "S", inflight, true));
  EXPECT_EQ(ids(), (std::set<std::string>{"2"}));
  EXPECT_FALSE(qv::drain_network_events(s, "S", inflight, true));
  EXPECT_EQ(s.event_queue.size(), 1u);
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "3", "S", "Document"));
  EXPECT_TRUE(qv::drain_network_events(s, "S", inflight, false));
  EXPECT_EQ(ids(), (std::set<std::string>{"2", "3"}));

  // A response whose declared body has all come is answered, read or not;
  // one of no declared length waits for the browser to say it finished.
  auto response = [&](const char* id, const char* headers) {
    Json e = ev("Network.responseReceived", id, "S");
    e["params"]["response"] = Json::parse(std::string(R"({"status":200,"headers":)") + headers + "}");
    qv::dispatch_event(s, e);
  };
  auto data = [&](const char* id, int n) {
    Json e = ev("Network.dataReceived", id, "S");
    e["params"]["dataLength"] = n;
    e["params"]["encodedDataLength"] = n;
    qv::dispatch_event(s, e);
  };
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "4", "S", "Fetch"));
  qv::dispatch_event(s, ev("Network.requestWillBeSent", "5", "S", "Fetch"));
  // Content-Length 11 is met by 6+5 bytes of data, so request 4 leaves the map before its
  // loadingFinished. The chunked request 5 has no declared length and stays until its
  // loadingFinished.
  response("4", R"({"Content-Length":"11"})");
  response("5", R"({"Transfer-Encoding":"chunked"})");
  data("4", 6);
  data("5", 21);
  EXPECT_TRUE(qv::drain_network_events(s, "S", inflight, false));
  EXPECT_EQ(ids(), (std::set<std::string>{"2", "3", "4", "5"}));
  data("4", 5);
  EXPECT_TRUE(qv::drain_network_events(s, "S", inflight, false));  // its body came in full
  EXPECT_EQ(ids(), (std::set<std::string>{"2", "3", "5"}));
  qv::dispatch_event(s, ev("Network.loadingFinished", "4", "S"));
  qv::dispatch_event(s, ev("Network.loadingFinished", "5", "S"));
  EXPECT_TRUE(qv::drain_network_events(s, "S", inflight, false));
  EXPECT_EQ(ids(), (std::set<std::string>{"2", "3"}));
  EXPECT_EQ(qv::body_bytes_of(s, "S", "4"), 0u);  // counted no more once finished
}

// Attaching sends three commands (attach, Page.enable, focus emulation), so next_id is 3. The
// second attach is answered from attached_sessions without sending anything. A drain with nothing
// to read returns within 50 ms and the connection stays up.
TEST(CdpSession, DrainAndPump) {
  DevToolsPeer peer;
  std::atomic<bool> go{false};
  peer.set_script([&](PeerConn& c) {
    Json a = c.recv_command();  // attach
    c.send_json(reply_to(a, J(R"({"sessionId":"S9"})")));
    c.recv_command();  // Page.enable
    c.recv_command();  // focus emulation
    while (!go) usleep(1000);
    c.send_json(J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S9"})"));
    c.send_json(J(R"({"id":77,"result":{}})"));  // late reply, abandoned
    c.send_json(J(R"({"id":78,"result":{}})"));  // late reply, not abandoned
    c.recv_command(3000);
  });
  CdpSession s(peer.port());
  auto sid = qv::attach_target(s, "T9");
  ASSERT_TRUE(sid.ok()) << sid.error().text;
  EXPECT_EQ(*sid, "S9");
  auto again = qv::attach_target(s, "T9");  // remembered: nothing sent
  EXPECT_EQ(*again, "S9");
  EXPECT_EQ(s.next_id, 3u);

  // nothing pending: the drain returns at once and leaves the socket blocking
  auto t0 = std::chrono::steady_clock::now();
  qv::drain_events(s, 256);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.05);
  EXPECT_TRUE(s.connected());

  s.abandoned_ids.insert(77);
  go = true;
  usleep(100000);
  // The drain queues the load event and drops abandoned reply 77, clearing its mark. Reply 78 is
  // not stashed either.
  qv::drain_events(s, 256);
  EXPECT_EQ(s.event_queue.size(), 1u);
  EXPECT_TRUE(s.reply_stash.empty());
  EXPECT_FALSE(s.abandoned_ids.count(77));

  // a quiet pump of 500 ms ends after its first empty slice
  t0 = std::chrono::steady_clock::now();
  // Nothing more is sent, so the pump stops after its first empty slice instead of using all 500
  // ms.
  qv::pump_events(s, 500);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 0.3);
  EXPECT_TRUE(s.connected());
  qv::disconnect(s);
}

// An attach reply without sessionId is a Connection error, and nothing is stored in
// attached_sessions.
TEST(CdpSession, AttachWithoutSessionId) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json a = c.recv_command();
    c.send_json(reply_to(a, J(R"({"x":1})")));
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  auto sid = qv::attach_target(s, "T");
  ASSERT_FALSE(sid.ok());
  EXPECT_EQ(sid.error().text, "attach returned no sessionId");
  EXPECT_EQ(sid.error().kind, CdpErrorKind::Connection);
  EXPECT_TRUE(s.attached_sessions.empty());
  qv::disconnect(s);
}

// cdp_call_raw keeps the reply text. result() returns the result member exactly as written,
// whatever the member order, with or without a session. The text buffer has at least
// kWsPayloadPadding bytes spare beyond its size.
TEST(CdpSession, RawReplyKeepsTheText) {
  DevToolsPeer peer;
  std::string big(200000, 'a');
  peer.set_script([&](PeerConn& c) {
    Json a = c.recv_command();
    c.send_text(qv::format(R"({{"id":{},"result":{{"data":"{}"}},"sessionId":"S"}})", a["id"].get<uint64_t>(), big));
    Json b = c.recv_command();
    c.send_json(reply_to(b, J(R"({"n":[1,2]})")));  // the usual layout without a session
    Json d = c.recv_command();
    Json r = J(R"({"sessionId":"S","result":{"n":3}})");  // members in another order
    r["id"] = d["id"];
    c.send_json(r);
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  auto r = qv::cdp_call_raw(s, "DOMSnapshot.captureSnapshot", Json::object(), std::string("S"), 5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->result(), qv::format(R"({{"data":"{}"}})", big));
  EXPECT_GE(r->text.capacity(), r->text.size() + qv::kWsPayloadPadding);
  r = qv::cdp_call_raw(s, "X.y", Json::object(), kNoSession, 5);
  EXPECT_EQ(r->result(), R"({"n":[1,2]})");
  r = qv::cdp_call_raw(s, "X.z", Json::object(), std::string("S"), 5);
  EXPECT_EQ(r->result(), R"({"n":3})");
  qv::disconnect(s);
}

// A batch is sent whole before any reply is waited for, and waited for as
// one: replies in any order, events and other replies between them, one
// command never answered (its own time-out, not the sum, bounds the batch).
TEST(CdpSession, BatchIsSentWholeAndWaitedForAsOne) {
  DevToolsPeer peer;
  std::atomic<int> received{0};
  peer.set_script([&](PeerConn& c) {
    std::vector<Json> cmds;
    for (int i = 0; i < 4; ++i) {
      Json cmd = c.recv_command(2000);
      // The peer waits for all four commands before replying, so a client that waited for a reply
      // before sending the rest gets nothing and fails the count check.
      if (cmd.is_null()) return;  // the client waited before sending the rest
      cmds.push_back(cmd);
      ++received;
    }
    c.send_json(reply_to(cmds[3], J(R"({"n":4})")));
    c.send_json(J(R"({"method":"Page.loadEventFired","params":{},"sessionId":"B"})"));
    Json err = J(R"({"error":{"code":-32000,"message":"No frame"},"sessionId":"B"})");
    err["id"] = cmds[2]["id"];
    c.send_json(err);
    c.send_text(qv::format(R"({{"id":{},"result":{{"big":"{}"}},"sessionId":"A"}})", cmds[0]["id"].get<uint64_t>(),
                           std::string(1000, 'x')));
    // cmds[1] is never answered; a late reply would be dropped unread.
    c.recv_command(3000);
  });
  CdpSession s(peer.port());
  // Each command is method, params, session and its own time-out. The unanswered second command
  // has 0.4 s, which bounds the whole batch to about that long rather than the sum of the
  // time-outs.
  std::vector<qv::CdpCommand> batch{{"Accessibility.getFullAXTree", Json::object(), std::string("A"), 5.0},
                                    {"Runtime.evaluate", J(R"({"expression":"0"})"), std::string("B"), 0.4},
                                    {"Accessibility.getFullAXTree", J(R"({"frameId":"F"})"), std::string("B"), 5.0},
                                    {"Runtime.evaluate", J(R"({"expression":"0"})"), std::string("A"), 5.0}};
  auto t0 = std::chrono::steady_clock::now();
  auto raw = qv::cdp_call_batch_raw(s, batch);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(received.load(), 4);
  ASSERT_EQ(raw.size(), 4u);
  ASSERT_TRUE(raw[0].ok()) << raw[0].error().text;
  EXPECT_EQ(raw[0]->result(), R"({"big":")" + std::string(1000, 'x') + R"("})");
  ASSERT_FALSE(raw[1].ok());
  // A timeout is flagged timed_out, while an error reply is not. That unanswered id is the one
  // entry left in abandoned_ids.
  EXPECT_TRUE(raw[1].error().timed_out);
  EXPECT_EQ(raw[1].error().text, "Runtime.evaluate timed out");
  ASSERT_FALSE(raw[2].ok());
  EXPECT_FALSE(raw[2].error().timed_out);
  EXPECT_EQ(raw[2].error().text, R"(Accessibility.getFullAXTree -> {"code":-32000,"message":"No frame"})");
  ASSERT_TRUE(raw[3].ok());
  EXPECT_EQ(raw[3]->result(), R"({"n":4})");
  EXPECT_GE(took, 0.35);
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(s.reply_stash.empty());
  EXPECT_EQ(s.abandoned_ids.size(), 1u);
  ASSERT_EQ(s.event_queue.size(), 1u);
  EXPECT_EQ(s.event_queue[0]["method"], "Page.loadEventFired");
  qv::disconnect(s);
}

TEST(CdpSession, BatchOfParsedReplies) {
  DevToolsPeer peer;
  peer.set_script([&](PeerConn& c) {
    Json a = c.recv_command();
    Json b = c.recv_command();
    c.send_json(reply_to(b, J(R"({"result":{"type":"number","value":0}})")));
    c.send_json(reply_to(a, Json::object()));
    c.recv_command(1000);
  });
  CdpSession s(peer.port());
  // cdp_call_batch returns the parsed replies in command order, although the peer answered in
  // reverse order. An empty batch yields an empty vector.
  auto out = qv::cdp_call_batch(s, {{"Runtime.evaluate", J(R"({"expression":"0"})"), std::string("A"), 5.0},
                                    {"Runtime.evaluate", J(R"({"expression":"0"})"), std::string("B"), 5.0}});
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(out[0].ok() && out[1].ok());
  EXPECT_EQ(*out[0], Json::object());
  EXPECT_EQ((*out[1])["result"]["value"], 0);
  EXPECT_TRUE(qv::cdp_call_batch(s, {}).empty());
  qv::disconnect(s);
}

}  // namespace

// WebSocket frames over a local socket pair, and the handshake.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "browser/net.hpp"
#include "browser/websocket.hpp"
#include "devtools_peer.hpp"

using qv::WsClient;
using qv::WsMessage;
using qv::WsOp;
using qv::WsReadError;
using qv::WsReadFailure;
using qvtest::PeerConn;

namespace {

struct Pair {
  WsClient client;
  PeerConn peer{-1, ""};
  Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    client = WsClient(qv::Socket(sv[0]));
    peer = PeerConn(sv[1], "");
    qv::set_recv_timeout(client.fd(), 2.0);
  }
  ~Pair() { peer.close(); }
};

// The lengths sit on each side of the header's length-encoding boundaries: up to 125 fits in the
// first length byte, 126 to 65535 take a 16-bit extension and larger ones a 64-bit extension,
// while the multi-megabyte sizes are far larger than one socket buffer.
TEST(WebSocket, PayloadLengthsRoundTrip) {
  for (size_t n : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}, size_t{300000},
                   size_t{3000000}, size_t{9000000}}) {
    Pair p;
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + i % 26);
    // The peer writes on its own thread because a large payload fills the socket buffer and blocks
    // until the client reads.
    std::thread t([&] { p.peer.send_text(data); });
    WsMessage m;
    WsReadFailure f;
    ASSERT_TRUE(p.client.read(m, f)) << f.text;
    t.join();
    EXPECT_EQ(m.op, WsOp::Text);
    EXPECT_EQ(m.data, data);
    // The received payload's buffer must keep room for kWsPayloadPadding bytes past the data.
    EXPECT_GE(m.data.capacity(), n + qv::kWsPayloadPadding);

    // and from the client: masked, same bytes
    std::thread t2([&] { ASSERT_TRUE(p.client.send_text(data).ok()); });
    WsOp op;
    std::string got;
    ASSERT_TRUE(p.peer.recv_frame(op, got));
    t2.join();
    EXPECT_TRUE(p.peer.last_masked());
    EXPECT_EQ(got, data);
  }
}

TEST(WebSocket, ClaimedLengthIsNotReservedBeforeItArrives) {
  Pair p;
  // A short timeout makes reads return WouldBlock soon after the sent bytes are used up.
  qv::set_recv_timeout(p.client.fd(), 0.2);
  // A head claiming 1 GiB, then only a little of it.
  p.peer.send_raw(std::string("\x81\x7f\x00\x00\x00\x00\x40\x00\x00\x00", 10) + std::string(100, 'x'));
  WsMessage m;
  WsReadFailure f;
  EXPECT_FALSE(p.client.read(m, f));
  EXPECT_EQ(f.kind, WsReadError::WouldBlock);
  // Only about 100 payload bytes arrived, so the buffer must stay far below the claimed size.
  EXPECT_LT(p.client.buffered_bytes(), size_t{4} << 20);
  // More arrives: the buffer follows what came, not what was claimed.
  std::atomic<bool> sent{false};
  std::thread t([&] {
    p.peer.send_raw(std::string(size_t{5} << 20, 'y'));
    sent = true;
  });
  // Each read must fail with WouldBlock because the frame stays incomplete. Since sent is sampled
  // before the read, one more read runs after the sender finishes, so every byte is buffered
  // before the checks.
  for (bool done = false; !done;) {
    done = sent;
    EXPECT_FALSE(p.client.read(m, f));
    if (f.kind != WsReadError::WouldBlock) break;
  }
  t.join();
  EXPECT_EQ(f.kind, WsReadError::WouldBlock);
  // At least 5 MiB after 5 MiB arrived, and under 16 MiB, shows the buffer grew with the data
  // instead of toward the 1 GiB claim.
  EXPECT_GE(p.client.buffered_bytes(), size_t{5} << 20);
  EXPECT_LT(p.client.buffered_bytes(), size_t{16} << 20);
}

TEST(WebSocket, HeaderLengthEncodings) {
  EXPECT_EQ(qv::ws_encode_frame(WsOp::Text, std::string(125, 'x'), true, nullptr).substr(0, 2), "\x81\x7d");
  EXPECT_EQ(qv::ws_encode_frame(WsOp::Text, std::string(126, 'x'), true, nullptr).substr(0, 4),
            std::string("\x81\x7e\x00\x7e", 4));
  EXPECT_EQ(qv::ws_encode_frame(WsOp::Binary, std::string(65536, 'x'), false, nullptr).substr(0, 10),
            std::string("\x02\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
  const uint8_t mask[4] = {1, 2, 3, 4};
  // Masked bytes are the payload XORed with the repeating mask: 'a' 0x61 ^ 1, 'b' 0x62 ^ 2 and 'c'
  // 0x63 ^ 3 each give 0x60, after the four mask bytes.
  EXPECT_EQ(qv::ws_encode_frame(WsOp::Text, "abc", true, mask), std::string("\x81\x83\x01\x02\x03\x04\x60\x60\x60", 9));
}

TEST(WebSocket, FragmentsJoinedAroundAPing) {
  Pair p;
  p.peer.send_frame(WsOp::Text, "ab", false);
  p.peer.send_frame(WsOp::Ping, "hi");
  p.peer.send_frame(WsOp::Continuation, "cd", false);
  p.peer.send_frame(WsOp::Continuation, "ef", true);
  WsMessage m;
  WsReadFailure f;
  // The ping sent between fragments is handed up first, while the partial text message stays held
  // for a later read.
  ASSERT_TRUE(p.client.read(m, f));
  EXPECT_EQ(m.op, WsOp::Ping);
  WsOp op;
  std::string pong;
  // The pong is received before the next client read, so the client sent it while reading the
  // ping, not on a later call.
  ASSERT_TRUE(p.peer.recv_frame(op, pong));  // answered at once
  EXPECT_EQ(op, WsOp::Pong);
  EXPECT_EQ(pong, "hi");
  ASSERT_TRUE(p.client.read(m, f));
  EXPECT_EQ(m.op, WsOp::Text);
  EXPECT_EQ(m.data, "abcdef");
}

TEST(WebSocket, CloseAndPeerEnd) {
  Pair p;
  p.peer.send_frame(WsOp::Close, std::string("\x03\xe8", 2));
  p.peer.close();
  WsMessage m;
  WsReadFailure f;
  // The close frame comes back as a message; only the following read reports the ended peer.
  ASSERT_TRUE(p.client.read(m, f));
  EXPECT_EQ(m.op, WsOp::Close);
  ASSERT_FALSE(p.client.read(m, f));
  EXPECT_EQ(f.kind, WsReadError::Closed);
}

TEST(WebSocket, PartialFrameSurvivesTimeoutAndNonBlockingRead) {
  Pair p;
  std::string frame = qv::ws_encode_frame(WsOp::Text, std::string(1000, 'q'), true, nullptr);
  std::string second = qv::ws_encode_frame(WsOp::Text, "next", true, nullptr);
  qv::set_recv_timeout(p.client.fd(), 0.05);
  WsMessage m;
  WsReadFailure f;
  // Each stage checks that bytes already buffered survive a failed read.
  p.peer.send_raw(frame.substr(0, 1));  // half a head
  ASSERT_FALSE(p.client.read(m, f));
  EXPECT_EQ(f.kind, WsReadError::WouldBlock);
  p.peer.send_raw(frame.substr(1, 500));  // rest of the head, half the payload
  // Non-blocking mode must also give WouldBlock, not another error, when the socket is empty
  // mid-frame.
  ASSERT_TRUE(qv::set_nonblocking(p.client.fd(), true));
  ASSERT_FALSE(p.client.read(m, f));
  EXPECT_EQ(f.kind, WsReadError::WouldBlock);
  ASSERT_TRUE(qv::set_nonblocking(p.client.fd(), false));
  // The rest of the first frame and all of the second come in one write, so the first read must
  // keep the second frame's bytes buffered for the next read.
  p.peer.send_raw(frame.substr(501) + second);
  ASSERT_TRUE(p.client.read(m, f));
  EXPECT_EQ(m.data, std::string(1000, 'q'));
  ASSERT_TRUE(p.client.read(m, f));
  EXPECT_EQ(m.data, "next");
}

TEST(WebSocket, ProtocolViolations) {
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {std::string("\xc1\x00", 2), "reserved bits"},
      {std::string("\x83\x00", 2), "unknown opcode"},
      {std::string("\x89\x7e\x00\x80", 4) + std::string(128, 'p'), "long ping"},
      {std::string("\x09\x00", 2), "fragmented ping"},
      {std::string("\x80\x01x", 3), "continuation without a start"},
      {std::string("\x81\x7f\x7f\xff\xff\xff\xff\xff\xff\xff", 10), "giant length"},
  };
  for (const auto& c : cases) {
    Pair p;
    p.peer.send_raw(c.bytes);
    WsMessage m;
    WsReadFailure f;
    // Each case must be reported as Protocol, not WouldBlock, including the giant length whose
    // payload never arrives.
    ASSERT_FALSE(p.client.read(m, f)) << c.what;
    EXPECT_EQ(f.kind, WsReadError::Protocol) << c.what;
  }
}

TEST(WebSocket, HandshakeChecksTheAcceptKey) {
  // The key derivation is checked against a fixed input and answer before a real handshake with
  // the test peer.
  EXPECT_EQ(qv::ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  qvtest::DevToolsPeer peer;
  auto sock = qv::tcp_connect(qv::loopback_v4(peer.port()), 1000);
  ASSERT_TRUE(sock.ok());
  WsClient c(std::move(sock).value());
  qv::set_recv_timeout(c.fd(), 2.0);
  auto h = c.handshake(qv::format("ws://127.0.0.1:{}/devtools/browser/x", peer.port()));
  ASSERT_TRUE(h.ok()) << h.error().message;
  std::string req = peer.last_request();
  // The request must carry no Origin header, and its path and Host come from the URL given to
  // handshake.
  EXPECT_EQ(req.find("Origin"), std::string::npos);
  EXPECT_NE(req.find("GET /devtools/browser/x HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(req.find(qv::format("Host: 127.0.0.1:{}\r\n", peer.port())), std::string::npos);
}

TEST(WebSocket, HandshakeRefusals) {
  struct Case {
    std::string answer;
    std::string error;
  } cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "unexpected answer: HTTP/1.1 403 Forbidden"},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n\r\n",
       "wrong Sec-WebSocket-Accept"},
  };
  // Each answer is written before handshake is called; the socket pair holds it until the client
  // reads it after sending its request.
  for (const auto& c : cases) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    WsClient cl{qv::Socket(sv[0])};
    qv::set_recv_timeout(cl.fd(), 2.0);
    ::send(sv[1], c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
    auto h = cl.handshake("ws://127.0.0.1:1/x");
    ASSERT_FALSE(h.ok());
    // A refused status is reported with its status line, and a bad accept key is reported even
    // when every other upgrade header is present.
    EXPECT_EQ(h.error().message, c.error);
    ::close(sv[1]);
  }
}

}  // namespace

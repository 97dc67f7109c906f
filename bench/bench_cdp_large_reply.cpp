// A 15 MB DevTools reply from a local peer: time from command to the reply
// in hand (cdp_call_raw), against the raw transfer of the same bytes over
// loopback TCP in the same run. Prints both medians and their ratio
// (target: under 1.5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/cpp/devtools_peer.hpp"
#include "browser/cdp_session.hpp"
#include "browser/net.hpp"

namespace {
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string big_reply_body(size_t bytes) {
  // Looks like an accessibility tree: many small objects in one array.
  std::string out = "{\"nodes\":[";
  size_t i = 0;
  while (out.size() < bytes) {
    if (i) out += ',';
    out += "{\"nodeId\":\"" + std::to_string(i) + "\",\"ignored\":false,\"role\":{\"type\":\"role\",\"value\":\"generic\"}}";
    ++i;
  }
  out += "]}";
  return out;
}
}  // namespace

int main() {
  const int runs = 10;
  std::string body = big_reply_body(15u << 20);

  // Baseline: the same number of bytes over a loopback TCP connection.
  std::vector<double> raw_times;
  for (int r = 0; r < runs; ++r) {
    qvtest::DevToolsPeer peer;
    std::string frame = qv::ws_encode_frame(qv::WsOp::Text, body, true, nullptr);
    peer.set_http([&](int fd, const std::string&) {
      size_t off = 0;
      while (off < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      return true;
    });
    auto sock = qv::tcp_connect(qv::loopback_v4(peer.port()), 1000);
    if (!sock.ok()) return 1;
    auto t0 = Clock::now();
    std::string req = "GET / HTTP/1.1\r\n\r\n";
    (void)qv::write_all(sock->fd(), req);
    std::string buf(frame.size(), '\0');
    size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = ::recv(sock->fd(), buf.data() + got, buf.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    raw_times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }

  // The session: command out, whole reply in hand.
  std::vector<double> call_times;
  {
    // Frames are built before the clock starts, as in the baseline.
    std::vector<std::string> frames;
    for (int id = 0; id <= runs + 1; ++id)
      frames.push_back(qv::ws_encode_frame(
          qv::WsOp::Text, "{\"id\":" + std::to_string(id) + ",\"result\":" + body + ",\"sessionId\":\"S\"}", true,
          nullptr));
    qvtest::DevToolsPeer peer;
    peer.set_script([&](qvtest::PeerConn& c) {
      for (;;) {
        qv::Json cmd = c.recv_command(10000);
        if (cmd.is_null()) return;
        c.send_raw(frames.at(cmd["id"].get<uint64_t>()));
      }
    });
    qv::CdpSession s(peer.port());
    for (int r = 0; r < runs + 1; ++r) {
      auto t0 = Clock::now();
      auto reply = qv::cdp_call_raw(s, "Accessibility.getFullAXTree", qv::Json::object(), std::string("S"), 30);
      double t = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!reply.ok() || reply->result().size() != body.size()) {
        std::fprintf(stderr, "bad reply\n");
        return 1;
      }
      if (r > 0) call_times.push_back(t);  // the first run includes the connection
    }
    qv::disconnect(s);
  }
  double raw = median(raw_times), call = median(call_times);
  std::printf("raw loopback transfer: %.2f ms\ncdp_call_raw:          %.2f ms\nratio:                 %.2f (target < 1.5)\n",
              raw * 1e3, call * 1e3, call / raw);
  return 0;
}

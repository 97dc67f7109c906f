// A scripted DevTools peer for tests: one loopback listener answering the
// HTTP endpoints and, on an upgrade request, speaking WebSocket frames to a
// script. Runs on its own thread; connections are served one at a time.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "browser/websocket.hpp"
#include "core/fmt.hpp"
#include "core/json.hpp"

namespace qvtest {

// Server side of one WebSocket connection.
class PeerConn {
 public:
  // buffered holds bytes read past the HTTP upgrade head, so frames the client sent right after
  // the handshake are not lost.
  explicit PeerConn(int fd, std::string buffered) : fd_(fd), in_(std::move(buffered)) {}
  int fd() const { return fd_; }

  // send may write only part of the bytes, so it loops until all are out; MSG_NOSIGNAL turns a
  // closed peer into a false return instead of SIGPIPE.
  bool send_raw(std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  bool send_frame(qv::WsOp op, std::string_view payload, bool fin = true) {
    // A null mask means server frames go out unmasked.
    return send_raw(qv::ws_encode_frame(op, payload, fin, nullptr));
  }
  bool send_text(std::string_view t) { return send_frame(qv::WsOp::Text, t); }
  bool send_json(const qv::Json& j) { return send_text(qv::to_json_compact(j)); }

  // Next client frame (unmasked), or false when the connection ended or
  // nothing arrived within timeout_ms.
  bool recv_frame(qv::WsOp& op, std::string& payload, int timeout_ms = 5000) {
    for (;;) {
      // need grows with the extended length field (2 or 8 bytes) and the mask key (4); for
      // example, a masked 5-byte text frame has need 6 and completes once 11 bytes are buffered.
      if (in_.size() >= 2) {
        auto* p = reinterpret_cast<const uint8_t*>(in_.data());
        size_t need = 2;
        // The low seven bits hold lengths 0 to 125 directly; 126 and 127 mean a 16-bit or 64-bit
        // big-endian length follows.
        uint64_t len = p[1] & 0x7F;
        if (len == 126) need += 2;
        if (len == 127) need += 8;
        bool masked = p[1] & 0x80;
        if (masked) need += 4;
        if (in_.size() >= need) {
          size_t at = 2;
          if (len == 126) {
            len = (uint64_t{p[2]} << 8) | p[3];
            at = 4;
          } else if (len == 127) {
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
            at = 10;
          }
          // Unmasked frames XOR with zeros and stay as they are; last_masked_ lets tests check
          // whether the client masked its frame.
          uint8_t mask[4] = {0, 0, 0, 0};
          if (masked) std::memcpy(mask, p + at, 4);
          if (in_.size() >= need + len) {
            // Only the opcode nibble is kept and the FIN bit is dropped, so fragments come back
            // one frame at a time.
            op = static_cast<qv::WsOp>(p[0] & 0x0F);
            payload = in_.substr(need, len);
            for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
            last_masked_ = masked;
            // Only the consumed frame is erased; any bytes of the next frame stay buffered for the
            // next call.
            in_.erase(0, need + len);
            return true;
          }
        }
      }
      // Each wait gets the full timeout again, so a frame arriving in slow pieces can take longer
      // than timeout_ms in total.
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, timeout_ms) <= 0) return false;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in_.append(buf, static_cast<size_t>(n));
    }
  }
  // Next text frame parsed as JSON (a command), or null.
  qv::Json recv_command(int timeout_ms = 5000) {
    qv::WsOp op;
    std::string p;
    while (recv_frame(op, p, timeout_ms)) {
      // Non-text frames such as pings or close frames are skipped; a text frame that is not valid
      // JSON yields null, just like a timeout.
      if (op != qv::WsOp::Text) continue;
      auto r = qv::parse_json(p);
      return r.ok() ? std::move(r).value() : qv::Json();
    }
    return qv::Json();
  }
  bool last_masked() const { return last_masked_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string in_;
  bool last_masked_ = false;
};

// Builds a DevTools reply with the command's id, and with its sessionId when present, so replies
// to page-session commands reach that session.
inline qv::Json reply_to(const qv::Json& cmd, qv::Json result) {
  qv::Json r = qv::Json::object();
  r["id"] = cmd["id"];
  r["result"] = std::move(result);
  if (cmd.contains("sessionId")) r["sessionId"] = cmd["sessionId"];
  return r;
}

class DevToolsPeer {
 public:
  // Answers one HTTP request: (fd, request head) -> nothing; the default
  // serves /json/version and /json/list.
  using HttpHandler = std::function<bool(int fd, const std::string& head)>;
  using WsScript = std::function<void(PeerConn&)>;

  // Binds port 0 on loopback so the kernel picks a free port, reads it back with getsockname, and
  // starts the accept thread only after every field run reads is set.
  DevToolsPeer() {
    lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd_, 16);
    socklen_t l = sizeof a;
    ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    ws_url_ = qv::format("ws://127.0.0.1:{}/devtools/browser/peer", port_);
    thread_ = std::thread([this] { run(); });
  }
  // shutdown wakes the accept4 blocked in run, which then sees stop_ and returns, so join cannot
  // hang on an idle listener.
  ~DevToolsPeer() {
    stop_ = true;
    ::shutdown(lfd_, SHUT_RDWR);
    thread_.join();
    ::close(lfd_);
  }
  uint16_t port() const { return port_; }
  // The receive buffer of the connections accepted from now on.
  void set_receive_buffer(int bytes) { ::setsockopt(lfd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

  void set_ws_url(std::string u) {
    std::lock_guard<std::mutex> g(mu_);
    ws_url_ = std::move(u);
  }
  void set_http(HttpHandler h) {
    std::lock_guard<std::mutex> g(mu_);
    http_ = std::move(h);
  }
  void set_script(WsScript s) {
    std::lock_guard<std::mutex> g(mu_);
    script_ = std::move(s);
  }
  void set_targets(qv::Json list) {
    std::lock_guard<std::mutex> g(mu_);
    targets_ = std::move(list);
  }
  // Counts upgrade requests answered, whether or not a script was set.
  int ws_connections() const { return ws_connections_; }
  std::string last_request() {
    std::lock_guard<std::mutex> g(mu_);
    return last_request_;
  }

  // Sends the head and body in one send call and returns false if not every byte was written.
  static bool respond(int fd, std::string_view status, std::string_view body) {
    std::string r = qv::format("HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n", status,
                               body.size());
    r.append(body);
    return ::send(fd, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size());
  }

 private:
  void run() {
    while (!stop_) {
      // Each connection is served inline, so a second client waits until the current script or
      // request is finished.
      int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      serve(fd);
    }
  }

  // Reads until the blank line ending the head and gives up after 5 seconds of silence or at end
  // of stream; a connection without a complete head is closed unanswered.
  void serve(int fd) {
    std::string buf;
    char chunk[4096];
    size_t end = std::string::npos;
    while (end == std::string::npos) {
      pollfd pf{fd, POLLIN, 0};
      if (::poll(&pf, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      end = buf.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
      ::close(fd);
      return;
    }
    std::string head = buf.substr(0, end + 4);
    HttpHandler http;
    WsScript script;
    qv::Json targets;
    std::string ws_url;
    {
      std::lock_guard<std::mutex> g(mu_);
      last_request_ = head;
      http = http_;
      script = script_;
      targets = targets_;
      ws_url = ws_url_;
    }
    // The match is on exact, case-sensitive header text.
    if (head.find("Upgrade: websocket") != std::string::npos) {
      size_t k = head.find("Sec-WebSocket-Key: ");
      // 19 is the length of the header name and its following space; the key runs to the end of
      // that line.
      std::string key = head.substr(k + 19, head.find("\r\n", k) - k - 19);
      std::string resp = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " + qv::ws_accept_key(key) + "\r\n\r\n";
      ::send(fd, resp.data(), resp.size(), MSG_NOSIGNAL);
      ++ws_connections_;
      // Bytes received after the head are handed to the connection as its first frame data.
      PeerConn c(fd, buf.substr(end + 4));
      if (script) script(c);
      c.close();
      return;
    }
    // A custom handler that returns true has answered the request itself; false falls through to
    // the built-in endpoints.
    if (http && http(fd, head)) {
      ::close(fd);
      return;
    }
    // rfind at position 0 is a prefix test; the trailing space means only the bare path matches,
    // not a longer path or one with a query.
    if (head.rfind("GET /json/version ", 0) == 0) {
      qv::Json v = qv::Json::object();
      v["Browser"] = "Peer/1.0";
      v["webSocketDebuggerUrl"] = ws_url;
      respond(fd, "200 OK", qv::to_json_compact(v));
    } else if (head.rfind("GET /json/list ", 0) == 0) {
      // Targets that were never set are listed as an empty array.
      respond(fd, "200 OK", qv::to_json_compact(targets.is_null() ? qv::Json::array() : targets));
    } else {
      respond(fd, "404 Not Found", "");
    }
    ::close(fd);
  }

  int lfd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Atomic because the server thread increments it while the test thread reads it.
  std::atomic<int> ws_connections_{0};
  std::mutex mu_;
  HttpHandler http_;
  WsScript script_;
  qv::Json targets_;
  std::string ws_url_;
  std::string last_request_;
};

}  // namespace qvtest

// Small blocking TCP helpers for the loopback DevTools connections.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

// The text of an errno value, as the system words it.
std::string errno_text(int err);

// An owned socket descriptor (closed on destruction).
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// A numeric socket address ("127.0.0.1:9222", "[::1]:80"); no name lookup.
struct SockAddr {
  sockaddr_storage ss{};
  socklen_t len = 0;
};
std::optional<SockAddr> parse_numeric_addr(std::string_view host, uint16_t port);
SockAddr loopback_v4(uint16_t port);

// Connects with a time-out (milliseconds); the socket is left blocking.
// The error is the system's text ("Connection refused", ...).
Result<Socket> tcp_connect(const SockAddr& addr, int timeout_ms);

// Receive / send time-outs; seconds are clamped to [1 microsecond, ~68 years].
bool set_recv_timeout(int fd, double seconds);
bool set_send_timeout(int fd, double seconds);
bool set_nonblocking(int fd, bool on);

// Writes the whole buffer (repeats after EINTR; waits for room when the
// socket is non-blocking). The error is the system's text.
Status write_all(int fd, std::string_view data);

}  // namespace qv

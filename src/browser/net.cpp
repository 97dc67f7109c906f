/*
 * Blocking TCP plumbing for loopback DevTools connections. tcp_connect opens a non-blocking socket
 * so that poll can bound the connect, then makes it blocking with Nagle off. Socket owns the
 * descriptor and closes it on destruction or move-assignment. The timeout setters and write_all
 * bound later reads and writes, and errno_text words each failure as the system does.
 */
#include "browser/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace qv {

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* s = strerror_r(err, buf, sizeof buf);
  return s ? std::string(s) : std::string("error ") + std::to_string(err);
}

// Closes the descriptor it already holds before taking the other's, and leaves the source at -1 so
// its destructor closes nothing; the self check keeps x = std::move(x) from closing its own
// descriptor.
Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<SockAddr> parse_numeric_addr(std::string_view host, uint16_t port) {
  SockAddr a;
  // A bracketed host is read as IPv6 without its brackets, so "[::1]" parses "::1"; any other host
  // must be a dotted IPv4 literal.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string h(host.substr(1, host.size() - 2));
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&a.ss);
    if (inet_pton(AF_INET6, h.c_str(), &s6->sin6_addr) != 1) return std::nullopt;
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(port);
    a.len = sizeof(sockaddr_in6);
    return a;
  }
  std::string h(host);
  if (h.find('\0') != std::string::npos) return std::nullopt;
  auto* s4 = reinterpret_cast<sockaddr_in*>(&a.ss);
  if (inet_pton(AF_INET, h.c_str(), &s4->sin_addr) != 1) return std::nullopt;
  s4->sin_family = AF_INET;
  s4->sin_port = htons(port);
  a.len = sizeof(sockaddr_in);
  return a;
}

SockAddr loopback_v4(uint16_t port) {
  SockAddr a;
  auto* s4 = reinterpret_cast<sockaddr_in*>(&a.ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(port);
  s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.len = sizeof(sockaddr_in);
  return a;
}

Result<Socket> tcp_connect(const SockAddr& addr, int timeout_ms) {
  int fd = ::socket(addr.ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error::msg(errno_text(errno));
  Socket sock(fd);
  // A non-blocking connect normally reports EINPROGRESS. Poll then waits up to timeout_ms for
  // writability, and SO_ERROR tells the outcome, such as ECONNREFUSED for a closed port.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.ss), addr.len) != 0) {
    if (errno != EINPROGRESS) return Error::msg(errno_text(errno));
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return Error::msg(errno_text(errno));
    if (rc == 0) return Error::msg(errno_text(ETIMEDOUT));
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) return Error::msg(errno_text(errno));
    if (err != 0) return Error::msg(errno_text(err));
  }
  if (!set_nonblocking(fd, false)) return Error::msg(errno_text(errno));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return sock;
}

static timeval to_timeval(double seconds) {
  if (!(seconds > 0)) seconds = 1e-6;  // zero would mean "wait forever"
  if (seconds > 2e9) seconds = 2e9;
  timeval tv;
  tv.tv_sec = static_cast<time_t>(seconds);
  // The fraction becomes microseconds, so 1.5 s gives 1 s and 500000 us; a value under 1 us
  // truncates to zero and is raised to 1 below.
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  return tv;
}

bool set_recv_timeout(int fd, double seconds) {
  timeval tv = to_timeval(seconds);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool set_send_timeout(int fd, double seconds) {
  timeval tv = to_timeval(seconds);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool set_nonblocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return false;
  int nf = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  // The second fcntl is skipped when the flag already has the wanted value.
  return nf == fl || ::fcntl(fd, F_SETFL, nf) == 0;
}

Status write_all(int fd, std::string_view data) {
  size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return Error::msg("failed to write whole buffer");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Non-blocking socket with a full send buffer: wait for room (bounded).
      pollfd p{fd, POLLOUT, 0};
      int rc = ::poll(&p, 1, 5000);
      if (rc > 0) continue;
      if (rc < 0 && errno == EINTR) continue;
      return Error::msg(errno_text(rc == 0 ? ETIMEDOUT : errno));
    }
    return Error::msg(errno_text(errno));
  }
  return ok_status();
}

}  // namespace qv

/*
 * Talks plain HTTP/1.1 to the browser's DevTools endpoint on a loopback port, one fresh connection
 * per request. devtools_http sends a single request, reads the head, then reads a body bounded by
 * Content-Length or by the peer closing, all within one deadline. It parses the body as JSON, or
 * hands back the body text as a JSON string. The tab helpers build on it: list_targets keeps only
 * entries of type "page", and closing, opening and ensuring a tab poll that list until the change
 * shows, sleeping between tries with an interruptible sleep.
 */
#include "browser/devtools_http.hpp"

#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "browser/net.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
// A head that grows past this many bytes without its blank line ends the read with an error.
constexpr size_t kMaxHead = 65536;
// Bounds the connect, the send and the whole answer (5 s).
constexpr int kHttpTimeoutMs = 5000;

// Case-insensitive ASCII comparison.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Unsigned decimal with one optional leading "+"; nullopt on anything else.
std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Rejects a digit that would push v*10+d past UINT64_MAX, so an oversized length reads as
    // absent rather than wrapping.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}
}  // namespace

void sleep_ms(int64_t ms) {
  // A zero or negative wait returns at once; the sleep's outcome is dropped, so an interrupt only
  // cuts the pause short.
  if (ms <= 0) return;
  (void)sleep_interruptible(std::chrono::milliseconds(ms));
}

std::string http_error_text(std::string_view method, std::string_view path, std::string_view err) {
  return format("{} {}: {}", method, path, err);
}

std::string http_request_text(std::string_view method, std::string_view path, uint16_t port) {
  // "Connection: close" makes the browser end the stream after its answer, which the read-to-close
  // path of devtools_http needs when no length is given.
  return format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", method, path, port);
}

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Only ASCII letters, digits, '-', '.' and '_' pass; every other byte becomes %XX in uppercase
    // hex, so "about:blank" becomes "about%3Ablank".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string new_tab_path() { return "/json/new?" + percent_encode("about:blank"); }

std::optional<uint64_t> head_content_length(std::string_view head) {
  std::string text = utf8_lossy(head);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    // A colon at any index but 14, the length of "content-length", cannot start that header, so
    // the case-insensitive compare is skipped; the first line whose value parses wins, and a bad
    // value moves on to later lines.
    if (colon == std::string_view::npos || colon != 14) continue;
    if (!iequals(line.substr(0, colon), "content-length")) continue;
    if (auto n = parse_u64(trim_ws(line.substr(colon + 1)))) return n;
  }
  return std::nullopt;
}

Result<Json> devtools_http(uint16_t port, std::string_view path, std::string_view method) {
  auto fail = [&](std::string_view why) { return Error::msg(http_error_text(method, path, why)); };
  auto conn = tcp_connect(loopback_v4(port), kHttpTimeoutMs);
  if (!conn.ok()) return fail(conn.error().message);
  Socket sock = std::move(conn).value();
  int fd = sock.fd();
  set_recv_timeout(fd, kHttpTimeoutMs / 1000.0);
  set_send_timeout(fd, kHttpTimeoutMs / 1000.0);

  auto w = write_all(fd, http_request_text(method, path, port));
  if (!w.ok()) return fail(w.error().message);

  std::string buf;
  char chunk[4096];
  // Each read waits what is left of one deadline for the whole answer: an
  // answer that trickles in still ends within the time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHttpTimeoutMs);
  auto recv_some = [&]() -> ssize_t {
    for (;;) {
      const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0.0) {
        errno = ETIMEDOUT;
        return -1;
      }
      // Floored at 1 ms so a tiny positive remainder still sets a real time-out.
      set_recv_timeout(fd, std::max(left, 0.001));
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // An interrupted recv retries with the time left recomputed.
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) buf.append(chunk, static_cast<size_t>(n));
      return n;
    }
  };

  size_t head_end = std::string::npos;
  size_t searched = 0;
  while (head_end == std::string::npos) {
    ssize_t n = recv_some();
    if (n == 0) return fail("connection closed before http headers");
    if (n < 0) return fail(errno_text(errno));
    // The search resumes 3 bytes before the old end, so a "\r\n\r\n" split across two reads is
    // still found without rescanning the whole buffer.
    size_t from = searched >= 3 ? searched - 3 : 0;
    size_t at = buf.find("\r\n\r\n", from);
    if (at != std::string::npos) {
      head_end = at + 4;
      break;
    }
    searched = buf.size();
    if (buf.size() > kMaxHead) return fail("http headers too large");
  }

  auto length = head_content_length(std::string_view(buf).substr(0, head_end));
  if (length) {
    // Body bytes that arrived with the head already count toward the length.
    while (buf.size() - head_end < *length) {
      ssize_t n = recv_some();
      if (n == 0) return fail("connection closed before full body");
      if (n < 0) return fail(errno_text(errno));
    }
  } else {
    // Without a length, reading stops at close, time-out or error alike, and whatever arrived is
    // used as the body.
    while (recv_some() > 0) {
    }
  }
  std::string_view raw = std::string_view(buf).substr(head_end);
  // Bytes past the declared length are dropped.
  if (length && raw.size() > *length) raw = raw.substr(0, static_cast<size_t>(*length));
  std::string body = utf8_lossy(raw);
  auto parsed = parse_json(trim_ws(body));
  if (parsed.ok()) return std::move(parsed).value();
  // A body that is not JSON comes back as a string value, not as an error.
  return Json(std::move(body));
}

std::string tab_id(const Json& entry) {
  const Json* id = json_get(entry, "id");
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

std::vector<Json> list_targets(uint16_t port) {
  std::vector<Json> out;
  auto r = devtools_http(port, "/json/list", "GET");
  // A failed request yields an empty list, so target_exists reports false when the browser cannot
  // be reached.
  if (!r.ok() || !r->is_array()) return out;
  for (auto& e : *r) {
    const Json* t = json_get(e, "type");
    if (t && t->is_string() && t->get_ref<const std::string&>() == "page") out.push_back(std::move(e));
  }
  return out;
}

bool target_exists(uint16_t port, std::string_view id) {
  for (const auto& e : list_targets(port))
    if (tab_id(e) == id) return true;
  return false;
}

Result<bool> close_target(uint16_t port, std::string_view id) {
  std::string path = "/json/close/" + std::string(id);
  auto r = devtools_http(port, path, "GET");
  if (!r.ok()) return std::move(r).error();
  // Polls 20 times, 100 ms apart (about 2 s); false when the tab is still listed after that.
  for (int i = 0; i < 20; ++i) {
    if (!target_exists(port, id)) return true;
    sleep_ms(100);
  }
  return false;
}

Result<std::string> open_tab(uint16_t port) {
  auto r = devtools_http(port, new_tab_path(), "PUT");
  if (!r.ok()) {
    Error e = std::move(r).error();
    // Python-kind errors pass through unchanged so their kind survives; others get the port added.
    if (e.kind == ErrKind::Python) return e;
    return Error::msg(format("could not open a tab on port {}: {}", port, e.message));
  }
  const Json* id = json_get(*r, "id");
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty())
    return Error::msg("Chrome did not return the new tab's target id");
  std::string want = id->get<std::string>();
  // Waits up to 20 × 250 ms (about 5 s) for the new id to be listed.
  for (int i = 0; i < 20; ++i) {
    if (target_exists(port, want)) return want;
    sleep_ms(250);
  }
  return Error::msg(format("opened tab {} on port {} but it never appeared", want, port));
}

Result<bool> ensure_tab(uint16_t port) {
  // False when a page already exists; true only when one had to be opened and then appeared.
  if (!list_targets(port).empty()) return false;
  auto r = devtools_http(port, new_tab_path(), "PUT");
  if (!r.ok()) {
    Error e = std::move(r).error();
    if (e.kind == ErrKind::Python) return e;
    return Error::msg(format("could not open a tab on port {}: {}", port, e.message));
  }
  for (int i = 0; i < 20; ++i) {
    if (!list_targets(port).empty()) return true;
    sleep_ms(250);
  }
  return Error::msg(format("opened a tab on port {} but it never appeared", port));
}

}  // namespace qv

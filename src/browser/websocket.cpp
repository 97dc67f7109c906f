/*
 * Implements the client side of the WebSocket protocol over a socket that is already connected: an
 * HTTP upgrade handshake, masked frame encoding for sending, and a frame reader that can resume.
 * `handshake` must run first; it resets the receive buffer and leaves any bytes that follow the
 * answer's head in `in_` for `read`. `read` parses frame heads out of `in_`, then receives
 * payloads straight into `payload_`, which grows in steps, and joins fragments in `frag_`. The
 * partial-frame state (`have_head_`, `filled_`, `in_fragment_`) outlives a failed read, so the
 * next call continues the same frame. `release_buffers` trims memory between reads without losing
 * that state.
 */
#include "browser/websocket.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
// Bytes asked for per receive while a frame head is still incomplete.
constexpr size_t kChunk = 65536;
// Caps the handshake answer's head so that a peer never sending a blank line cannot grow `in_`
// without bound.
constexpr size_t kMaxHandshakeHead = 65536;

// EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, hence the
// +1, which the resize drops. A 16-byte nonce gives 4*6 = 24 characters and a 20-byte SHA-1 digest
// gives 28.
std::string base64_of(const unsigned char* p, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(w > 0 ? static_cast<size_t>(w) : 0);
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return o;
}

// Opcodes 8 and above are control frames (close, ping, pong).
bool is_control(WsOp op) { return static_cast<uint8_t>(op) >= 8; }
// Accepts exactly the six values of WsOp: 0, 1, 2, 8, 9 and 10.
bool known_op(uint8_t op) { return op <= 2 || (op >= 8 && op <= 10); }
}  // namespace

// The value the server must echo in Sec-WebSocket-Accept: the client key joined with the
// protocol's fixed GUID, SHA-1 hashed and then base64 encoded.
std::string ws_accept_key(std::string_view key) {
  std::string s(key);
  s += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  return base64_of(digest, sizeof digest);
}

// The length takes 7 bits below 126, the marker 126 plus 16 big-endian bits up to 65535, and
// otherwise 127 plus 64 bits. A 300-byte payload becomes 126 followed by 0x01 0x2C. The reserve of
// 14 covers the largest head: 2 + 8 + 4 mask bytes.
std::string ws_encode_frame(WsOp op, std::string_view payload, bool fin, const uint8_t* mask) {
  std::string f;
  f.reserve(payload.size() + 14);
  f.push_back(static_cast<char>((fin ? 0x80 : 0) | static_cast<uint8_t>(op)));
  uint8_t mbit = mask ? 0x80 : 0;
  uint64_t n = payload.size();
  if (n < 126) {
    f.push_back(static_cast<char>(mbit | n));
  } else if (n <= 0xFFFF) {
    f.push_back(static_cast<char>(mbit | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n & 0xFF));
  } else {
    f.push_back(static_cast<char>(mbit | 127));
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  if (!mask) {
    f.append(payload);
    return f;
  }
  f.append(reinterpret_cast<const char*>(mask), 4);
  size_t at = f.size();
  f.append(payload);
  // Only the payload is XORed, byte i with mask[i % 4]; the head and the mask stay plain.
  for (size_t i = 0; i < payload.size(); ++i) f[at + i] = static_cast<char>(f[at + i] ^ mask[i & 3]);
  return f;
}

// Every frame sent gets a fresh random mask, since a client's frames must be masked. Nothing is
// written when no random bytes are available.
Status WsClient::send_frame(WsOp op, std::string_view payload, bool fin) {
  if (!sock_.valid()) return Error::msg("not connected");
  uint8_t mask[4];
  if (RAND_bytes(mask, 4) != 1) return Error::msg("no random bytes for the frame mask");
  return write_all(sock_.fd(), ws_encode_frame(op, payload, fin, mask));
}

Status WsClient::send_text(std::string_view text) { return send_frame(WsOp::Text, text, true); }

Status WsClient::handshake(std::string_view url) {
  if (!starts_with(url, "ws://")) return Error::msg(format("unsupported url scheme: {}", url));
  std::string_view rest = url.substr(5);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  // The authority keeps any port and goes into Host as it is; a URL with no slash asks for "/".
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.empty()) return Error::msg("url has no host");
  // CR, LF or a space would break the request line or add header lines, so they are refused.
  for (char c : path)
    if (c == '\r' || c == '\n' || c == ' ') return Error::msg("invalid character in url path");
  for (char c : authority)
    if (c == '\r' || c == '\n' || c == ' ') return Error::msg("invalid character in url host");

  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return Error::msg("no random bytes for the handshake key");
  std::string key = base64_of(nonce, sizeof nonce);
  std::string req = format(
      "GET {} HTTP/1.1\r\nHost: {}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {}\r\n\r\n",
      path, authority, key);
  QV_TRY(write_all(sock_.fd(), req));

  in_.clear();
  in_pos_ = 0;
  size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    size_t old = in_.size();
    in_.resize(old + 4096);
    ssize_t n;
    do {
      n = ::recv(sock_.fd(), in_.data() + old, 4096, 0);
    } while (n < 0 && errno == EINTR);
    in_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) return Error::msg("connection closed during the handshake");
    if (n < 0) return Error::msg(errno_text(errno));
    // The search starts 3 bytes before the new data, so that a "\r\n\r\n" split across two
    // receives is still found. For example, old = 10 searches from 7.
    size_t at = in_.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
    if (at != std::string::npos) head_end = at + 4;
    else if (in_.size() > kMaxHandshakeHead) return Error::msg("handshake answer too large");
  }
  // The head excludes its closing blank line. Bytes after head_end may already be the first frame,
  // so in_pos_ marks them as unread.
  std::string head = utf8_lossy(std::string_view(in_).substr(0, head_end - 4));
  in_pos_ = head_end;

  std::string_view hv = head;
  size_t eol = hv.find("\r\n");
  std::string_view status = hv.substr(0, eol);
  // "HTTP/1.1 101 Switching Protocols"
  size_t sp = status.find(' ');
  // The status code is taken as the three characters after the first space.
  std::string_view code = sp == std::string_view::npos ? std::string_view{} : status.substr(sp + 1, 3);
  if (code != "101") return Error::msg(format("unexpected answer: {}", status));
  bool upgrade = false, connection = false, accept_ok = false;
  std::string want = ws_accept_key(key);
  // Header names are matched without regard to case. Connection only has to contain "upgrade", as
  // in "keep-alive, Upgrade", while the accept value must match exactly. A repeated header
  // overrides earlier ones.
  std::string_view lines = eol == std::string_view::npos ? std::string_view{} : hv.substr(eol + 2);
  while (!lines.empty()) {
    size_t e = lines.find("\r\n");
    std::string_view line = lines.substr(0, e);
    lines = e == std::string_view::npos ? std::string_view{} : lines.substr(e + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lower_ascii(trim_ws(line.substr(0, colon)));
    std::string_view value = trim_ws(line.substr(colon + 1));
    if (name == "upgrade") upgrade = lower_ascii(value) == "websocket";
    else if (name == "connection") connection = lower_ascii(value).find("upgrade") != std::string::npos;
    else if (name == "sec-websocket-accept") accept_ok = value == want;
  }
  if (!upgrade) return Error::msg("answer does not upgrade to websocket");
  if (!connection) return Error::msg("answer lacks \"Connection: Upgrade\"");
  if (!accept_ok) return Error::msg("wrong Sec-WebSocket-Accept");
  have_head_ = false;
  in_fragment_ = false;
  return ok_status();
}

// EINTR is retried. A zero-byte receive is Closed, and EAGAIN or EWOULDBLOCK is WouldBlock, which
// read passes on as an ordinary stop.
bool WsClient::recv_into(char* dst, size_t max, size_t& got, WsReadFailure& err) {
  got = 0;
  if (!sock_.valid()) {
    err = {WsReadError::Io, "not connected"};
    return false;
  }
  for (;;) {
    ssize_t n = ::recv(sock_.fd(), dst, max, 0);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      err = {WsReadError::Closed, "connection closed"};
      return false;
    }
    int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EWOULDBLOCK) err = {WsReadError::WouldBlock, errno_text(e)};
    else err = {WsReadError::Io, errno_text(e)};
    return false;
  }
}

void WsClient::grow_payload() {
  // Doubling, and once a sixteenth of the length is in, the whole length at
  // once: the last step copies (and holds twice) at most an eighth of it.
  const size_t len = static_cast<size_t>(len_), cur = payload_.size();
  // With len_ = 100 MiB and a 1 MiB start, the buffer goes 1, 2, 4 and 8 MiB; since 8 is at least
  // 100/16 = 6.25, the next step is the full 100 MiB.
  const size_t next = cur >= len / 16 ? len : std::max<size_t>(2 * cur, kFirstPayloadBytes);
  payload_.reserve(next + kWsPayloadPadding);
  payload_.resize(next);
}

// Consumed bytes are dropped first. `payload_` is freed only when no frame is mid-read, and
// `frag_` only when no fragmented message is being joined.
void WsClient::release_buffers() {
  in_.erase(0, in_pos_);
  in_pos_ = 0;
  in_.shrink_to_fit();
  if (!have_head_) payload_ = std::string();
  if (!in_fragment_) frag_ = std::string();
}

bool WsClient::read(WsMessage& out, WsReadFailure& err) {
  for (;;) {
    if (!have_head_) {
      // Parse the next frame head from the buffer, receiving more as needed.
      for (;;) {
        size_t avail = in_.size() - in_pos_;
        const auto* p = reinterpret_cast<const uint8_t*>(in_.data() + in_pos_);
        // need counts the 2 fixed bytes, then 2 or 8 extended length bytes, then 4 mask bytes when
        // the mask bit is set.
        if (avail >= 2) {
          uint8_t b0 = p[0], b1 = p[1];
          size_t need = 2;
          uint8_t l7 = b1 & 0x7F;
          if (l7 == 126) need += 2;
          else if (l7 == 127) need += 8;
          if (b1 & 0x80) need += 4;
          if (avail >= need) {
            // No extension is negotiated, so the three reserved bits must be zero.
            if (b0 & 0x70) {
              err = {WsReadError::Protocol, "reserved frame bits set"};
              return false;
            }
            uint8_t op = b0 & 0x0F;
            if (!known_op(op)) {
              err = {WsReadError::Protocol, format("unknown opcode {}", static_cast<int>(op))};
              return false;
            }
            uint64_t len = l7;
            size_t at = 2;
            if (l7 == 126) {
              len = (uint64_t{p[2]} << 8) | p[3];
              at = 4;
            } else if (l7 == 127) {
              len = 0;
              for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
              at = 10;
            }
            fin_ = (b0 & 0x80) != 0;
            op_ = static_cast<WsOp>(op);
            masked_ = (b1 & 0x80) != 0;
            if (masked_) std::memcpy(mask_, p + at, 4);
            // Control frames must be final and carry at most 125 bytes.
            if (is_control(op_) && (!fin_ || len > 125)) {
              err = {WsReadError::Protocol, "bad control frame"};
              return false;
            }
            if (op_ == WsOp::Continuation && !in_fragment_) {
              err = {WsReadError::Protocol, "continuation without a message"};
              return false;
            }
            if ((op_ == WsOp::Text || op_ == WsOp::Binary) && in_fragment_) {
              err = {WsReadError::Protocol, "new message inside a fragmented one"};
              return false;
            }
            // For a continuation frame the limit also counts the fragments already joined.
            uint64_t total = len + (op_ == WsOp::Continuation ? frag_.size() : 0);
            if (len > kMaxMessage || total > kMaxMessage) {
              err = {WsReadError::Protocol, "message too large"};
              return false;
            }
            len_ = len;
            in_pos_ += need;
            have_head_ = true;
            // The buffer grows as the payload arrives: a head may claim far
            // more than ever comes.
            const size_t first = static_cast<size_t>(std::min<uint64_t>(len, kFirstPayloadBytes));
            payload_ = std::string();
            payload_.reserve(first + kWsPayloadPadding);
            payload_.resize(first);
            // Payload bytes that arrived with the head are copied out of `in_` first; the rest
            // comes straight from the socket.
            size_t take = std::min<size_t>(in_.size() - in_pos_, first);
            if (take) std::memcpy(payload_.data(), in_.data() + in_pos_, take);
            in_pos_ += take;
            filled_ = take;
            break;
          }
        }
        // Need more bytes for the head: keep the unread tail and receive.
        if (in_pos_ > 0) {
          in_.erase(0, in_pos_);
          in_pos_ = 0;
        }
        size_t old = in_.size();
        in_.resize(old + kChunk);
        size_t got = 0;
        bool ok = recv_into(in_.data() + old, kChunk, got, err);
        in_.resize(old + got);
        // Whatever arrived stays in `in_`, so after a WouldBlock the next read starts parsing this
        // head again.
        if (!ok) return false;
      }
      // Resetting a fully consumed buffer keeps `in_` from growing across frames.
      if (in_pos_ == in_.size()) {
        in_.clear();
        in_pos_ = 0;
      }
    }
    // Fill the payload straight from the socket.
    while (filled_ < len_) {
      if (filled_ == payload_.size()) grow_payload();
      size_t got = 0;
      // On failure filled_ keeps its count, so the next read goes on receiving into the same
      // payload.
      if (!recv_into(payload_.data() + filled_, payload_.size() - filled_, got, err)) return false;
      filled_ += got;
    }
    have_head_ = false;
    // payload_.size() equals len_ here, since it starts at min(len, kFirstPayloadBytes) and grows
    // only up to len_.
    if (masked_)
      for (size_t i = 0; i < payload_.size(); ++i) payload_[i] = static_cast<char>(payload_[i] ^ mask_[i & 3]);

    switch (op_) {
      case WsOp::Ping:
        (void)send_frame(WsOp::Pong, payload_);
        [[fallthrough]];
      case WsOp::Pong:
      case WsOp::Close:
        out.op = op_;
        out.data = std::move(payload_);
        payload_ = std::string();
        return true;
      case WsOp::Text:
      case WsOp::Binary:
        if (fin_) {
          out.op = op_;
          out.data = std::move(payload_);
          payload_ = std::string();
          return true;
        }
        // A non-final text or binary frame begins a fragmented message, and the loop goes on to
        // read its next frame.
        in_fragment_ = true;
        frag_op_ = op_;
        frag_ = std::move(payload_);
        payload_ = std::string();
        continue;
      case WsOp::Continuation:
        // Reserving the padding here keeps the promise that every returned message has spare bytes
        // after its end.
        frag_.reserve(frag_.size() + payload_.size() + kWsPayloadPadding);
        frag_.append(payload_);
        if (!fin_) continue;
        in_fragment_ = false;
        out.op = frag_op_;
        out.data = std::move(frag_);
        frag_ = std::string();
        return true;
    }
  }
}

}  // namespace qv

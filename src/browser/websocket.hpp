// A minimal RFC 6455 client for unencrypted ws:// URLs over one TCP socket.
// Reads are blocking with the socket's receive time-out, or non-blocking
// (drains); one receive buffer keeps a partial frame across both, so a read
// that stops half-way resumes where it left off. Pings are answered at once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/net.hpp"
#include "core/result.hpp"

namespace qv {

enum class WsOp : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Spare bytes kept after every message's payload, so that a SIMD parser can
// read past its end safely.
inline constexpr size_t kWsPayloadPadding = 64;

struct WsMessage {
  WsOp op = WsOp::Text;
  // The payload; its capacity is at least size() + kWsPayloadPadding.
  std::string data;
};

enum class WsReadError {
  WouldBlock,  // nothing more arrived: receive time-out or a non-blocking socket
  Closed,      // the peer closed the TCP stream
  Protocol,    // a frame broke the protocol or a size limit
  Io,          // any other socket failure
};
struct WsReadFailure {
  WsReadError kind;
  std::string text;
};

class WsClient {
 public:
  // Largest message accepted (bigger ones end the connection).
  static constexpr uint64_t kMaxMessage = 1ull << 30;
  // What a message's buffer starts with; it grows as its payload arrives.
  static constexpr size_t kFirstPayloadBytes = 1u << 20;

  WsClient() = default;
  explicit WsClient(Socket s) : sock_(std::move(s)) {}

  // Client handshake over the connected socket for `url` (ws://host:port/path).
  // No Origin, subprotocol or extension is offered.
  Status handshake(std::string_view url);

  // Sends one whole text frame (masked).
  Status send_text(std::string_view text);
  Status send_frame(WsOp op, std::string_view payload, bool fin = true);

  // Reads the next whole message (fragments joined). Control messages are
  // returned too (a ping is answered first). On failure `err` is set and the
  // partial state is kept for the next read.
  bool read(WsMessage& out, WsReadFailure& err);

  // Gives back the memory of the receive buffers beyond what a message
  // still being read needs.
  void release_buffers();
  // Bytes allocated for messages being read.
  size_t buffered_bytes() const { return in_.capacity() + payload_.capacity() + frag_.capacity(); }

  int fd() const { return sock_.fd(); }
  bool is_open() const { return sock_.valid(); }
  void close() { sock_.close(); }

 private:
  // Receives at most `max` bytes into dst; false with err set on failure.
  bool recv_into(char* dst, size_t max, size_t& got, WsReadFailure& err);
  // Makes room for more of the payload being read (payload_ full so far).
  void grow_payload();

  Socket sock_;
  std::string in_;  // received bytes not yet consumed (frame heads, small frames)
  size_t in_pos_ = 0;
  // The frame being read.
  bool have_head_ = false;
  WsOp op_ = WsOp::Text;
  bool fin_ = true;
  bool masked_ = false;
  uint8_t mask_[4] = {0, 0, 0, 0};
  uint64_t len_ = 0;
  std::string payload_;
  size_t filled_ = 0;
  // A fragmented message being joined.
  bool in_fragment_ = false;
  WsOp frag_op_ = WsOp::Text;
  std::string frag_;
};

// Helpers shared with tests and the scripted peer.
std::string ws_accept_key(std::string_view key);
// One frame as written on the wire (mask given as 4 bytes, or none).
std::string ws_encode_frame(WsOp op, std::string_view payload, bool fin, const uint8_t* mask);

}  // namespace qv

// The DevTools WebSocket connection of one ScannerState.
// (Placeholder: the connection itself is built in its own change.)
#pragma once
#include <cstdint>

namespace qv {

struct CdpSession {
  explicit CdpSession(uint16_t p) : port(p) {}
  uint16_t port;
  uint64_t next_id = 0;
  uint64_t connection_count = 0;
};

}  // namespace qv

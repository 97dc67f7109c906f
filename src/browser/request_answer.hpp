// Whether a request the page made counts as answered, from what the browser
// told of it: the waits after an action and before a scan ask this alone.
#pragma once
#include <cstdint>
#include <optional>

#include "core/json.hpp"

namespace qv {

// What the browser told of one request so far.
struct RequestFacts {
  bool headers = false;   // Network.responseReceived came
  bool finished = false;  // Network.loadingFinished or Network.loadingFailed came
  // The body's length as the response declared it (bytes on the wire), when
  // it did; 0 where the response has no body.
  std::optional<uint64_t> declared_body;
  uint64_t body_received = 0;  // encoded bytes of Network.dataReceived, summed
};

// Answered: the browser finished loading it, or its headers came and its
// whole declared body has reached the page. The browser tells a fetch()
// finished only once the page took the body: one the page never reads (a
// fire-and-forget save) would otherwise count as loading for as long as the
// page lives, and one it reads later is not waited for. A body of no
// declared length counts once the browser says it finished.
bool request_answered(const RequestFacts& r);

// The declared body length of a Network.responseReceived "response" object:
// none for 204 and 304, else its one Content-Length header of digits only;
// nullopt when it declares none (chunked) or more than one.
std::optional<uint64_t> declared_body_length(const Json& response);

}  // namespace qv

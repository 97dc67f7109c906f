// The process-wide HTTPS agent and the JSON POST every provider request uses.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

struct HttpAnswer {
  std::string body;
  uint16_t status = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// POSTs body as compact JSON with the headers in order. Any status comes back
// as data with its body (empty for 400+ when unreadable); no answer, an
// unreadable or oversized (> 10 MiB decoded) body below 400, an invalid header
// or URL give an error text that never holds a header value.
Result<HttpAnswer> post_json(const std::string& url, const HeaderList& headers, const Json& body);

}  // namespace qv

/*
 * Decides whether a request counts as answered, and reads the declared body length from a
 * response's headers.
 */
#include "browser/request_answer.hpp"

#include <string>

namespace qv {

bool request_answered(const RequestFacts& r) {
  if (r.finished) return true;
  // For example, a declared body of 1000 bytes is answered once body_received reaches 1000. A body
  // with no declared length only counts once finished is set.
  return r.headers && r.declared_body && r.body_received >= *r.declared_body;
}

std::optional<uint64_t> declared_body_length(const Json& response) {
  if (!response.is_object()) return std::nullopt;
  const Json* status = json_get(response, "status");
  if (status && status->is_number() && (status->get<double>() == 204 || status->get<double>() == 304)) return 0;
  const Json* headers = json_get(response, "headers");
  if (!headers || !headers->is_object()) return std::nullopt;
  std::optional<uint64_t> length;
  for (const auto& [name, value] : headers->items()) {
    std::string lower = name;
    // The names are lowered in ASCII so that any spelling of Content-Length matches.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "content-length") continue;
    // A second Content-Length, or one that is not a string, makes the length unknown.
    if (length || !value.is_string()) return std::nullopt;
    const std::string& v = value.get_ref<const std::string&>();
    // At most 18 digits keeps n below 10^18, so the multiply and add below cannot overflow
    // uint64_t.
    if (v.empty() || v.size() > 18) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    length = n;
  }
  return length;
}

}  // namespace qv
